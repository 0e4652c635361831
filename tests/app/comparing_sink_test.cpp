// The check of a version-2 file compares its encoding with the file as it streams: whatever the
// order of appends and of patches to words handed out long before, it must say "equal" exactly
// when the final bytes are the file's, and give those bytes when they are not.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Streams `final` into the sink in runs of random length, first with some bytes wrong (as a size
// word is before it is patched), then patches those back, in random order, plus `extra` patches
// that change bytes for good.
Bytes Stream(CComparingSink& sink, const Bytes& final, std::mt19937& random, int extra) {
  Bytes written = final;
  std::vector<std::uint64_t> placeholders;
  for (std::uint64_t at = 0; at < final.size(); at += 4099) {
    placeholders.push_back(at);
    written[at] ^= 0xFF;
  }
  std::uint64_t at = 0;
  while (at < written.size()) {
    const std::uint64_t run =
        std::min<std::uint64_t>(written.size() - at, 1 + random() % (3u << 20));
    sink.Append(std::span<const std::uint8_t>(written.data() + at, run));
    at += run;
  }
  std::shuffle(placeholders.begin(), placeholders.end(), random);
  for (const std::uint64_t place : placeholders) {
    written[place] = final[place];
    sink.Overwrite(place, std::span<const std::uint8_t>(&written[place], 1));
  }
  for (int i = 0; i < extra && !written.empty(); ++i) {
    const std::uint64_t place = random() % written.size();
    written[place] ^= 0x5A;
    sink.Overwrite(place, std::span<const std::uint8_t>(&written[place], 1));
  }
  return written;
}

TEST(ComparingSinkTest, SaysEqualExactlyWhenTheFinalBytesAreTheImage) {
  std::mt19937 random(7);
  Bytes image(5u << 20);
  for (std::uint8_t& byte : image) {
    byte = static_cast<std::uint8_t>(random());
  }
  struct StCase {
    const char* what;
    std::size_t length;  // of the stream
    int changes;         // bytes changed for good
  };
  const StCase cases[] = {
      {"the same bytes, patched back", image.size(), 0},
      {"one byte changed", image.size(), 1},
      {"many bytes changed", image.size(), 50},
      {"shorter", image.size() - 3, 0},
      {"longer", image.size() + (1u << 20) + 5, 0},
      {"empty", 0, 0},
  };
  for (const StCase& c : cases) {
    Bytes final(image.begin(), image.begin() + std::min(c.length, image.size()));
    while (final.size() < c.length) {
      final.push_back(static_cast<std::uint8_t>(random()));
    }
    CComparingSink sink(image);
    const Bytes written = Stream(sink, final, random, c.changes);
    EXPECT_EQ(sink.Equal(), written == image) << c.what;
    EXPECT_TRUE(sink.Bytes() == written) << c.what;
  }
}

}  // namespace
