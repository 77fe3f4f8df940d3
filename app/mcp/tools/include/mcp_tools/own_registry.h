#pragma once
// What the assistant created in this run: collections, smart collections,
// collection folders and tags, each with the uuid and name it got. An
// assistant may address by id only what it made itself. A node is followed by
// its uuid, the identity that survives a delete and its undo (which puts the
// node back under a new row id) and that tells it from a later node reusing
// its row id; the ids are where the catalogue has those uuids now. Every part
// has its own lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/db.h"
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
  // The id no longer names the node (it was deleted, or the row holds another
  // node); the uuid stays recorded, so the node is the assistant's again if
  // an undo brings it back.
  void unbind_own_collection(std::uint32_t id);
  void unbind_own_folder(std::uint32_t id);
  void unbind_own_tag(std::uint32_t id);

  // Each recorded node gets the id its uuid has in the catalogue now, or none
  // while it is not there (its old id then answers with the uuid, so a tool
  // can say the node is gone, until it is unbound or another node holds it).
  // Reads core.db: call it holding no lock. A failed read is logged and
  // leaves the ids as they were.
  void follow_catalogue(infra::database::Db& db);

  bool is_own_collection(std::uint32_t id) const;
  bool is_own_smart_collection(std::uint32_t id) const;
  bool is_own_folder(std::uint32_t id) const;
  bool is_own_tag(std::uint32_t id) const;
  std::optional<std::string> own_collection_uuid(std::uint32_t id) const;
  std::optional<std::string> own_folder_uuid(std::uint32_t id) const;
  std::optional<std::string> own_tag_uuid(std::uint32_t id) const;

  // Copies in id order of the nodes that have an id now, for the listing tools.
  std::vector<std::pair<std::uint32_t, OwnEntry>> collections() const;
  std::vector<std::pair<std::uint32_t, OwnEntry>> folders() const;
  std::vector<std::pair<std::uint32_t, OwnEntry>> tags() const;

 private:
  struct Record {
    std::string name;
    std::optional<std::uint32_t> id;
    bool smart = false;
  };
  struct Part {
    mutable std::mutex mutex;
    std::map<std::string, Record> by_uuid;
    std::map<std::uint32_t, std::string> uuid_at;
    // Ids whose node left the catalogue, until a tool has said so or another
    // node holds the id.
    std::map<std::uint32_t, std::string> vacated;
  };
  static void put(Part& part, std::uint32_t id, std::string uuid, std::string name);
  static void bind(Part& part, const std::string& uuid, std::optional<std::uint32_t> id);
  static void unbind(Part& part, std::uint32_t id);
  static void rename(Part& part, std::uint32_t id, std::string name);
  static std::optional<std::string> uuid_of(const Part& part, std::uint32_t id);
  static std::vector<std::pair<std::uint32_t, OwnEntry>> copy(const Part& part);

  Part collections_;
  Part folders_;
  Part tags_;
};

// The one registry of the running program (registered by the first caller,
// so every connection and tool group shares it), its ids followed to the
// catalogue's current ones. Reads core.db: call it holding no lock.
std::shared_ptr<McpOwnRegistry> shared_own_registry(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
