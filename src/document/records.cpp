#include "document/records.h"

std::int32_t StSimMesh::FindConstraintIndex(const std::string& name) const {
  if (constraints.size() < constraintsIndexed_) {
    constraintKinds_.clear();
    constraintsIndexed_ = 0;
  }
  for (; constraintsIndexed_ < constraints.size(); ++constraintsIndexed_) {
    constraintKinds_.try_emplace(constraints[constraintsIndexed_].name,
                                 static_cast<std::int32_t>(constraintsIndexed_));
  }
  const auto found = constraintKinds_.find(name);
  return found == constraintKinds_.end() ? -1 : found->second;
}
