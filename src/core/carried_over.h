#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/cloth_document.h"
#include "document/tag.h"

// Tags of one type whose content a version-2 output does not carry: the writer gives each of them
// its bare 12-byte header (a container keeps its child count, so that its children still follow).
struct StNotCarriedOver {
  std::uint32_t eType = 0;
  std::uint64_t count = 0;
  std::uint64_t firstOffset = 0;  // of the first such tag in the file
};

// Whether the writer gives this tag of a decoded tree its bare header: a type nobody reads, or a
// type that describes a mesh lying outside every mesh.
bool WrittenBare(const StTag& tag);

// The tags of a decoded tree written bare, by type, in the order the types first occur. Only a
// decoded tree knows which tags lie in a mesh.
std::vector<StNotCarriedOver> TagsNotCarriedOver(const StTag& root);

// The tags written bare as users read them: "2 tags not carried over: SimMesh_Wind, type 65535";
// the first few types by name, then how many more. Empty when there are none.
std::string NotCarriedOverText(const std::vector<StNotCarriedOver>& groups);

// What a user is told of a converted file beyond its outcome: the tags its output holds as bare
// headers, and the tags whose decoding read past their end.
struct StConversionNotes {
  std::vector<StNotCarriedOver> notCarriedOver;
  std::vector<StReadPastEnd> readsPastEnd;
};

// The notes of a decoded document, taken before its tree is rearranged for writing.
StConversionNotes NotesOf(const CGameCloth& document);

// The reads past a tag's end as users read them: "SimMesh_SkinPaste at offset 860 reads 160
// bytes past its end", the first few, then how many more. Empty when there are none.
std::string ReadsPastEndText(const std::vector<StReadPastEnd>& reads);

// Both, for the end of a file's line: " (2 tags not carried over: SimMesh_Wind, type 65535;
// SimMesh_SkinPaste at offset 860 reads 160 bytes past its end)", or nothing.
std::string NotesSuffix(const StConversionNotes& notes);
