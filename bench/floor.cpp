// The floor of a conversion: what any converter with the same promises must do at the least.
// It reads the whole input, walks every tag header by the container rules, and writes as many
// bytes as the real output has to a temporary file beside the target, syncs it and renames it
// over the target; it writes as many bytes as the real conversion reports on standard error
// there, in large blocks, and a line on standard output.
//
//   qvr_floor INPUT OUTPUT BYTES [ERROR_BYTES]
//   qvr_floor --list LIST     (one file a line: INPUT, OUTPUT, BYTES and ERROR_BYTES, by tabs)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "format/tag_types.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "qvr_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::uint32_t WordAt(const std::uint8_t* image, std::uint64_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, image + offset, 4);
  return value;  // the benchmark runs on little-endian machines
}

// Visits every tag once in pre-order with an explicit stack, as the reader's rules place them;
// returns the number of tags, or fails on a header outside the image.
std::uint64_t WalkHeaders(const std::uint8_t* image, std::uint64_t size) {
  struct StOpen {
    std::uint32_t remaining;
  };
  std::vector<StOpen> open;
  std::uint64_t position = 0;
  std::uint64_t tags = 0;
  auto header = [&](std::uint64_t at, std::uint64_t length) {
    if (at > size || length > size - at) {
      errno = EINVAL;
      Fail("a tag header lies beyond the file");
    }
  };
  header(0, 16);
  open.push_back(StOpen{WordAt(image, 12)});
  position = WordAt(image, 4);
  while (!open.empty()) {
    if (open.back().remaining == 0) {
      open.pop_back();
      continue;
    }
    --open.back().remaining;
    header(position, 12);
    const std::uint32_t type = WordAt(image, position);
    const std::uint32_t ownSize = WordAt(image, position + 4);
    const std::uint32_t totalSize = WordAt(image, position + 8);
    ++tags;
    if (IsContainerType(type)) {
      header(position, 16);
      const std::uint32_t children = WordAt(image, position + 12);
      if (children != 0) {
        if (ownSize < 16) {
          errno = EINVAL;
          Fail("a container is smaller than its header");
        }
        open.push_back(StOpen{children});
        position += ownSize;
        continue;
      }
    }
    if (totalSize < 12) {
      errno = EINVAL;
      Fail("a tag is smaller than its header");
    }
    position += totalSize;
  }
  return tags;
}

struct StImage {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};

StImage ReadWhole(const char* path) {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
    Fail(path);
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // Unzeroed, as a converter would take it, and read in as few calls as the system allows.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::read(descriptor, bytes.get() + done, size - done);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) {
        continue;
      }
      Fail(path);
    }
    done += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  return StImage{std::move(bytes), size};
}

// Writes `count` bytes taken from `source` (repeated as often as needed) with as few calls as
// blocks of `block` bytes allow.
void WriteRepeated(int descriptor, const std::uint8_t* source, std::size_t sourceSize,
                   std::uint64_t count, std::size_t block, const std::string& what) {
  std::uint64_t written = 0;
  while (written < count) {
    const std::uint64_t offset = written % sourceSize;
    const std::uint64_t chunk =
        std::min<std::uint64_t>({sourceSize - offset, count - written, block});
    const ssize_t done = ::write(descriptor, source + offset, chunk);
    if (done <= 0) {
      if (done < 0 && errno == EINTR) {
        continue;
      }
      Fail(what);
    }
    written += static_cast<std::uint64_t>(done);
  }
}

// One file's conversion, as cheap as it can be.
void ConvertOne(const std::string& input, const std::string& target, std::uint64_t outputBytes,
                std::uint64_t errorBytes) {
  int descriptor = -1;
  std::uint64_t tags = 0;
  std::string temporary;
  {
    const StImage image = ReadWhole(input.c_str());
    tags = WalkHeaders(image.bytes.get(), image.size);

    const std::size_t slash = target.rfind('/');
    temporary = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + ".qvr_floor-" +
                std::to_string(::getpid()) + ".tmp";
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      Fail(temporary);
    }
    // The input's bytes stand in for the output's, repeated as often as the output is longer.
    WriteRepeated(descriptor, image.bytes.get(), image.size, outputBytes, SIZE_MAX, temporary);
  }
  if (::fsync(descriptor) != 0 || ::close(descriptor) != 0 ||
      std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    Fail(target);
  }
  if (errorBytes != 0) {
    // The lines a conversion reports, gathered into blocks as a careful converter writes them.
    static const std::string kLine = "\t\t{QVR Log} The floor's line on standard error.\n";
    std::string block;
    while (block.size() < (64u << 10)) {
      block += kLine;
    }
    WriteRepeated(STDERR_FILENO, reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                  errorBytes, block.size(), "standard error");
  }
  std::printf("%s: %llu tags\n", input.c_str(), static_cast<unsigned long long>(tags));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
    std::ifstream list(argv[2]);
    std::string line;
    while (std::getline(list, line)) {
      std::istringstream fields(line);
      std::string input;
      std::string output;
      std::uint64_t outputBytes = 0;
      std::uint64_t errorBytes = 0;
      if (!std::getline(fields, input, '\t') || !std::getline(fields, output, '\t') ||
          !(fields >> outputBytes >> errorBytes)) {
        errno = EINVAL;
        Fail(std::string("a line of ") + argv[2]);
      }
      ConvertOne(input, output, outputBytes, errorBytes);
    }
    return 0;
  }
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: qvr_floor INPUT OUTPUT BYTES [ERROR_BYTES]\n"
                 "       qvr_floor --list LIST\n");
    return 2;
  }
  ConvertOne(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10),
             argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 0);
  return 0;
}
