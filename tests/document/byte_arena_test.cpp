#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/byte_arena.h"
#include "document/file_entries.h"

namespace {

// Views into the arena stay where they are and keep their bytes however much is kept after
// them, small pieces and large lists alike.
TEST(ByteArenaTest, KeptBytesNeverMoveAndStayZeroUntilWritten) {
  CByteArena arena;
  std::vector<std::span<std::uint8_t>> pieces;
  for (std::size_t size : {1u, 16u, 100u, 70000u, 3u, 20000u, 0u}) {
    for (int i = 0; i < 40; ++i) {
      const std::span<std::uint8_t> piece = arena.Allocate(size);
      for (const std::uint8_t byte : piece) {
        ASSERT_EQ(byte, 0);
      }
      if (size > 1) {
        piece.front() = static_cast<std::uint8_t>(pieces.size());
        piece.back() = static_cast<std::uint8_t>(size);
      }
      pieces.push_back(piece);
    }
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].size() > 1) {
      EXPECT_EQ(pieces[i].front(), static_cast<std::uint8_t>(i)) << i;
      EXPECT_EQ(pieces[i].back(), static_cast<std::uint8_t>(pieces[i].size())) << i;
    }
  }

  const std::string_view text = arena.KeepText("node name");
  EXPECT_EQ(text, "node name");
  EXPECT_EQ(text.data()[text.size()], '\0');  // as a text of the file image ends

  // A list of entries kept there reads as one from the file image.
  const std::uint8_t words[] = {1, 0, 0, 0, 2, 0, 0, 0};
  CFileEntries entries(4);
  entries.Append(arena.Keep(words));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(EntryU32(entries.Entry(1), 0), 2u);
  EXPECT_NE(entries.Entry(0), words);
}

}  // namespace
