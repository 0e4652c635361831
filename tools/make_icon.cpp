// Draws the programs' icon (a cloth waving on a blue tile) and writes it as a Windows .ico file,
// or with --check tells whether the committed one is current. Each size is drawn on its own, with
// every pixel sampled on a grid, so that small sizes stay sharp.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct StColour {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
};

constexpr double kPi = 3.14159265358979323846;

// sin(2 pi t) from a polynomial: only the basic operations, which every system rounds alike, so
// that the icon comes out the same bytes wherever it is drawn.
double Wave(double t) {
  t -= std::floor(t);
  // Folded into [-1/4, 1/4], where the series converges fast.
  double sign = 1;
  if (t > 0.5) {
    t -= 0.5;
    sign = -1;
  }
  if (t > 0.25) {
    t = 0.5 - t;
  }
  const double x = 2 * kPi * t;
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int k = 1; k < 10; ++k) {
    term *= -x2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sign * sum;
}

// Inside a square of side 1 with rounded corners.
bool InTile(double x, double y) {
  constexpr double kRadius = 0.18;
  constexpr double kInset = 0.02;
  const double nearX = std::clamp(x, kInset + kRadius, 1 - kInset - kRadius);
  const double nearY = std::clamp(y, kInset + kRadius, 1 - kInset - kRadius);
  return (x - nearX) * (x - nearX) + (y - nearY) * (y - nearY) <= kRadius * kRadius &&
         x >= kInset && x <= 1 - kInset && y >= kInset && y <= 1 - kInset;
}

// The colour at a point of the unit square (y grows downwards).
StColour ColourAt(double x, double y) {
  if (!InTile(x, y)) {
    return {};
  }
  // The tile: a blue that lightens towards the top.
  StColour colour{0.11 + 0.08 * (1 - y), 0.30 + 0.14 * (1 - y), 0.55 + 0.20 * (1 - y), 1};
  // The cloth hangs from a rod at the left and waves to the right; its edges follow one wave.
  constexpr double kLeft = 0.20;
  constexpr double kRight = 0.84;
  const double along = (x - kLeft) / (kRight - kLeft);
  const double wave = 0.07 * Wave(along * 1.25) * along;
  const double top = 0.27 + wave;
  const double bottom = 0.73 + wave;
  if (x >= kLeft && x <= kRight && y >= top && y <= bottom) {
    // Lit where the wave faces up, in shade where it turns away; threads run along it.
    const double slope = Wave(along * 1.25 + 0.25);
    const double light = 0.80 + 0.20 * slope;
    const double across = (y - top) / (bottom - top);
    const bool thread = std::fmod(across * 6, 1.0) < 0.16;
    const double shade = thread ? 0.82 : 1.0;
    colour = {0.98 * light * shade, 0.72 * light * shade, 0.30 * light * shade, 1};
  }
  // The rod.
  if (x >= 0.15 && x <= 0.21 && y >= 0.18 && y <= 0.86) {
    colour = {0.93, 0.93, 0.95, 1};
  }
  return colour;
}

// One size as rows of BGRA from the bottom up, the order a .ico bitmap keeps.
Bytes DrawBottomUp(int size) {
  constexpr int kSamples = 6;
  Bytes pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      StColour sum;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const StColour sample = ColourAt((column + (sx + 0.5) / kSamples) / size,
                                           (row + (sy + 0.5) / kSamples) / size);
          // Colours are summed weighted by their cover, so that edges do not darken.
          sum.red += sample.red * sample.alpha;
          sum.green += sample.green * sample.alpha;
          sum.blue += sample.blue * sample.alpha;
          sum.alpha += sample.alpha;
        }
      }
      const double cover = sum.alpha / (kSamples * kSamples);
      auto channel = [&](double weighted) {
        const double value = sum.alpha > 0 ? weighted / sum.alpha : 0;
        return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
      };
      const std::size_t at =
          (static_cast<std::size_t>(size - 1 - row) * static_cast<std::size_t>(size) +
           static_cast<std::size_t>(column)) *
          4;
      pixels[at] = channel(sum.blue);
      pixels[at + 1] = channel(sum.green);
      pixels[at + 2] = channel(sum.red);
      pixels[at + 3] = static_cast<std::uint8_t>(std::lround(cover * 255));
    }
  }
  return pixels;
}

void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A bitmap image of a .ico file: the header, the colours, and the transparency mask, which
// systems that ignore the alpha channel use.
Bytes IconImage(int size) {
  const Bytes pixels = DrawBottomUp(size);
  const std::uint32_t maskRow = static_cast<std::uint32_t>((size + 31) / 32 * 4);
  Bytes image;
  Put32(image, 40);
  Put32(image, static_cast<std::uint32_t>(size));
  Put32(image, static_cast<std::uint32_t>(2 * size));  // colours and mask
  Put16(image, 1);
  Put16(image, 32);
  Put32(image, 0);
  Put32(image,
        static_cast<std::uint32_t>(pixels.size()) + maskRow * static_cast<std::uint32_t>(size));
  for (int i = 0; i < 4; ++i) {
    Put32(image, 0);
  }
  image.insert(image.end(), pixels.begin(), pixels.end());
  for (int row = 0; row < size; ++row) {
    Bytes mask(maskRow, 0);
    for (int column = 0; column < size; ++column) {
      const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(size) +
                              static_cast<std::size_t>(column)) *
                                 4 +
                             3;
      if (pixels[at] == 0) {
        mask[static_cast<std::size_t>(column / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (column % 8));
      }
    }
    image.insert(image.end(), mask.begin(), mask.end());
  }
  return image;
}

Bytes IconFile() {
  const int sizes[] = {16, 24, 32, 48, 64};
  constexpr std::uint32_t kDirectoryEntry = 16;
  Bytes file;
  Put16(file, 0);
  Put16(file, 1);  // an icon, not a cursor
  Put16(file, std::size(sizes));
  std::vector<Bytes> images;
  std::uint32_t offset = 6 + kDirectoryEntry * static_cast<std::uint32_t>(std::size(sizes));
  for (const int size : sizes) {
    images.push_back(IconImage(size));
    file.push_back(static_cast<std::uint8_t>(size));
    file.push_back(static_cast<std::uint8_t>(size));
    file.push_back(0);  // no palette
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, static_cast<std::uint32_t>(images.back().size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(images.back().size());
  }
  for (const Bytes& image : images) {
    file.insert(file.end(), image.begin(), image.end());
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_icon [--check] PATH\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const Bytes icon = IconFile();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::string committed((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    if (committed != std::string(icon.begin(), icon.end())) {
      std::fprintf(stderr, "%s is not the current icon; run make_icon %s\n", path, path);
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
  return out ? 0 : 1;
}
