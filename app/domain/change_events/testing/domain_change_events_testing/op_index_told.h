#pragma once
// The badges a window holds after the "op-index-changed" events it was sent:
// a whole snapshot replaces them, a patch applies to the generation it names.
// A patch for another generation than the one held is a fault of the sender.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/strict_json.h"

namespace orvane::domain::change_events::testing {

struct OpIndexTold {
  std::uint64_t generation = 0;
  std::map<std::string, std::map<std::string, std::string>> trees;  // tree → id → label
  std::vector<std::string> faults;  // patches that did not follow on
  bool patched = false;  // the last event was a patch

  std::map<std::string, std::string> labels(const std::string& tree) const {
    auto found = trees.find(tree);
    return found == trees.end() ? std::map<std::string, std::string>{} : found->second;
  }
};

inline OpIndexTold fold_op_index_events(const std::vector<json::Json>& events) {
  OpIndexTold told;
  for (const auto& e : events) {
    told.patched = e.contains("since");
    if (!told.patched) {
      told.trees.clear();
      for (const char* tree : {"library", "tag", "collection"}) {
        auto& labels = told.trees[tree];
        for (const auto& entry : e.value(tree, json::Json::array())) labels[entry["id"]] = entry["label"].get<std::string>();
      }
    } else if (e["since"] != told.generation) {
      told.faults.push_back("a patch since " + e["since"].dump() + " over generation " + std::to_string(told.generation));
    } else {
      for (const auto& [tree, change] : e["changes"].items()) {
        auto& labels = told.trees[tree];
        for (const auto& entry : change["set"]) labels[entry["id"]] = entry["label"].get<std::string>();
        for (const auto& id : change["gone"]) labels.erase(id.get<std::string>());
      }
    }
    told.generation = e.value("generation", std::uint64_t{0});
  }
  return told;
}

}  // namespace orvane::domain::change_events::testing
