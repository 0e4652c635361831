/*
 * Turns a caught exception into a reason a user can read: a text, plus the offset and type of the
 * tag where the failure happened when these are known. ReasonFor rethrows the exception to find
 * its type and hands format and index errors to their own builders, which word the failure and
 * attach its place through InPlace or InTag. Other exceptions get a text without a place.
 * StReason::Text adds the offset last, so the builders leave it out of their wording.
 */
#include "core/reason.h"

#include <new>

#include "format/checked.h"
#include "format/tag_types.h"

namespace {

// "a SimMesh_Skin tag", "a tag of type 77", or "a tag" when the type could not be read.
std::string TagPhrase(const StFailurePlace& place) {
  if (!place.tagType.has_value()) {
    return "a tag";
  }
  const std::string_view name = TagName(*place.tagType);
  if (name.empty()) {
    return "a tag of type " + std::to_string(*place.tagType);
  }
  return "a " + std::string(name) + " tag";
}

std::optional<std::uint64_t> OffsetOf(const StFailurePlace& place) {
  return place.known ? std::optional<std::uint64_t>(place.tagOffset) : std::nullopt;
}

// A reason that lies in the place's tag, where it is known.
StReason InPlace(std::string what, const StFailurePlace& place) {
  // The type is dropped along with the offset when the place is not known, so a reason never
  // carries a type taken from an unknown place.
  return StReason{std::move(what), OffsetOf(place),
                  place.known ? place.tagType : std::optional<std::uint32_t>()};
}

// The failure's own text, followed by the tag it happened in.
StReason InTag(std::string what, const StFailurePlace& place) {
  if (place.known) {
    // For a known place of type 77 without a name, "bad size" becomes "bad size in a tag of type
    // 77".
    what += " in " + TagPhrase(place);
  }
  return InPlace(std::move(what), place);
}

StReason ForFormatError(const CFormatError& error) {
  switch (error.kind) {
    case CFormatError::Kind::kFileEnds:
      if (!error.place.known) {
        return StReason{"file ends too early", std::nullopt};
      }
      return InPlace("file ends inside " + TagPhrase(error.place), error.place);
    case CFormatError::Kind::kTagEnds:
      // The sentence needs both the tag and the name of the part that overran. With either absent,
      // the error's own text is used after the switch.
      if (error.place.known && error.part != nullptr) {
        return InPlace(
            "the " + std::string(error.part) + " runs past the end of " + TagPhrase(error.place),
            error.place);
      }
      break;
    case CFormatError::Kind::kNotClothFile:
      return StReason{"not a cloth file: it does not begin with a root tag", std::nullopt};
    case CFormatError::Kind::kMalformed:
    case CFormatError::Kind::kLimit:
      break;
  }
  return InTag(error.what(), error.place);
}

StReason ForIndexError(const CIndexError& error) {
  const std::string entries =
      std::to_string(error.size) + (error.size == 1 ? " entry" : " entries");
  std::string what;
  if (error.name.has_value()) {
    // "string index 7 outside the string table of 5 entries".
    what = std::string(error.name->item) + " index " + std::to_string(error.index) +
           " outside the " + error.name->list + " of " + entries;
  } else {
    // Without names for the item and its list, index 7 in a list of 5 reads "index 7 outside a
    // list of 5 entries".
    what = "index " + std::to_string(error.index) + " outside a list of " + entries;
  }
  return InTag(std::move(what), error.place);
}

}  // namespace

std::string StReason::Text() const {
  return offset.has_value() ? what + " at offset " + std::to_string(*offset) : what;
}

StReason ReasonFor(std::exception_ptr failure) {
  // Rethrowing is how the type held by an exception_ptr is recovered, so `failure` must not be
  // null. Handlers are tried in order: std::bad_alloc derives from std::exception and has to stand
  // before it to get its own wording.
  try {
    std::rethrow_exception(failure);
  } catch (const CFormatError& error) {
    return ForFormatError(error);
  } catch (const CIndexError& error) {
    return ForIndexError(error);
  } catch (const std::bad_alloc&) {
    return StReason{"out of memory", std::nullopt};
  } catch (const std::exception& error) {
    return StReason{error.what(), std::nullopt};
  } catch (...) {
    return StReason{"unknown failure", std::nullopt};
  }
}

std::string TagTypeText(std::uint32_t eType) {
  const std::string_view name = TagName(eType);
  return name.empty() ? "type " + std::to_string(eType) : std::string(name);
}
