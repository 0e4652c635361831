#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "json/json_build.h"

// A document given to the builder of events as another producer gives it (a binding's own
// values), for the tests and the JSON fuzz target: value by value, or with its lists of numbers
// given whole as rows, as a binding gives its arrays (floats as their bits, integers as signed
// 64-bit values). The two must build the same file, or fail alike.
namespace qvrfuzz {

class CEventProducer {
 public:
  CEventProducer(qvrjson::CJsonEventBuilder& events, bool rows) : events_(events), rows_(rows) {}

  void Give(const nlohmann::ordered_json& value);

  // The lists the builder took as rows.
  std::size_t taken = 0;

 private:
  bool GivenAsRows(const nlohmann::ordered_json& list);

  qvrjson::CJsonEventBuilder& events_;
  bool rows_;
  // The rows given, which the document views until it is encoded.
  std::vector<std::vector<std::uint8_t>> kept_;
};

}  // namespace qvrfuzz
