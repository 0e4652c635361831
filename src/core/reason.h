#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

// Why one file failed, worded for users: what was wrong and, where it is known, the offset of
// the tag it lies in (for a tag of a known type, its name is part of `what`) and its type, for
// reports that scripts read.
struct StReason {
  std::string what;
  std::optional<std::uint64_t> offset = std::nullopt;
  std::optional<std::uint32_t> tagType = std::nullopt;  // of the tag at `offset`, where read

  // "what at offset N", or `what` alone.
  std::string Text() const;
};

// The reason for a failure of reading, decoding or encoding a file, from the exception it left
// with. Every failure text the tool shows is composed here.
StReason ReasonFor(std::exception_ptr failure);

// A tag type as users see it: its name in the tag-name table, or "type N" without one.
std::string TagTypeText(std::uint32_t eType);
