// The layout declarations and their generic writing and reading: what the compiler refuses in a
// declaration, and every version-2 declaration written by the layout writer and read back by the
// cursor bounded by the tag.

#include "encoding/layout_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "document/cursor.h"
#include "encoding/output_stream.h"
#include "format/tag_layouts.h"
#include "support/named_fields.h"

namespace qvrtest {
namespace {

// ---- What the compiler refuses -----------------------------------------------------------------

constexpr U32Field kAt12{12, "word at +12"};
constexpr U32Field kAt16{16, "word at +16"};
constexpr U16Field kHalfAt18{18, "half at +18"};
constexpr U32Field kAt36{36, "word at +36"};
constexpr auto kTwoWords = ::Fields(kAt12, kAt16);
constexpr StList kCounted{4, "word list", &layout::kUnsignedWord, kAt16, EListStart::kAtSizeWord};
constexpr StList kCountedByAStranger{4, "word list", &layout::kUnsignedWord, kAt36};
constexpr auto kBadEntryFields = ::Fields(U32Field{2, "word at +2"});
constexpr StEntry kBadEntry{4, kBadEntryFields.View()};
constexpr StList kOfBadEntries{4, "word list", &kBadEntry};
constexpr StList kOfWrongSize{8, "word list", &layout::kUnsignedWord};

static_assert(layout_check::Valid(Layout(32, kTwoWords, &kCounted).View()));
static_assert(layout_check::Valid(Layout(0, kTwoWords).View()), "version 1: no fixed part");
// Fields out of order, overlapping, inside the header, beyond the fixed part.
static_assert(!layout_check::Valid(Layout(32, ::Fields(kAt16, kAt12)).View()));
static_assert(!layout_check::Valid(Layout(32, ::Fields(kAt16, kHalfAt18)).View()));
static_assert(!layout_check::Valid(Layout(32, ::Fields(U32Field{8, "header word"})).View()));
static_assert(!layout_check::Valid(Layout(32, ::Fields(kAt12, kAt36)).View()));
// A fixed part off the 16-byte grid.
static_assert(!layout_check::Valid(Layout(24, kTwoWords).View()));
// A list counted by a word that is not one of the tag's fields, an entry whose field leaves it
// or overlaps its alignment, an entry size the list disagrees with.
static_assert(!layout_check::Valid(Layout(32, kTwoWords, &kCountedByAStranger).View()));
static_assert(!layout_check::Valid(Layout(32, kTwoWords, &kOfBadEntries).View()) ==
              !layout_check::EntryValid(kBadEntry));
static_assert(!layout_check::Valid(Layout(32, kTwoWords, &kOfWrongSize).View()));
static_assert(kEveryLayoutValid);

// ---- Writing and reading back ------------------------------------------------------------------

// A tag's bytes as the layout writer makes them: the header the serializer would write, then the
// payload.
struct StWritten {
  Bytes bytes;
  std::uint32_t sSize = 0;
};

template <typename Write>
StWritten WriteTag(Write write) {
  COutputStream output;
  StTag source(kTagSimMesh);
  output.Append(Bytes(12, 0).data(), 12);
  StEncodedTag node{&source, kDefaultSizeWord, 0, CPayload(output)};
  write(node);
  const std::uint32_t sSize = node.sSize;
  Bytes bytes = output.TakeBytes();
  COutputStream::StoreU32(bytes.data() + kSizeWord, sSize);
  COutputStream::StoreU32(bytes.data() + kTotalSizeWord, static_cast<std::uint32_t>(bytes.size()));
  return StWritten{bytes, sSize};
}

// Every version-2 declaration with a fixed part: each field given a value of its own, in reverse
// order, written, then read back by the same declaration within the tag's bytes.
TEST(LayoutWriterTest, EveryDeclarationReadsBackWhatItWrote) {
  int declarations = 0;
  for (std::uint32_t eType = 0; eType < kTagTypes.size(); ++eType) {
    const StTagLayouts layouts = TagLayoutsOf(eType);
    const StLayout* declared = &layouts.v2;
    if (!layouts.hasV2 || declared->fixedPart == 0) {
      continue;
    }
    ++declarations;
    auto valueOf = [](const StFieldInfo& field) {
      const std::uint32_t value = 0xA1B2C3D4u ^ (field.offset * 0x01010101u);
      return field.hasConstant ? field.constant
                               : (ScalarSize(field.scalar) == 2 ? value & 0xFFFFu : value);
    };
    const StWritten written = WriteTag([&](StEncodedTag& node) {
      CLayoutWriter out(node, *declared);
      for (std::size_t i = declared->fields.size(); i-- > 0;) {
        const StFieldInfo& field = declared->fields[i];
        if (field.hasConstant) {
          continue;
        }
        if (ScalarSize(field.scalar) == 2) {
          out.Set(U16Field{field.offset, field.name}, static_cast<std::uint16_t>(valueOf(field)));
        } else {
          out.Set(U32Field{field.offset, field.name}, valueOf(field));
        }
      }
      out.WriteFixedPart();
    });
    SCOPED_TRACE(std::string(TagName(eType)));
    EXPECT_EQ(written.sSize, declared->fixedPart);
    ASSERT_EQ(written.bytes.size(), declared->fixedPart);
    CCursor cursor(written.bytes);
    cursor.EnterTagBytes(0, written.bytes.size());
    std::vector<bool> named(written.bytes.size(), false);
    for (const StFieldInfo& field : declared->fields) {
      EXPECT_EQ(cursor.ReadDeclared(field), valueOf(field)) << field.name;
      for (std::uint32_t b = field.offset; b < field.End(); ++b) {
        named[b] = true;
      }
    }
    // What no field names is zero.
    for (std::size_t b = kTagHeaderSize; b < written.bytes.size(); ++b) {
      if (!named[b]) {
        EXPECT_EQ(written.bytes[b], 0) << "byte " << b;
      }
    }
  }
  EXPECT_GT(declarations, 30);
}

// Lists take their counts from their sizes and follow the fixed part; entries are written by
// their fields, the bytes no field names zero.
TEST(LayoutWriterTest, ListsAndEntriesFollowTheFixedPart) {
  namespace asv = layout::assign_sim_vtx;
  const StWritten written = WriteTag([](StEncodedTag& node) {
    CLayoutWriter(node, asv::v2::kLayout)
        .Set(asv::v2::kMeshNameIndex, 5)
        .Count(asv::v2::kEntries, 2)
        .WriteFixedPart();
    AppendEntry(node.payload, asv::kEntry, {7u});
    AppendEntry(node.payload, asv::kEntry, {0xFFFFFFFFu});
    PadPayload(node);
  });
  EXPECT_TRUE(SameBytes(written.bytes, NamedFields()
                                           .Header(0, 32, 48)
                                           .U32("leading word: its constant", 1)
                                           .I32("mesh name index", 5)
                                           .U32("vertex count", 2)
                                           .Zeros("padding", 8)
                                           .Row("entry 0 {zero, vertex}", Fields().U32(0).U32(7))
                                           .Row("entry 1", Fields().U32(0).U32(0xFFFFFFFFu))));
}

TEST(LayoutWriterTest, AFieldLeftOutOrForeignToTheLayoutIsAFault) {
  namespace v2 = layout::sim_line::v2;
  EXPECT_THROW(WriteTag([](StEncodedTag& node) {
                 CLayoutWriter(node, v2::kLayout).Set(layout::kChildCount, 1u).WriteFixedPart();
               }),
               std::logic_error);
  EXPECT_THROW(WriteTag([](StEncodedTag& node) {
                 CLayoutWriter(node, v2::kLayout).Set(layout::skin::kSlotsPerVertex, 1u);
               }),
               std::logic_error);
  EXPECT_THROW(WriteTag([](StEncodedTag& node) {
                 CLayoutWriter(node, layout::root::v2::kLayout)
                     .Set(layout::kChildCount, 0u)
                     .Set(layout::root::v2::kFormatWord, 7u)  // a constant of the layout
                     .WriteFixedPart();
               }),
               std::logic_error);
}

}  // namespace
}  // namespace qvrtest
