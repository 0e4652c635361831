#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

class CCursor;
class CGameCloth;
class COutputStream;
class CTagBytes;
struct StEncodedTag;
struct StSimMesh;
struct StTag;

// What every family's parser works with: the document's shared cursor and the document. The
// version-1 decoders read through the cursor; the version-2 decoders read the tag's own bytes.
class CFamilyParser {
 public:
  CFamilyParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  CCursor& cursor;
  CGameCloth& document;
};

// What every family's encoder works with: the file's output, the document, shared, and the
// version of the tags encoded so far (2 once a SimMesh_Collection has been written).
class CFamilyEncoder {
 public:
  CFamilyEncoder(COutputStream& outputRef, std::shared_ptr<CGameCloth> documentRef,
                 std::uint32_t& sourceVersionRef)
      : output(outputRef), document(std::move(documentRef)), sourceVersion(sourceVersionRef) {}

  COutputStream& output;
  std::shared_ptr<CGameCloth> document;
  std::uint32_t& sourceVersion;
};

// The operations of one tag type in its family's unit: its version-1 decoding, its version-2
// decoding (null when the layout holds nothing to keep) and its encoding. Each family lists its
// types in one table of these; the tag registry names the family, and the dispatch takes the
// row of the tag's type from the family's table.
template <typename Parser, typename Encoder>
struct StTypeOperations {
  std::uint32_t eType;
  void (Parser::*parseVersion1)(StTag&);
  void (Parser::*parseVersion2)(StTag&, CTagBytes&);
  void (Encoder::*encode)(StEncodedTag&);
};

// The row of a type in a family's table, or null for a type the family does not handle: found
// through an index by type made once from the table, as a dispatch is made for every tag.
template <auto& kTable>
inline constexpr auto kRowsByType = [] {
  std::array<std::int8_t, 64> rows{};
  rows.fill(-1);
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    rows[kTable[i].eType] = static_cast<std::int8_t>(i);
  }
  return rows;
}();

template <auto& kTable>
constexpr const auto* OperationsOf(std::uint32_t eType) {
  const std::int8_t row = eType < kRowsByType<kTable>.size() ? kRowsByType<kTable>[eType] : -1;
  return row < 0 ? nullptr : &kTable[static_cast<std::size_t>(row)];
}
