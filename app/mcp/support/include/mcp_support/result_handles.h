#pragma once
// Result handles: opaque version-4 uuids naming results kept in memory, shared
// by every connection. A result is kept as (library id, file id) keys, never as
// row numbers, so an index rebuild can never make a handle name other files.
// At most 256 live, each at most 30 minutes from its creation.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mcp_support/search_query.h"

namespace orvane::mcp_support {

using HandleId = std::array<std::uint8_t, 16>;

enum class HandleKind : std::uint8_t { Search = 0, Snapshot = 1 };

inline constexpr std::size_t kMaxLiveHandles = 256;
inline constexpr std::chrono::seconds kHandleLifetime{1800};

struct StoredResultHandle {
  McpSearchQuery query;              // empty for snapshots
  std::vector<FileKey> keys;         // in the creator's order
  std::vector<FileKey> extra_items;  // sounds the index does not hold (scratch items)
  std::chrono::steady_clock::time_point created;
  std::chrono::steady_clock::time_point last_used;
  std::uint64_t generation = 0;      // the index generation the result was taken at
  HandleKind kind = HandleKind::Search;
};

// Accepts 32 hex digits, the hyphenated form, braces and the urn:uuid: form, any case.
std::optional<HandleId> parse_handle(std::string_view text);
// 36 characters, lower case, hyphenated.
std::string format_handle(const HandleId& id);

class ResultHandleStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ResultHandleStore(Clock now = [] { return std::chrono::steady_clock::now(); });

  // Evicts the least recently used entry when 256 are live.
  HandleId store(McpSearchQuery query, std::vector<FileKey> keys, std::vector<FileKey> extra_items,
                 std::uint64_t generation, HandleKind kind);
  // A copy of the entry; refreshes its last use.
  std::optional<StoredResultHandle> lookup(const HandleId& id);
  // After a re-run: the new keys and generation; false when the entry vanished.
  bool update(const HandleId& id, std::vector<FileKey> keys, std::uint64_t generation);
  std::size_t size();

 private:
  struct IdHash {
    std::size_t operator()(const HandleId& id) const;
  };
  void purge(std::chrono::steady_clock::time_point now);

  Clock now_;
  std::mutex mutex_;
  std::unordered_map<HandleId, StoredResultHandle, IdHash> entries_;
};

}  // namespace orvane::mcp_support
