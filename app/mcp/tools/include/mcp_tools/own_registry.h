#pragma once
// What the assistant created in this run: collections, smart collections,
// collection folders and tags, each with the uuid and name it got. An
// assistant may address by id only what it made itself; the uuid tells a
// node from a later one that reuses its row id. Every part has its own lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct OwnEntry {
  std::string uuid;
  std::string name;
};

class McpOwnRegistry {
 public:
  void register_own_collection(std::uint32_t id, std::string uuid, std::string name);
  void mark_own_smart(std::uint32_t id);
  void register_own_folder(std::uint32_t id, std::string uuid, std::string name);
  void register_own_tag(std::uint32_t id, std::string uuid, std::string name);
  void rename_own_collection(std::uint32_t id, std::string name);
  void rename_own_folder(std::uint32_t id, std::string name);
  void rename_own_tag(std::uint32_t id, std::string name);
  void forget_own_collection(std::uint32_t id);
  void forget_own_folder(std::uint32_t id);
  void forget_own_tag(std::uint32_t id);

  bool is_own_collection(std::uint32_t id) const;
  bool is_own_smart_collection(std::uint32_t id) const;
  bool is_own_folder(std::uint32_t id) const;
  bool is_own_tag(std::uint32_t id) const;
  std::optional<std::string> own_collection_uuid(std::uint32_t id) const;
  std::optional<std::string> own_folder_uuid(std::uint32_t id) const;
  std::optional<std::string> own_tag_uuid(std::uint32_t id) const;

  // Copies in id order, for the listing tools.
  std::vector<std::pair<std::uint32_t, OwnEntry>> collections() const;
  std::vector<std::pair<std::uint32_t, OwnEntry>> folders() const;
  std::vector<std::pair<std::uint32_t, OwnEntry>> tags() const;

 private:
  struct Part {
    mutable std::mutex mutex;
    std::map<std::uint32_t, OwnEntry> entries;
  };
  static void put(Part& part, std::uint32_t id, std::string uuid, std::string name);
  static void rename(Part& part, std::uint32_t id, std::string name);
  static std::optional<std::string> uuid_of(const Part& part, std::uint32_t id);
  static std::vector<std::pair<std::uint32_t, OwnEntry>> copy(const Part& part);

  Part collections_;
  Part folders_;
  Part tags_;
  mutable std::mutex smart_mutex_;
  std::set<std::uint32_t> smart_;
};

// The one registry of the running program (registered by the first caller,
// so every connection and tool group shares it).
std::shared_ptr<McpOwnRegistry> shared_own_registry(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
