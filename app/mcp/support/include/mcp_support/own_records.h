#pragma once
// What the collecting tools need of the record of nodes the assistant created
// in this run: recording new folders and collections, and finding an own root
// folder by name for reuse. The tools library backs it with the program's one
// registry of the assistant's creations.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::mcp_support {

struct OwnNode {
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;
};

class OwnRecords {
 public:
  virtual ~OwnRecords() = default;
  virtual void register_own_folder(OwnNode folder) = 0;
  virtual void register_own_collection(OwnNode collection) = 0;
  virtual std::vector<OwnNode> own_folders() = 0;
  virtual std::vector<OwnNode> own_collections() = 0;
  virtual bool is_own_tag(std::uint32_t tag_id) = 0;
};

}  // namespace orvane::mcp_support
