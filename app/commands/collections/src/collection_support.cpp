// Argument readers and small rules shared by the collection commands.
#include "collection_support.h"

#include <algorithm>


namespace orvane::commands::collections {

// Only these two exact words pass. The domain calls name a folder "collection_folder", so callers
// translate the result and never hand `kind` on as it came.
Result<NodeTable, std::string> node_table(std::string_view kind) {
  if (kind == "collection") return NodeTable::Lists;
  if (kind == "folder") return NodeTable::Folders;
  return unexpected("unknown collection node kind: " + std::string(kind));
}

// Keeps the order and the duplicates of the argument. The first bad element refuses the whole
// list, so no caller works on part of it.
Result<std::vector<ListKey>, std::string> read_list_keys(const Args& args, std::string_view key) {
  auto raw = args.required<json::Json>(key);
  ORVANE_TRY(raw);
  auto invalid = [&](const std::string& reason) {
    return unexpected("invalid args `" + std::string(key) + "` for command `" + args.command() + "`: " + reason);
  };
  auto u32 = [](const json::Json& v) -> std::optional<std::uint32_t> {
    // 4294967295 passes and 4294967296 is refused; so is 1.0, which JSON holds as a float. The
    // range is tested before the narrowing read below, which would otherwise cut the value
    // silently.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::uint64_t>() > 0xFFFFFFFFull) {
      return std::nullopt;
    }
    return v.get<std::uint32_t>();
  };
  if (!raw->is_array()) return invalid("invalid type, expected a sequence");
  std::vector<ListKey> keys;
  keys.reserve(raw->size());
  for (const auto& v : *raw) {
    const json::Json *lib = nullptr, *file = nullptr;
    // Both forms end in the same two pointers: [3, 42] and {"libraryId":3,"fileId":42} give
    // library 3, file 42. Other fields of an object are ignored.
    if (v.is_array()) {
      if (v.size() != 2) return invalid("invalid length " + std::to_string(v.size()) + ", expected struct FileKeyDto with 2 elements");
      lib = &v[0];
      file = &v[1];
    } else if (v.is_object()) {
      auto l = v.find("libraryId");
      auto f = v.find("fileId");
      if (l == v.end()) return invalid("missing field `libraryId`");
      if (f == v.end()) return invalid("missing field `fileId`");
      lib = &*l;
      file = &*f;
    } else {
      return invalid("invalid type, expected struct FileKeyDto");
    }
    auto l = u32(*lib);
    if (!l) return invalid("invalid value, expected u32");
    // File ids are row ids of 64 bits.
    if (!file->is_number_integer() || file->get<std::int64_t>() < 0 ||
        (file->is_number_unsigned() && file->get<std::uint64_t>() > 0x7FFFFFFFFFFFFFFFull))
      return invalid("invalid value, expected a non-negative i64");
    keys.push_back({*l, file->get<std::int64_t>()});
  }
  return keys;
}

bool any_scratch_key(const std::vector<ListKey>& keys) {
  // Library id 0 marks a scratch sound. An empty list has none.
  return std::any_of(keys.begin(), keys.end(), [](const ListKey& k) { return k.library_id == 0; });
}

std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an insertion never shifts a place still to be cut: 1234567 becomes
  // 1234,567 at 4, then 1,234,567 at 1. Three digits or fewer never enter the loop.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

}  // namespace orvane::commands::collections
