#pragma once

#include <nlohmann/json.hpp>

#include "core/inspect.h"

// The inspection as one JSON object: the file, its size and version, the tree and the summary.
nlohmann::ordered_json InspectionJson(const StInspection& inspection);
