// The stored waveform overviews and spectral-centroid curves of a batch of
// sounds, for the result list and the transport. Reads only; a sound whose
// waveform was not stored yet is simply absent from the reply.
#include <map>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "command_support.h"
#include "database/libraries.h"
#include "domain_mutation/node_gone.h"
#include "domain_scratch/scratch_store.h"
#include "infra_audio/waveform_records.h"

namespace orvane::commands::library {
namespace {

namespace dbs = infra::database;
namespace audio = infra::audio;
using Key = std::pair<std::uint32_t, std::uint32_t>;  // (library id, file id)

// One bad element rejects the whole batch. The order of the request and any duplicates are kept,
// because the reply is later built by walking these keys.
Result<std::vector<Key>, std::string> read_keys(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto value, ctx.args.required<json::Json>("keys"));
  const auto invalid = [](const std::string& why) {
    return "invalid args `keys` for command `get_waveform_peaks`: " + why;
  };
  if (!value.is_array()) return unexpected(invalid("expected a sequence"));
  std::vector<Key> keys;
  for (const json::Json& element : value) {
    // Presence is tested before the lookups below, so they only ever meet existing members. The
    // values' type and range are left to as_u32.
    if (!element.is_object() || !element.contains("libraryId") || !element.contains("fileId")) {
      return unexpected(invalid("expected struct FileKeyDto"));
    }
    auto library = json::as_u32(element["libraryId"]);
    auto file = json::as_u32(element["fileId"]);
    // Both numbers are converted first, but when both are bad the library's error is the one
    // reported.
    if (!library) return unexpected(invalid(library.error()));
    if (!file) return unexpected(invalid(file.error()));
    keys.emplace_back(*library, *file);
  }
  return keys;
}

// Either half can be missing on its own. An entry with both halves empty still says that a row was
// found, which differs from having no entry at all.
struct Stored {
  std::optional<audio::WaveformPeaks> peaks;
  std::optional<audio::WaveformSpectrum> spectrum;
};

// One statement per library for all its requested sounds.
Result<void, dbs::DbError> read_library(dbs::Db& db, const std::string& uuid, std::uint32_t library,
                                        const std::vector<std::uint32_t>& files,
                                        std::map<Key, Stored>& out) {
  return dbs::db::with_library(db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    std::string sql = "SELECT file_id, peaks, spectrum FROM wf.waveforms WHERE file_id IN (";
    // Only placeholders are added to the text, one per file: three files give IN (?,?,?). A file
    // asked for twice is bound twice, yet its row comes back once.
    for (std::size_t i = 0; i < files.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
    // Parameters are numbered from 1 while the vector starts at 0, hence the shift; the result
    // columns read below count from 0.
    for (std::size_t i = 0; i < files.size(); ++i) ORVANE_TRY(stmt.bind(static_cast<int>(i + 1), std::int64_t{files[i]}));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto file, stmt.get_u32(0));
      ORVANE_TRY_ASSIGN(auto peaks, stmt.get_blob(1));
      ORVANE_TRY_ASSIGN(auto spectrum, stmt.get_blob(2));
      Stored stored;
      // An empty blob leaves the optional unset and never reaches the decoder; the same holds for
      // the spectrum.
      if (!peaks.empty()) stored.peaks = audio::decode_peaks_blob(peaks);
      if (!spectrum.empty()) stored.spectrum = audio::decode_spectrum_blob(spectrum);
      // The library id is part of the key because the map collects several libraries, whose file
      // ids may coincide.
      out[{library, file}] = std::move(stored);
    }
    return {};
  });
}

