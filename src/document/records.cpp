/*
 * Finds a mesh's first constraint of a kind, indexing just the records appended since the last
 * call.
 */
#include "document/records.h"

std::int32_t StSimMesh::FindConstraintIndex(ConstraintKind kind) const {
  // A shorter list may have lost indexed records, so indexing restarts from nothing.
  if (constraints.size() < constraintsIndexed_) {
    firstOfKind_.fill(-1);
    constraintsIndexed_ = 0;
  }
  for (; constraintsIndexed_ < constraints.size(); ++constraintsIndexed_) {
    std::int32_t& first =
        firstOfKind_[static_cast<std::size_t>(constraints[constraintsIndexed_].kind)];
    if (first < 0) {
      first = static_cast<std::int32_t>(constraintsIndexed_);
    }
  }
  return firstOfKind_[static_cast<std::size_t>(kind)];
}
