#include "document/cursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/file_entries.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

namespace {

const std::vector<std::uint8_t> kImage = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 'a', 'b', 0x00, 'c'};

TEST(CursorTest, ReadsLittleEndianAndAdvances) {
  CCursor cursor(kImage);
  EXPECT_EQ(cursor.ReadU32(), 0x04030201u);
  EXPECT_EQ(cursor.ReadI16(), -1);
  EXPECT_EQ(cursor.Position(), 6u);
  EXPECT_EQ(cursor.ReadU16(), 0x6261u);
}

TEST(CursorTest, FailedReadThrowsAndKeepsThePosition) {
  CCursor cursor(kImage);
  cursor.SeekTo(7);
  EXPECT_THROW(cursor.ReadU32(), CFormatError);
  EXPECT_EQ(cursor.Position(), 7u);
  cursor.SeekTo(1u << 30);  // seeking anywhere is allowed; reading there is not
  EXPECT_THROW(cursor.ReadU8(), CFormatError);
  EXPECT_THROW(cursor.ImageU32At(~0ull - 1), CFormatError);  // no wrap-around of offset + length
}

TEST(CursorTest, TextEndsAtTheFirstZeroByteWhichMustBeInside) {
  CCursor cursor(kImage);
  EXPECT_EQ(cursor.ImageTextAt(6), "ab");
  EXPECT_EQ(cursor.ImageTextAt(8), "");
  EXPECT_THROW(cursor.ImageTextAt(9), CFormatError);   // "c" runs to the end of the image
  EXPECT_THROW(cursor.ImageTextAt(10), CFormatError);  // starts at the end
}

TEST(CursorTest, CountsAreCheckedAgainstTheBytesLeft) {
  CCursor cursor(kImage);
  cursor.SeekTo(2);
  const StList words{4, "word list"};
  EXPECT_NO_THROW(cursor.RequireList(2, words, 4));
  EXPECT_THROW(cursor.RequireList(3, words, 4), CFormatError);
  EXPECT_THROW(cursor.RequireList(0xFFFFFFFFu, words, 0xFFFFFFFFu), CFormatError);
  EXPECT_NO_THROW(cursor.RequireList(0, words, 16));
}

TEST(CheckedAtTest, NegativeAndTooLargePositionsAreOutOfRange) {
  std::vector<int> list = {5, 6};
  EXPECT_EQ(CheckedAt(list, 1), 6);
  EXPECT_THROW(CheckedAt(list, -1), std::out_of_range);
  EXPECT_THROW(CheckedAt(list, 2), std::out_of_range);
}

}  // namespace

namespace {

// One tag of 24 bytes followed by 8 bytes of the next, as a version-1 count may read past a
// tag's end: +12 a count of 3, +16 the first of three words, the rest of them beyond the tag.
const std::vector<std::uint8_t> kTwoTags = [] {
  std::vector<std::uint8_t> bytes(32, 0);
  bytes[4] = 16;   // sSize: the fixed part ends at +16
  bytes[8] = 24;   // sTotalSize
  bytes[12] = 3;   // the count
  bytes[16] = 7;   // first word
  bytes[20] = 8;   // second word
  bytes[24] = 9;   // third word, in the next tag
  return bytes;
}();
constexpr U32Field kCount{12, "word count"};
constexpr StList kAtSixteen{4, "word list", &layout::kUnsignedWord, kCount,
                            EListStart::kAtOffset, 16};
constexpr StList kAtSizeWord{4, "word list", &layout::kUnsignedWord, kCount,
                             EListStart::kAtSizeWord};

std::vector<std::uint32_t> Words(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    words.push_back(EntryU32(bytes.data() + i, 0));
  }
  return words;
}

// The same declaration read in both bounds: version 1 takes the list past the tag's end, as the
// format does; version 2 fails naming the list, and the field reads name their field.
TEST(CursorTest, ADeclaredListIsBoundedByTheFileOrByTheTag) {
  for (const StList* list : {&kAtSixteen, &kAtSizeWord}) {
    CCursor file(kTwoTags);
    file.EnterTag(0);
    EXPECT_EQ(Words(file.ReadList(*list)), (std::vector<std::uint32_t>{7, 8, 9}));
    EXPECT_EQ(file.OffsetInTag(), 28u);

    CCursor tag(kTwoTags);
    tag.EnterTagBytes(0, 24);
    try {
      tag.ReadList(*list);
      ADD_FAILURE() << "a list past the tag's end was read";
    } catch (const CFormatError& error) {
      EXPECT_EQ(error.kind, CFormatError::Kind::kTagEnds);
      EXPECT_STREQ(error.part, "word list");
    }
  }
  CCursor tag(kTwoTags);
  tag.EnterTagBytes(0, 24);
  EXPECT_EQ(tag.ReadField(kCount), 3u);
  EXPECT_EQ(tag.ReadDeclared(Info(U16Field{16, "first half"})), 7u);
  try {
    (void)tag.ReadField(U32Field{24, "word at +24"});
    ADD_FAILURE() << "a field past the tag's end was read";
  } catch (const CFormatError& error) {
    EXPECT_STREQ(error.part, "word at +24");
  }
  CCursor file(kTwoTags);
  file.EnterTag(0);
  EXPECT_EQ(file.ReadField(U32Field{24, "word at +24"}), 9u);
  try {
    (void)file.ReadField(U32Field{32, "word at +32"});
    ADD_FAILURE() << "a field past the file's end was read";
  } catch (const CFormatError& error) {
    EXPECT_EQ(error.kind, CFormatError::Kind::kFileEnds);
  }
}

// A list that follows the one before it starts where that one ended.
TEST(CursorTest, ListsAfterThePreviousFollowIt) {
  constexpr StList kOne{4, "first list", &layout::kUnsignedWord, {}, EListStart::kAtOffset,
                        16};
  constexpr StList kNext{4, "next list", &layout::kUnsignedWord};
  CCursor cursor(kTwoTags);
  cursor.EnterTag(0);
  cursor.SeekToStartOf(kOne);
  EXPECT_EQ(Words(cursor.ReadList(1, kOne)), (std::vector<std::uint32_t>{7}));
  cursor.SeekToStartOf(kNext);
  EXPECT_EQ(Words(cursor.ReadList(2, kNext)), (std::vector<std::uint32_t>{8, 9}));
}

}  // namespace