// The scratch database is read one item at a time, its lock held per item.
Result<void, dbs::DbError> read_scratch(domain::scratch::ScratchStore& store, const std::vector<std::uint32_t>& items,
                                        std::map<Key, Stored>& out) {
  // The first failing item ends the loop. Items read before it stay in the map, but the caller
  // then returns the error and drops them.
  for (std::uint32_t item : items) {
    auto read = store.with_conn([&](dbs::Connection& c) -> Result<void, dbs::DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT peaks, spectrum FROM waveforms WHERE item_id = ?1"));
      ORVANE_TRY(stmt.bind(1, std::int64_t{item}));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (row) {
        ORVANE_TRY_ASSIGN(auto peaks, stmt.get_blob(0));
        ORVANE_TRY_ASSIGN(auto spectrum, stmt.get_blob(1));
        Stored stored;
        if (!peaks.empty()) stored.peaks = audio::decode_peaks_blob(peaks);
        if (!spectrum.empty()) stored.spectrum = audio::decode_spectrum_blob(spectrum);
        // Library id 0 stands for the scratch area, matching the keys the caller sent, so the
        // final lookup needs no special case.
        out[{0, item}] = std::move(stored);
      }
      // The single step can leave the statement on its row; the reset ends that read before the
      // cached statement is used for the next item.
      stmt.reset();
      return {};
    });
    if (!read) return read;
  }
  return {};
}

// Keys are grouped by library, each group is read into one shared map, and the reply is then
// assembled from the original key list. Any failed read fails the whole command, so no partial
// reply is sent after an error.
Reply get_waveform_peaks(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto keys, read_keys(ctx));

  // Keys (0,4), (2,7), (2,9), (2,7) become 0: [4] and 2: [7,9,7]. A group exists only once a file
  // is pushed, so no group is empty.
  std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
  for (const auto& [library, file] : keys) groups[library].push_back(file);

  std::map<Key, Stored> stored;
  // Scratch items (library 0) live in the scratch area's own database; without
  // it, library keys are still answered.
  if (auto scratch = groups.find(0); scratch != groups.end()) {
    if (auto store = ctx.app.state().try_get<domain::scratch::ScratchStore>()) {
      auto read = read_scratch(*store, scratch->second, stored);
      if (!read) return unexpected(read.error().display());
    } else {
      logging::record(logging::Level::Warn, "orvane::scratch",
                      "スクラッチが利用できないため波形を返せません (ライブラリ側の波形のみ返します)",
                      {{"count", std::to_string(scratch->second.size())}});
    }
    // Removed whether or not the store was available; otherwise the loop below would look up a
    // library with id 0 and fail the request.
    groups.erase(scratch);
  }

  for (const auto& group : groups) {
    auto uuid = dbs::require_library_uuid(*db, group.first);
    if (!uuid) {
      // A library that no longer exists gets the shared sentence for gone nodes; other database
      // errors keep their own text.
      if (uuid.error().not_found()) {
        return unexpected(domain::mutation::gone_node_text(domain::mutation::node_noun("library"), group.first));
      }
      return unexpected(uuid.error().display());
    }
    auto read = read_library(*db, *uuid, group.first, group.second, stored);
    if (!read) return unexpected(read.error().display());
  }

  json::Json reply = json::Json::array();
  // Walking the keys instead of the map gives the reply the order of the request. For (2,9),
  // (0,4), (2,9) with both stored, it holds 9, then 4, and the third key finds nothing.
  for (const Key& key : keys) {
    auto it = stored.find(key);
    if (it == stored.end()) continue;  // absent, or answered at its first position
    reply.push_back(json::Json{{"libraryId", key.first},
                               {"fileId", key.second},
                               {"waveform", audio::peaks_json(it->second.peaks)},
                               {"spectrum", audio::spectrum_json(it->second.spectrum)}});
    // Erasing makes a repeated key miss on its next turn. It has to follow the push, which still
    // reads through the iterator.
    stored.erase(it);
  }
  return reply;
}

constexpr Body kBodies[] = {{"get_waveform_peaks", get_waveform_peaks}};

}  // namespace

std::span<const Body> waveform_bodies() { return kBodies; }

}  // namespace orvane::commands::library
