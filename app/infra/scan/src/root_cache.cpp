// The root cache file: strict reading (duplicate keys, wrong types and
// out-of-range numbers make it unreadable) and byte-exact writing.
#include "scan/root_cache.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <vector>

#include "base/bounded_read.h"
#include "base/logging.h"
#include "base/strict_json.h"
#include "base/unicode.h"
#include "database/paths.h"
#include "platform/process.h"

namespace orvane::infra::scan {
namespace {

constexpr std::string_view kLog = "orvane::infra::root_cache";
constexpr auto kStaleAge = std::chrono::seconds(600);

using json = nlohmann::json;

// Temporary names of our writers: "library-roots.json<...>.tmp" and the
// durable writer's ".library-roots.json.tmp-XXXXXX".
bool is_temporary_name(std::string_view name) {
  const std::string_view base = kRootCacheFileName;
  if (!is_valid_utf8(name)) return false;
  if (name.size() >= 18 && name.starts_with(base) && name.ends_with(".tmp")) return true;
  return name.starts_with(".") && name.substr(1).starts_with(std::string(base) + ".tmp-");
}

void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::filesystem::file_time_type now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const auto name = it->path().filename().string();
    if (!is_temporary_name(name)) continue;
    std::error_code tec;
    const auto written = std::filesystem::last_write_time(it->path(), tec);
    if (tec || written > now || now - written < kStaleAge) continue;
    std::error_code rec;
    std::filesystem::remove(it->path(), rec);
    if (rec) {
      logging::warn(kLog, "ライブラリルートキャッシュの一時ファイルを削除できません ({}): {}",
                    it->path().string(), rec.message());
    }
  }
}

// Duplicate keys at any depth make the document unreadable.
json parse_strict(const std::string& text) {
  std::vector<std::vector<std::string>> keys;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case json::parse_event_t::object_end:
        keys.pop_back();
        break;
      case json::parse_event_t::key: {
        auto& seen = keys.back();
        const auto key = parsed.get<std::string>();
        for (const auto& k : seen) {
          if (k == key) throw std::runtime_error("duplicate key \"" + key + "\"");
        }
        seen.push_back(key);
        break;
      }
      default:
        break;
    }
    return true;
  };
  return json::parse(text, cb);
}

Result<RootCache, std::string> parse_cache(const std::string& text) {
  json doc;
  try {
    doc = parse_strict(text);
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
  if (!doc.is_object()) return unexpected(std::string("not an object"));
  auto version = doc.find("version");
  auto entries = doc.find("entries");
  if (version == doc.end()) return unexpected(std::string("missing key \"version\""));
  if (entries == doc.end()) return unexpected(std::string("missing key \"entries\""));
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > UINT32_MAX) {
    return unexpected(std::string("\"version\" is not an unsigned 32-bit integer"));
  }
  if (!entries->is_object()) return unexpected(std::string("\"entries\" is not an object"));
  RootCache cache;
  cache.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  for (const auto& [uuid, path] : entries->items()) {
    if (!path.is_string()) return unexpected("entry \"" + uuid + "\" is not a string");
    cache.entries[uuid] = path.get<std::string>();
  }
  return cache;
}

}  // namespace

std::string serialize_root_cache(const RootCache& cache) {
  std::vector<std::string> lines;
  for (const auto& [uuid, path] : cache.entries) {
    // A name that is not UTF-8 cannot go into JSON (the writer throws and the
    // reader would refuse the whole file): that library is searched for again.
    if (!is_valid_utf8(uuid) || !is_valid_utf8(path)) {
      logging::warn(kLog, "ライブラリルートキャッシュに書けないパスを省きます ({}): {}", uuid,
                    database::path_to_display_string(path));
      continue;
    }
    lines.push_back("    " + json(uuid).dump() + ": " + json(path).dump());
  }
  std::string out = "{\n  \"version\": " + std::to_string(cache.version) + ",\n  \"entries\": ";
  if (lines.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    }
    out += "  }";
  }
  return out + "\n}";
}

RootCache load_root_cache(const std::filesystem::path& folder) {
  return load_root_cache(folder, std::filesystem::file_time_type::clock::now());
}

RootCache load_root_cache(const std::filesystem::path& folder,
                          std::filesystem::file_time_type now) {
  remove_stale_temporaries(folder, now);
  const auto file = folder / kRootCacheFileName;
  // Anything may stand in the file's place: a FIFO would hang the start, a
  // link to a device would never end.
  // A file that cannot be read, for whatever reason, is no cache and says
  // nothing: the matching then searches, as on a first run.
  auto text = read_regular_file(file, orvane::json::kMaxJsonFileBytes);
  if (!text) return {};
  auto parsed = parse_cache(*text);
  if (!parsed) {
    logging::warn(kLog, "ライブラリルートキャッシュを読めません ({}): {}", file.string(),
                  parsed.error());
    return {};
  }
  if (parsed->version != 1) {
    logging::info(kLog, "ライブラリルートキャッシュの形式版が異なるため作り直します: {}",
                  parsed->version);
    return {};
  }
  return std::move(*parsed);
}

std::filesystem::path root_cache_temporary_path(const std::filesystem::path& folder) {
  // The process id in the name keeps two processes off one temporary file; a
  // crashed writer's leftover is removed by a later load once it is stale.
  return folder / fmt::format("{}.{}.tmp", kRootCacheFileName, platform::current_pid());
}

Result<void, FileWriteError> save_root_cache(const RootCache& cache,
                                             const std::filesystem::path& folder) {
  const auto target = folder / kRootCacheFileName;
  const auto temp = root_cache_temporary_path(folder);
  const std::string bytes = serialize_root_cache(cache);
  std::string failure;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
        !out.flush()) {
      failure = "cannot write " + temp.string();
    }
  }
  std::error_code ec;
  if (failure.empty()) {
    std::filesystem::rename(temp, target, ec);
    if (!ec) return {};
    failure = ec.message();
  }
  std::error_code rec;
  std::filesystem::remove(temp, rec);
  if (rec && rec != std::errc::no_such_file_or_directory) {
    logging::warn(kLog, "ライブラリルートキャッシュの中間ファイルを削除できません ({}): {}",
                  temp.string(), rec.message());
  }
  return unexpected(FileWriteError{target, failure});
}

}  // namespace orvane::infra::scan
