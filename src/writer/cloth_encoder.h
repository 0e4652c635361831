#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoding/encoded_tag.h"
#include "format/console.h"
#include "format/limits.h"
#include "format/tag_types.h"

class CGameCloth;
class CStructureEncoder;
class CColEncoder;
class CConstraintEncoder;
class CMeshEncoder;
class CVertexEncoder;
class CPatternEncoder;
class CSkinEncoder;
class CRcnEncoder;

// The writer context of one output file: rearranges the document's tree for version 2, then
// encodes every tag in pre-order straight into the output stream, each header before its
// payload and its children; a header's sizes are patched in once they are known.
class CClothEncoder {
 public:
  // The limits are the document's, fixed when its file was loaded.
  CClothEncoder(std::shared_ptr<CGameCloth> documentRef, COutputStream& outputRef,
                CConsole& consoleRef);
  ~CClothEncoder();

  void CreateSubEncoders();
  void EncodeDocument();
  // Rearranges the tree below the tag for version 2 (when that is the target and the records
  // came from version 1; a version-2 tree is kept as it stands), and every StrTbl and NodeTbl
  // below it loses the children it was read with: it is written with one String per entry of
  // the document's table. Their bytes are charged here, before anything is written.
  void PrepareTree(StTag& tag);
  // Writes the tag and its descendants in pre-order.
  void EncodeTree(StTag& tag, int depth);
  void EncodeTag(StEncodedTag& node);

  // Serialisation (serialize.cpp): a tag's header and payload, then, after its children, its
  // total size.
  std::uint64_t BeginTag(StTag& tag, std::uint32_t childCount, bool charge);
  void EndTag(std::uint64_t headerOffset);

  std::unique_ptr<CStructureEncoder> structureEncoder;
  std::unique_ptr<CColEncoder> colEncoder;
  std::unique_ptr<CConstraintEncoder> constraintEncoder;
  std::unique_ptr<CMeshEncoder> meshEncoder;
  std::unique_ptr<CVertexEncoder> vertexEncoder;
  std::unique_ptr<CPatternEncoder> patternEncoder;
  std::unique_ptr<CSkinEncoder> skinEncoder;
  std::unique_ptr<CRcnEncoder> rcnEncoder;
  std::uint32_t targetVersion = 2;
  std::uint32_t sourceVersion = 1;
  std::shared_ptr<CGameCloth> document;
  COutputStream& output;

 private:
  // The encoding of the family's table for the node's type; false when it has none.
  bool EncodeFamilyTag(StEncodedTag& node, TagFamily family);
  void ReportUnresolved(const StEncodedTag& node);
  // Inside a handler: places the failure in flight at the input tag that the tag stands for
  // (tags the writer made stand for the input tag above them), then lets it go on.
  [[noreturn]] void RethrowAtInputTag(const StTag& tag) const;
  // The String children of a rebuilt table. They are charged once, where the first table that
  // holds them is written: each later table repeats the same bytes.
  void WriteStrings(const StTag& table, const std::vector<std::string>& texts, bool& charged,
                    int depth);

  CConsole& console;
  const StLimits& limits;
  CBudget encodedBytes;  // headers and payloads encoded so far
  // The String tags of one rebuilt StrTbl or NodeTbl, and of all rebuilt so far, in bytes.
  std::uint64_t stringTableBytes = 0;
  std::uint64_t nodeTableBytes = 0;
  CBudget rebuiltBytes;
  std::vector<std::string> nodeNames;
  bool tableStringsCharged_ = false;
  bool nodeStringsCharged_ = false;
  StTag stringTag_;  // the one String tag each rebuilt String is written from
  // A tag larger than the output limit, or than 32-bit sizes allow: the file fails once every
  // tag has been encoded, as it would have had the sizes been summed up afterwards.
  bool tooLarge_ = false;
};
