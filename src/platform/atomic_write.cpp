#include "platform/platform.h"

// The same on every system: one write through the file that appears only complete.
namespace platform {

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string* failure) {
  CAtomicFile file(path);
  file.Append(bytes);
  const bool committed = file.Commit();
  if (!committed && failure != nullptr) {
    *failure = file.Failure();
  }
  return committed;
}

}  // namespace platform
