// The assistant's own creations of this run.
#include "mcp_tools/own_registry.h"

namespace orvane::mcp_tools {

void McpOwnRegistry::put(Part& part, std::uint32_t id, std::string uuid, std::string name) {
  std::lock_guard lock(part.mutex);
  part.entries.insert_or_assign(id, OwnEntry{std::move(uuid), std::move(name)});
}

void McpOwnRegistry::rename(Part& part, std::uint32_t id, std::string name) {
  std::lock_guard lock(part.mutex);
  if (auto it = part.entries.find(id); it != part.entries.end()) it->second.name = std::move(name);
}

std::optional<std::string> McpOwnRegistry::uuid_of(const Part& part, std::uint32_t id) {
  std::lock_guard lock(part.mutex);
  auto it = part.entries.find(id);
  if (it == part.entries.end()) return std::nullopt;
  return it->second.uuid;
}

std::vector<std::pair<std::uint32_t, OwnEntry>> McpOwnRegistry::copy(const Part& part) {
  std::lock_guard lock(part.mutex);
  return {part.entries.begin(), part.entries.end()};
}

void McpOwnRegistry::register_own_collection(std::uint32_t id, std::string uuid, std::string name) {
  put(collections_, id, std::move(uuid), std::move(name));
}
void McpOwnRegistry::mark_own_smart(std::uint32_t id) {
  std::lock_guard lock(smart_mutex_);
  smart_.insert(id);
}
void McpOwnRegistry::register_own_folder(std::uint32_t id, std::string uuid, std::string name) {
  put(folders_, id, std::move(uuid), std::move(name));
}
void McpOwnRegistry::register_own_tag(std::uint32_t id, std::string uuid, std::string name) {
  put(tags_, id, std::move(uuid), std::move(name));
}
void McpOwnRegistry::rename_own_collection(std::uint32_t id, std::string name) {
  rename(collections_, id, std::move(name));
}
void McpOwnRegistry::rename_own_folder(std::uint32_t id, std::string name) {
  rename(folders_, id, std::move(name));
}
void McpOwnRegistry::rename_own_tag(std::uint32_t id, std::string name) {
  rename(tags_, id, std::move(name));
}

void McpOwnRegistry::forget_own_collection(std::uint32_t id) {
  {
    std::lock_guard lock(collections_.mutex);
    collections_.entries.erase(id);
  }
  std::lock_guard lock(smart_mutex_);
  smart_.erase(id);
}
void McpOwnRegistry::forget_own_folder(std::uint32_t id) {
  std::lock_guard lock(folders_.mutex);
  folders_.entries.erase(id);
}
void McpOwnRegistry::forget_own_tag(std::uint32_t id) {
  std::lock_guard lock(tags_.mutex);
  tags_.entries.erase(id);
}

bool McpOwnRegistry::is_own_collection(std::uint32_t id) const {
  return uuid_of(collections_, id).has_value();
}
bool McpOwnRegistry::is_own_smart_collection(std::uint32_t id) const {
  std::lock_guard lock(smart_mutex_);
  return smart_.count(id) > 0;
}
bool McpOwnRegistry::is_own_folder(std::uint32_t id) const {
  return uuid_of(folders_, id).has_value();
}
bool McpOwnRegistry::is_own_tag(std::uint32_t id) const { return uuid_of(tags_, id).has_value(); }
std::optional<std::string> McpOwnRegistry::own_collection_uuid(std::uint32_t id) const {
  return uuid_of(collections_, id);
}
std::optional<std::string> McpOwnRegistry::own_folder_uuid(std::uint32_t id) const {
  return uuid_of(folders_, id);
}
std::optional<std::string> McpOwnRegistry::own_tag_uuid(std::uint32_t id) const {
  return uuid_of(tags_, id);
}

std::vector<std::pair<std::uint32_t, OwnEntry>> McpOwnRegistry::collections() const {
  return copy(collections_);
}
std::vector<std::pair<std::uint32_t, OwnEntry>> McpOwnRegistry::folders() const {
  return copy(folders_);
}
std::vector<std::pair<std::uint32_t, OwnEntry>> McpOwnRegistry::tags() const { return copy(tags_); }

std::shared_ptr<McpOwnRegistry> shared_own_registry(const shell::AppHandle& app) {
  static std::mutex first;
  std::lock_guard lock(first);
  if (auto shared = app.state().try_get<McpOwnRegistry>()) return shared;
  auto made = std::make_shared<McpOwnRegistry>();
  app.state().manage(made);
  return made;
}

}  // namespace orvane::mcp_tools
