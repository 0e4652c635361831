#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

bool ReadWholeFile(const std::string& path, UnsetBytes& bytes, std::string* failure) {
  auto fail = [&](int error) {
    if (failure != nullptr) {
      *failure = std::generic_category().message(error);
    }
    bytes.clear();
    return false;
  };
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return fail(errno);
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(descriptor);
    return fail(error);
  }
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t read = 0;
  int error = 0;
  while (read < bytes.size()) {
    const ssize_t count = ::read(descriptor, bytes.data() + read, bytes.size() - read);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      // A file that yields less than its length fails rather than passing on a stub.
      error = count < 0 ? errno : EIO;
      break;
    }
    read += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  return error == 0 ? true : fail(error);
}

}  // namespace platform
