#include "document/cursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/checked.h"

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
