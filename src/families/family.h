#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "document/cloth_document.h"
#include "format/layout_decl.h"

class COutputStream;
struct StEncodedTag;
struct StSimMesh;
struct StTag;

// What every family's parser works with: the document's shared cursor and the document. The
// cursor stands on the tag being decoded, bounded as its version is read (CCursor).
class CFamilyParser {
 public:
  CFamilyParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  CCursor& cursor;
  CGameCloth& document;

 protected:
  // Whether the tag is read as version 2 writes it, into records in the version-2 form.
  bool ReadsWrittenForm() const { return document.KeepsWrittenForm(); }
  // The layout the tag is read by: the version-1 one or the version-2 one.
  template <typename V1, typename V2>
  const auto& LayoutFor(const V1& version1, const V2& version2) const {
    return ReadsWrittenForm() ? version2 : version1;
  }
};

// What the frame keeps of the output while it writes, which its sub-encoders read: the version of
// the tags encoded so far (2 once a SimMesh_Collection has been written), and whether the output
// holds a string table and a node table (a table can be read from a tag that the output does not
// keep: one nested in the other table, or in a stack entry written as a Copy_Node; then no
// position in it names anything in the output).
struct StEncoderState {
  std::uint32_t sourceVersion = 1;
  bool writesStrings = true;
  bool writesNodes = true;
};

// What every family's encoder works with: the file's output, the document, shared, and the frame's
// state of the output.
class CFamilyEncoder {
 public:
  CFamilyEncoder(COutputStream& outputRef, std::shared_ptr<CGameCloth> documentRef,
                 const StEncoderState& stateRef)
      : output(outputRef), document(std::move(documentRef)), state(stateRef) {}

  COutputStream& output;
  std::shared_ptr<CGameCloth> document;
  const StEncoderState& state;

 protected:
  // The position an encoder writes for a name: the one held, in the version-2 form, or the first
  // position of the name in the table; -1 (no name) for a table the output lacks.
  std::int32_t WrittenStringIndex(std::string_view name, std::int32_t held) const {
    if (document->KeepsWrittenForm()) {
      return held;
    }
    return state.writesStrings ? document->StringIndexOf(name) : -1;
  }
  std::int32_t WrittenNodeIndex(std::string_view name, std::int32_t held) const {
    if (document->KeepsWrittenForm()) {
      return held;
    }
    return state.writesNodes ? document->NodeIndexOf(name) : -1;
  }
  // A first node-table position found by the version-1 records, as the output writes it.
  std::int32_t WrittenNodePosition(std::int32_t position) const {
    return state.writesNodes ? position : -1;
  }
};
