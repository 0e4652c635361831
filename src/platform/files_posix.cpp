#include <fstream>

#include "platform/platform.h"

// Listing and reading, where narrow names are the file system's own bytes and every name is
// usable.
namespace platform {

std::vector<StName> ListDirectory(const std::string& directory) {
  std::vector<StName> entries;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(directory)) {
    entries.push_back(StName{entry.path().filename().native(), true});
  }
  return entries;
}

bool IsRegularFile(const std::string& path) {
  return std::filesystem::is_regular_file(std::filesystem::status(path));
}

bool ReadWholeFile(const std::string& path, UnsetBytes& bytes) {
  std::ifstream input(path, std::ios::binary | std::ios::ate);
  if (!input) {
    return false;
  }
  const std::streamoff length = input.tellg();
  if (length < 0) {
    return false;
  }
  input.seekg(0);
  bytes.resize(static_cast<std::size_t>(length));
  input.read(reinterpret_cast<char*>(bytes.data()), length);
  // A read that yields less than the file's length fails rather than passing on a stub.
  return input.gcount() == length;
}

}  // namespace platform
