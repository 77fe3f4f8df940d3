#pragma once
// What the collecting tools need of the record of nodes the assistant created
// in this run: recording new folders and collections, and finding an own root
// folder by name for reuse. One instance in the program's state, shared by
// every connection; each call locks briefly.
#include <cstdint>
#include <map>
#include <mutex>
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

// The in-memory record, empty at every start.
class SessionOwnRecords final : public OwnRecords {
 public:
  void register_own_folder(OwnNode folder) override;
  void register_own_collection(OwnNode collection) override;
  std::vector<OwnNode> own_folders() override;
  std::vector<OwnNode> own_collections() override;
  bool is_own_tag(std::uint32_t) override { return false; }

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, OwnNode> folders_;
  std::map<std::uint32_t, OwnNode> collections_;
};

}  // namespace orvane::mcp_support
