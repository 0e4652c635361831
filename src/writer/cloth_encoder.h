#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoding/encoded_tag.h"
#include "families/family.h"
#include "format/console.h"
#include "format/limits.h"
#include "format/tag_types.h"

class CGameCloth;
class CColEncoder;
class CConstraintEncoder;
class CMeshEncoder;
class CVertexEncoder;
class CPatternEncoder;
class CSkinEncoder;
class CRcnEncoder;

// The writer context of one output file: rearranges the document's tree for version 2, then
// encodes every tag in pre-order straight into the output stream, each header before its
// payload and its children; a header's sizes are patched in once they are known (serialize.h).
// The structural types (the root, the string table and String tags, Copy_Node and
// SimMesh_Collection) it encodes itself; every other type its family's sub-encoder does.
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
  // Writes the tag and its descendants in pre-order. `input` is the tag of the document as read
  // that the tag stands for, where its failures are placed: the tag itself, or for one the writer
  // made (a Copy_Node, a collection), the input tag above it.
  void EncodeTree(StTag& tag, int depth, const StTag& input);
  // Writes the tags of a run of bare leaves (StTag::TagsInRun), each as its own tag would be.
  void EncodeBareRun(const StTag& run);
  void EncodeTag(StEncodedTag& node);

  // A tag's header and payload, then, after its children, its total size.
  std::uint64_t BeginTag(StTag& tag, std::uint32_t childCount, bool charge);
  void EndTag(std::uint64_t headerOffset);

  std::unique_ptr<CColEncoder> colEncoder;
  std::unique_ptr<CConstraintEncoder> constraintEncoder;
  std::unique_ptr<CMeshEncoder> meshEncoder;
  std::unique_ptr<CVertexEncoder> vertexEncoder;
  std::unique_ptr<CPatternEncoder> patternEncoder;
  std::unique_ptr<CSkinEncoder> skinEncoder;
  std::unique_ptr<CRcnEncoder> rcnEncoder;
  std::uint32_t targetVersion = 2;
  // The version of the tags encoded so far and the tables the output holds, which the
  // sub-encoders read.
  StEncoderState state;
  std::shared_ptr<CGameCloth> document;
  COutputStream& output;

 private:
  // The encoding of the node's type; false for a type that has none.
  bool EncodeByType(StEncodedTag& node);
  // The structural types.
  void EncodeRoot(StEncodedTag& node);
  void EncodeStringTable(StEncodedTag& node);
  void EncodeString(StEncodedTag& node);
  void EncodeCopyNode(StEncodedTag& node);
  // Marks the tags encoded after it as version 2.
  void EncodeCollection(StEncodedTag& node);
  void ReportUnresolved(std::uint32_t eType);
  // Inside a handler: places the failure in flight at the input tag, then lets it go on; with
  // none (a rebuilt String), lets it go on as it is.
  [[noreturn]] void RethrowAt(const StTag* input) const;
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
  StTag stringTag_{kTagString};      // the one String tag each rebuilt String is written from
  const StTag* inputTag_ = nullptr;  // the input tag of the tag being encoded
  // A tag larger than the output limit, or than 32-bit sizes allow: the file fails once every
  // tag has been encoded, as it would have had the sizes been summed up afterwards.
  bool tooLarge_ = false;
};
