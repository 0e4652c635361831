#include "document/records.h"

#include <string_view>

namespace {

constexpr std::string_view kConstraintKinds[] = {"Standard", "Bend", "Stretch", "Fixation",
                                                 "BendStiffness"};

int KindSlot(std::string_view name) {
  for (int slot = 0; slot < static_cast<int>(std::size(kConstraintKinds)); ++slot) {
    if (kConstraintKinds[slot] == name) {
      return slot;
    }
  }
  return -1;
}

}  // namespace

std::int32_t StSimMesh::FindConstraintIndex(std::string_view name) const {
  if (constraints.size() < constraintsIndexed_) {
    firstOfKind_.fill(-1);
    constraintsIndexed_ = 0;
  }
  for (; constraintsIndexed_ < constraints.size(); ++constraintsIndexed_) {
    const int slot = KindSlot(constraints[constraintsIndexed_].name);
    if (slot >= 0 && firstOfKind_[static_cast<std::size_t>(slot)] < 0) {
      firstOfKind_[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(constraintsIndexed_);
    }
  }
  const int slot = KindSlot(name);
  return slot < 0 ? -1 : firstOfKind_[static_cast<std::size_t>(slot)];
}
