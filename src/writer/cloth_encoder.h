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
class CColEncoder;
class CConstraintEncoder;
class CMeshEncoder;
class CVertexEncoder;
class CPatternEncoder;
class CSkinEncoder;
class CRcnEncoder;

// The writer context of one output file: rearranges the document's tree for version 2, encodes
// every tag into its own payload and lays the whole tree out into `output`, all in memory.
class CClothEncoder {
 public:
  // The limits are the document's, fixed when its file was loaded.
  CClothEncoder(std::shared_ptr<CGameCloth> documentRef, Payload& outputRef, CConsole& consoleRef);
  ~CClothEncoder();

  void CreateSubEncoders();
  void EncodeDocument();
  void BuildEncodedTree(StEncodedTag& node);
  void EncodeTree(StEncodedTag& node);
  void EncodeTag(StEncodedTag& node);

  // Size computation and serialisation (serialize.cpp).
  std::uint32_t ComputeTotalSize(StEncodedTag& node);
  void WriteTag(const StEncodedTag& node);
  void WriteTree(const StEncodedTag& node);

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
  Payload& output;

 private:
  void EncodeSubtree(StEncodedTag& node, int depth);
  // The encoder of the family; false when it does not write the node's type.
  bool EncodeFamilyTag(StEncodedTag& node, TagFamily family);
  bool EncodeStructureTag(StEncodedTag& node);
  void EncodeRoot(StEncodedTag& node);
  void EncodeStringTable(StEncodedTag& node);
  void EncodeString(StEncodedTag& node);
  void EncodeCopyNode(StEncodedTag& node);
  void EncodeCollection(StEncodedTag& node);
  void ReportUnresolved(const StEncodedTag& node);
  StStringChildren& MakeStrings(StStringChildren& strings, const std::vector<std::string>& texts);

  CConsole& console;
  const StLimits& limits;
  CBudget encodedBytes;  // headers and payloads encoded so far
  // The String tags of one rebuilt StrTbl or NodeTbl, and of all rebuilt so far, in bytes.
  std::uint64_t stringTableBytes = 0;
  std::uint64_t nodeTableBytes = 0;
  CBudget rebuiltBytes;
  std::vector<std::string> nodeNames;
  StStringChildren tableStrings;  // the Strings of every rebuilt StrTbl
  StStringChildren nodeStrings;   // the Strings of every rebuilt NodeTbl
  std::unique_ptr<StEncodedTag> outputRoot;
};
