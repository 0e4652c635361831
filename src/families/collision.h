#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "families/constraint.h"
#include "format/values.h"

class CCursor;
class CGameCloth;
struct StEncodedTag;
struct StSimMesh;
struct StTag;

// Collision shapes, collision vertex groups and the collision identifier table.

struct StCapsule {
  std::uint32_t trailingWord = 0;
  // Views of the string table's and the node table's entries. A capsule is read only with both
  // tables filled (its checked lookups fail on an empty one), and a filled table never changes
  // again, so many capsules of one long name hold it once.
  std::string_view name;
  std::string_view nodeName;
  std::vector<F32Bits> params;  // eight floats
  F32Bits extraParam = 0;       // tapered capsules only
};

struct StColVtxGroup {
  std::uint32_t word0 = 0;
  std::uint32_t word1 = 0;
  std::uint32_t entryCount = 0;
  std::uint32_t indexCount = 0;
  std::uint32_t word4 = 0;
  std::uint32_t headerSize = 0;
  std::vector<StConstraintLink> entries;
  std::vector<std::int32_t> indices;
};

class CColParser {
 public:
  CColParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  void ParseCols();
  void ParseColPack();
  void ParseCapsule(StTag& tag, bool tapered);
  void ParseColVtx(StTag& tag, StSimMesh& mesh);
  void ParseColIdTable();

  CCursor& cursor;
  CGameCloth& document;
};

class CColEncoder {
 public:
  CColEncoder(std::vector<std::uint8_t>& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  void EncodeCols(StEncodedTag& tag);
  void EncodeColPack(StEncodedTag& tag);
  void EncodeCapsule(StEncodedTag& tag, bool tapered);
  void EncodeColVtx(StEncodedTag& tag);
  void EncodeColIdTable(StEncodedTag& tag);
  void EncodeColIdInfo(StEncodedTag& tag);

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;
};
