// The result-handle store and the handle text.
#include "mcp_support/result_handles.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/logging.h"

namespace orvane::mcp_support {
namespace {

// Issues, parses and stores the handles by which a search result can be found again. A handle is a
// random 16-byte id, written as UUID text by `format_handle` and read back by `parse_handle`. The
// store maps ids to entries under one mutex. An entry goes when its lifetime, counted from
// creation, is over, or when the store is full and it is the least recently used.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

HandleId random_v4() {
  HandleId id{};
  std::size_t got = 0;
  while (got < id.size()) {
    // `getrandom` may fill less than was asked or be interrupted by a signal, so the loop
    // continues from `got` until all 16 bytes are set.
    ssize_t n = getrandom(id.data() + got, id.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      logging::record(logging::Level::Error, "orvane::mcp::tools",
                      std::string("could not retrieve random bytes for uuid: ") + std::strerror(errno), {});
      // There is no fallback to a weaker source: without random bytes, ids could repeat and lead
      // to another entry.
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  // Sets the version and variant bits of a version 4 UUID and keeps the other bits random. In byte
  // 6, 0xA7 becomes 0x47; in byte 8, 0xFF becomes 0xBF.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

}  // namespace

// Accepts four spellings, told apart by length: 45 characters with the "urn:uuid:" prefix, 38 in
// braces, 36 with dashes and 32 plain hex digits. Both wrapped forms leave 36 characters, which
// then need their dashes. Anything else gives no id.
std::optional<HandleId> parse_handle(std::string_view text) {
  std::string_view t = text;
  if (t.size() == 45) {
    std::string prefix(t.substr(0, 9));
    for (auto& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (prefix != "urn:uuid:") return std::nullopt;
    t.remove_prefix(9);
  } else if (t.size() == 38) {
    if (t.front() != '{' || t.back() != '}') return std::nullopt;
    t = t.substr(1, 36);
  }
  std::string digits;
  if (t.size() == 36) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
      // Rejects both a missing dash at one of the four places and a dash anywhere else, so exactly
      // 32 characters reach `digits`.
      if (dash_place != (t[i] == '-')) return std::nullopt;
      if (!dash_place) digits.push_back(t[i]);
    }
  } else if (t.size() == 32) {
    digits = std::string(t);
  } else {
    return std::nullopt;
  }
  HandleId id{};
  for (std::size_t i = 0; i < 16; ++i) {
    // Both branches above leave 32 characters, so these indexes stay in range. "4f" gives 4 * 16 +
    // 15 = 79.
    int hi = hex_value(digits[2 * i]);
    int lo = hex_value(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return id;
}

std::string format_handle(const HandleId& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // The dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 0x0F]);
  }
  return out;
}

std::size_t ResultHandleStore::IdHash::operator()(const HandleId& id) const {
  std::uint64_t h = 0;
  // The ids are random, so their first eight bytes already spread well and need no further mixing.
  std::memcpy(&h, id.data(), sizeof h);
  return static_cast<std::size_t>(h);
}

ResultHandleStore::ResultHandleStore(Clock now) : now_(std::move(now)) {}

// The caller must hold `mutex_`. Age runs from `created`, so using a handle does not prolong its
// life.
void ResultHandleStore::purge(std::chrono::steady_clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.created >= kHandleLifetime) it = entries_.erase(it);
    else ++it;
  }
}

HandleId ResultHandleStore::store(McpSearchQuery query, std::vector<FileKey> keys, std::vector<FileKey> extra_items,
                                  std::uint64_t generation, HandleKind kind) {
  auto now = now_();
  HandleId id = random_v4();
  std::lock_guard lock(mutex_);
  purge(now);
  // Runs after the purge, so a live entry is evicted only if expired ones did not free a place.
  // Evicting before the insert keeps the store within `kMaxLiveHandles`.
  if (entries_.size() >= kMaxLiveHandles) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    entries_.erase(oldest);
  }
  StoredResultHandle entry{std::move(query), std::move(keys), std::move(extra_items), now, now, generation, kind};
  entries_.insert_or_assign(id, std::move(entry));
  return id;
}

std::optional<StoredResultHandle> ResultHandleStore::lookup(const HandleId& id) {
  auto now = now_();
  std::lock_guard lock(mutex_);
  purge(now);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  // Protects the entry from eviction for longer, but not from expiry.
  it->second.last_used = now;
  // Returns a copy, so the caller can go on using it after another thread has erased the entry.
  return it->second;
}

// Swaps in new keys and their generation; the query, the extra items and the creation time stay.
// False means that the handle is gone, and nothing is stored.
bool ResultHandleStore::update(const HandleId& id, std::vector<FileKey> keys, std::uint64_t generation) {
  auto now = now_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  it->second.keys = std::move(keys);
  it->second.generation = generation;
  it->second.last_used = now;
  return true;
}

// Does not purge, so entries past their lifetime count until the next `store` or `lookup`.
std::size_t ResultHandleStore::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace orvane::mcp_support
