// The change broadcasts and the data epoch.
#include "domain_change_events/data_changed.h"

#include <algorithm>

#include "base/logging.h"
#include "database/collection_touches.h"
#include "domain_change_events/collection_revisions.h"
#include "domain_change_events/op_index.h"

namespace orvane::domain::change_events {
namespace {

// Moves the data epoch and then tells the windows what changed. broadcast_mutation_effects sorts
// one set of effects into a single data-changed event and separate rating events.
// broadcast_data_changed also records the collection revision before its event and patches the
// operation index after it. A failed emit is logged and the remaining steps still run.
constexpr std::string_view kDataChangedLog = "orvane::commands::data_changed";
constexpr std::string_view kRatingLog = "orvane::commands::rating";

}  // namespace

std::string_view data_domain_name(DataDomain domain) {
  switch (domain) {
    case DataDomain::Libraries: return "libraries";
    case DataDomain::Tags: return "tags";
    case DataDomain::Collections: return "collections";
    case DataDomain::Check: return "check";
    case DataDomain::History: return "history";
  }
  // Reached only by a value outside the enumerators, which is then named like Libraries.
  return "libraries";
}

std::vector<DataDomain> all_data_domains() {
  return {DataDomain::Libraries, DataDomain::Tags, DataDomain::Collections, DataDomain::Check,
          DataDomain::History};
}

std::vector<DataDomain> data_domains_named(const std::vector<std::string>& names) {
  std::vector<DataDomain> out;
  // The result follows the order of names. Unknown names are dropped and repeats are kept: "tags",
  // "x", "tags" gives Tags twice.
  for (const auto& name : names)
    for (auto domain : all_data_domains())
      if (data_domain_name(domain) == name) out.push_back(domain);
  return out;
}

void bump_data_epoch(const shell::AppHandle& app) {
  if (auto epoch = app.state().try_get<DataEpoch>()) {
    epoch->bump();
    return;
  }
  // Said on every call: without the epoch the union cache serves stale rows.
  logging::record(logging::Level::Warn, kDataChangedLog,
                  "DataEpoch が managed されていないため統合キャッシュの無効化が効きません");
}

void broadcast_data_changed(const shell::AppHandle& app, const std::vector<DataDomain>& domains) {
  // Comes before the emit, so a window that reads again on the event does not meet rows cached
  // under the old epoch.
  bump_data_epoch(app);
  json::Json names = json::Json::array();
  for (auto d : domains) names.push_back(data_domain_name(d));
  json::Json payload = json::Json::object();
  payload["domains"] = std::move(names);
  // The tree's new revision: a window asks what changed since the one it holds.
  if (std::find(domains.begin(), domains.end(), DataDomain::Collections) != domains.end()) {
    // Taken before the log is looked up, so the touches are taken even when no CollectionRevisions
    // is managed; the payload then has no collectionRevision.
    auto named = infra::database::take_collection_touches();
    if (auto revisions = app.state().try_get<CollectionRevisions>())
      payload["collectionRevision"] = revisions->record(std::move(named));
  }
  if (auto sent = app.emit_all("data-changed", payload); !sent) {
    logging::record(logging::Level::Warn, kDataChangedLog, "data-changed の broadcast に失敗",
                    {{"error", sent.error()}});
  }
  // Runs even when the emit above failed, since the index has to follow the stored data either
  // way.
  patch_op_index(app, domains);
}

void broadcast_rating_changed(const shell::AppHandle& app, const std::vector<SoundKey>& keys,
                              std::uint8_t rating, std::uint64_t index_generation) {
  bump_data_epoch(app);
  // Splits the keys into events of at most kRatingEventChunk: with a chunk of n, 2n + 1 keys make
  // three events. Empty keys send nothing, though the epoch has already moved.
  for (std::size_t start = 0; start < keys.size(); start += kRatingEventChunk) {
    const std::size_t end = std::min(keys.size(), start + kRatingEventChunk);
    json::Json chunk = json::Json::array();
    for (std::size_t i = start; i < end; ++i) {
      json::Json key = json::Json::object();
      key["libraryId"] = keys[i].first;
      key["fileId"] = keys[i].second;
      chunk.push_back(std::move(key));
    }
    json::Json payload = json::Json::object();
    payload["keys"] = std::move(chunk);
    payload["rating"] = rating;
    payload["indexGeneration"] = index_generation;
    if (auto sent = app.emit_all("rating-changed", payload); !sent) {
      logging::record(logging::Level::Warn, kRatingLog, "rating-changed の broadcast に失敗",
                      {{"error", sent.error()}});
    }
  }
}

void broadcast_mutation_effects(const shell::AppHandle& app, const MutationEffects& effects) {
  std::vector<DataDomain> domains;
  if (effects.tags_changed) domains.push_back(DataDomain::Tags);
  if (effects.collections_changed) domains.push_back(DataDomain::Collections);
  if (effects.libraries_changed) domains.push_back(DataDomain::Libraries);
  // An empty list would still move the epoch and send an event naming no domains, so effects with
  // ratings alone skip this call.
  if (!domains.empty()) broadcast_data_changed(app, domains);
  for (const auto& [rating, keys] : effects.ratings) {
    broadcast_rating_changed(app, keys, rating, effects.index_generation);
  }
}

}  // namespace orvane::domain::change_events
