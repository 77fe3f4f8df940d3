#pragma once
// The root resolver table: where each library's folder is now. Absent until
// the resolver is switched on; then a map from library uuid to current root.
// Held by Db behind a reader/writer lock. A holder that failed while holding
// it makes every later user stop with "root resolver lock poisoned".
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane::infra::database {

class RootResolverTable {
 public:
  // Installs an empty map unless one is installed already. Any thread.
  void install();
  // Stores `root` for `uuid` when a map is installed; otherwise does nothing.
  void set_root(std::string_view uuid, std::string_view root);
  // Removes `uuid`'s entry when a map is installed and holds it.
  void remove_root(std::string_view uuid);
  // Empty stored root: empty text, without taking the lock. No map: the
  // stored root. A map holding the uuid: the mapped root. Otherwise nothing.
  std::optional<std::string> resolve(std::string_view uuid, std::string_view stored_root) const;
  // Whether a map is installed.
  bool has_map() const;

  // Marks the lock as left by a failed holder (what an escaping exception
  // does). Tests use it to check the stop.
  void poison_for_tests() { poisoned_ = true; }

 private:
  void check_poison() const;

  mutable std::shared_mutex mutex_;
  std::optional<std::unordered_map<std::string, std::string>> map_;
  bool poisoned_ = false;
};

// The resolver operations under the names the scanning code uses.
inline void set_library_root(RootResolverTable& table, std::string_view uuid,
                             std::string_view root) {
  table.set_root(uuid, root);
}
inline void remove_library_root(RootResolverTable& table, std::string_view uuid) {
  table.remove_root(uuid);
}
inline std::optional<std::string> resolve_library_root(const RootResolverTable& table,
                                                       std::string_view uuid,
                                                       std::string_view stored_root) {
  return table.resolve(uuid, stored_root);
}

}  // namespace orvane::infra::database
