// A Scratch item as a file row record, and its detail.
#include "domain_scratch/scratch_file_row.h"

#include "base/logging.h"
#include "database/paths.h"

namespace orvane::domain::scratch {
namespace {

using json::Json;

// Accepts any characters after the last dot and returns an empty text when there is no extension:
// "Take.WAV" gives "wav", while "a." and ".wav" give "".
std::string extension_of(const std::string& name) {
  if (name == "..") return "";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

template <typename T>
Json opt(const std::optional<T>& v) {
  // A missing value becomes JSON null, so it stays distinct from a real 0.
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

// Shapes a scratch item like a library file's row, with fixed values for what it lacks: library id
// 0 and rating 0. An item whose file name fails validation still gets its row, with an empty
// absolutePath and a warning in the log.
Json scratch_item_file_row(const ScratchStore& store, const ScratchItem& it, std::size_t ordinal) {
  auto path = scratch_copy_path(store.root(), it.id, it.file_name);
  if (!path) {
    logging::record(logging::Level::Warn, kLog, "コピーのパスが不正なため解決できません",
                    {{"item_id", std::to_string(it.id)}, {"file_name", it.file_name}});
  }
  Json row = Json::object();
  row["id"] = it.id;
  row["libraryId"] = 0;
  row["libraryName"] = "スクラッチ";
  row["relativePath"] = it.file_name;
  row["fileName"] = it.file_name;
  row["extension"] = extension_of(it.file_name);
  row["absolutePath"] = path ? infra::database::path_to_display_string(*path) : std::string();
  row["sizeBytes"] = it.size_bytes;
  row["modifiedAt"] = it.modified_at;
  row["formatType"] = opt(it.format_type);
  row["sampleRate"] = opt(it.sample_rate);
  row["bitDepth"] = opt(it.bit_depth);
  row["isFloat"] = it.is_float;
  row["channels"] = opt(it.channels);
  row["bitRate"] = opt(it.bit_rate);
  row["durationMs"] = opt(it.duration_ms);
  row["loopStartSample"] = opt(it.loop_start_sample);
  row["loopEndSample"] = opt(it.loop_end_sample);
  // Both ends are needed; a lone start or end is still sent but does not count as a loop.
  row["hasLoop"] = it.loop_start_sample.has_value() && it.loop_end_sample.has_value();
  row["analyzedAt"] = opt(it.analyzed_at);
  row["rating"] = 0;
  // Held at the 32-bit maximum, since a plain cast would wrap and give a far row a small ordinal.
  row["ordinal"] = ordinal > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ordinal);
  return row;
}

// An unknown id gives JSON null, which is not an error; a DbError means the database failed.
Result<Json, DbError> scratch_item_detail(ScratchStore& store, std::uint32_t id) {
  auto item = find_scratch_item(store, id);
  ORVANE_TRY(item);
  if (!*item) return Json(nullptr);
  auto metadata = store.with_conn([&](Connection& c) -> Result<Json, DbError> {
    // Sorted by key so that the list keeps the same order between calls.
    auto st = c.prepare("SELECT key, value FROM item_metadata WHERE item_id = ?1 ORDER BY key");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, std::int64_t{id}); !b) return unexpected(DbError(b.error()));
    Json out = Json::array();
    for (;;) {
      auto more = st->step();
      if (!more) return unexpected(DbError(more.error()));
      // No further row: the array is complete, and it is empty for an item without metadata.
      if (!*more) return out;
      auto key = st->get_text(0);
      auto value = st->get_text(1);
      // Both columns are checked before either is moved from; if both failed, the key's error is
      // returned.
      if (!key || !value) return unexpected(DbError(!key ? key.error() : value.error()));
      out.push_back({{"key", std::move(*key)}, {"value", std::move(*value)}});
    }
  });
  ORVANE_TRY(metadata);
  Json out = Json::object();
  // The item stands alone here, not in a list, so its ordinal is 0.
  out["file"] = scratch_item_file_row(store, **item, 0);
  out["metadata"] = std::move(*metadata);
  return out;
}

}  // namespace orvane::domain::scratch
