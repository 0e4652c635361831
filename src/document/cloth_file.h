#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "format/console.h"
#include "format/limits.h"

class CGameCloth;

// An allocator that leaves the bytes unset where a vector grows: the file image is read over
// them at once, so zeroing them first would only cost a pass over the whole file.
template <typename T>
struct CUnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = CUnsetAllocator<U>;
  };
  CUnsetAllocator() = default;
  template <typename U>
  CUnsetAllocator(const CUnsetAllocator<U>&) noexcept {}  // NOLINT: allocators convert
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using FileImage = std::vector<std::uint8_t, CUnsetAllocator<std::uint8_t>>;

// One input file: its path, its whole image and, once the image has passed the first-word test,
// the decoded document.
struct StClothFile {
  std::shared_ptr<CGameCloth> document;
  std::string path;
  FileImage fileImage;
  // The limits of this file's conversion, handed to the document.
  StLimits limits;

  // Reads the file named by `path`, then decodes it as LoadImage does.
  void Load(CConsole& console);
  // Tests and decodes `fileImage`. Every failure leaves as an exception.
  void LoadImage(CConsole& console);
  void CreateDocument(CConsole& console);
};
