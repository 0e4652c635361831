#pragma once

#include "support/tag_builder.h"

// Test support: a version-1 cloth file that uses every tag family: a cloth mesh with its
// assignments, skin, constraints, links, RCN groups and two patterns, a line over named nodes, a
// second mesh linked to the first, collision capsules and the collision identifier table. The
// bundled example is this file.
namespace qvrtest {

Bytes SampleFile();

}  // namespace qvrtest
