// orvane_collection_stats: what collections hold, as distributions only
// (format axes, length bands, ratings, UCS tags), read from the live index's
// row sets; the Scratch tab from its items' own metadata. A target that
// cannot be measured is reported as such and never as empty.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "collection_stats.h"

#include "unavailable_scope.h"
#include "collection_system.h"
#include "smart_outcome_read.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/tag_paths.h"
#include "domain_organize/mcp_error_map.h"
#include "mcp_support/query_evaluation.h"
#include "search_index/column_store.h"
#include "search_index/format_index.h"
#include "search_index/live_reads.h"
#include "search_index/tag_index.h"
#include "tree_support_args.h"
#include "tree_support_snapshot.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace si = search_index;
using infra::database::Connection;
using infra::database::DbError;

namespace {

// Turns each target into one entry of distributions. collection_stats_body picks the path: Scratch
// items go to scratch_stats, which tallies texts taken from their metadata, while the other system
// collections, plain collections and smart rules go to measure. measure turns the target into a
// row set under the index's read access, aggregate_population_stats intersects that set with the
// index's per-value row sets, and stats_entry_json writes the result. A failure inside measure
// leaves the entry's available flag false, so other targets of the same call still get answers,
// whereas a bad argument fails the whole call.
constexpr std::string_view kLog = "orvane::mcp::collection_ops::read";
constexpr std::string_view kExactlyOne =
    "pass exactly ONE of indexes (operation index numbers of collections) or system_collection (\"scratch\" = the "
    "Scratch tab, \"check\" = Checked, \"history\" = Play history)";
constexpr std::string_view kTooMany =
    "collection-too-many-indexes: pass between 1 and 20 collection numbers per call. Split larger sets across "
    "several calls.";
constexpr std::string_view kWrongKind =
    "collection-wrong-kind: that number points at an organizing FOLDER, but this tool needs a collection or a smart "
    "collection. Use orvane_collection_tree to pick a node whose kind is \"collection\" or \"smart\".";
// The limit is also spelled out as 20 in kTooMany, so the two must change together.
constexpr std::size_t kMaxIndexes = 20;

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturate(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu)); }

void warn(std::string_view message, std::optional<std::string> error = std::nullopt) {
  logging::Fields fields;
  if (error) fields.push_back({"error", *error});
  logging::record(logging::Level::Warn, kLog, message, fields);
}

// Sorts on the raw text before cleaning it, so the order does not depend on what the cleaning
// changes. Values that become equal once cleaned stay separate entries.
std::vector<ValueCount> finish(std::vector<ValueCount> counts) {
  sort_value_counts(counts);
  for (auto& c : counts) c.value = domain::organize::sanitize_display_name(c.value);
  return counts;
}

// Builds one axis by counting, for each indexed value, the rows it shares with the population.
// With a value on rows {1,2,5} and a population {2,5,9} the count is 2. The name callback turns
// the key into text, and may return none to leave the value out.
template <typename Map, typename Name>
std::vector<ValueCount> axis(const Map& sets, const si::RowSet& population, Name name) {
  std::vector<ValueCount> out;
  for (const auto& [value, rows] : sets) {
    const std::uint64_t n = rows.and_cardinality(population);
    // Values that no row of the population has are dropped, so an axis lists what is present and
    // not the index's whole vocabulary.
    if (n == 0) continue;
    auto text = name(value);
    if (!text) continue;
    out.push_back({*text, saturate(n)});
  }
  return finish(std::move(out));
}

// The code is a position in kNames, so the order must match the codes stored in the format index:
// 0 is wav, 6 is m4a. A code of 7 or more has no name, and axis then omits it.
std::optional<std::string> format_name(std::uint8_t code) {
  static constexpr std::string_view kNames[] = {"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
  if (code >= std::size(kNames)) return std::nullopt;
  return std::string(kNames[code]);
}

// Same scheme for length bands: 0 is short and 3 is very_long. The words match those of
// length_band, so index and Scratch entries use one vocabulary.
std::optional<std::string> band_name(std::uint8_t code) {
  static constexpr std::string_view kNames[] = {"short", "medium", "long", "very_long"};
  if (code >= std::size(kNames)) return std::nullopt;
  return std::string(kNames[code]);
}

// Catalogue names of every official UCS tag of the tree: (category, sub-category).
std::unordered_map<std::uint32_t, std::pair<std::string, std::optional<std::string>>> ucs_tag_names(
    const si::TagIndex& tags) {
  // Walks two levels below each official root that has no parent. The root itself gets no entry,
  // so a file tagged with just the root is not counted under any name.
  std::unordered_map<std::uint32_t, std::pair<std::string, std::optional<std::string>>> out;
  for (auto root_id : tags.root_tag_ids) {
    const auto* root = tags.node(root_id);
    if (!root || !domain::mutation::is_official_ucs_tag(tags.tags, root_id) || root->parent_id) continue;
    for (auto category_id : root->children) {
      const auto* category = tags.node(category_id);
      // Skipping a category also skips its children, because a sub-category is reached through its
      // category alone.
      if (!category || !domain::mutation::is_official_ucs_tag(tags.tags, category_id)) continue;
      auto names = domain::mutation::canonical_ucs_tag_path({"UCS", category->name});
      // The canonical path begins with the root, so a category needs two parts and is read from
      // names[1]; a sub-category needs three. The size checks guard those element reads when the
      // catalogue gives a shorter path.
      if (names.size() < 2) continue;
      out[category_id] = {names[1], std::nullopt};
      for (auto sub_id : category->children) {
        const auto* sub = tags.node(sub_id);
        if (!sub || !domain::mutation::is_official_ucs_tag(tags.tags, sub_id)) continue;
        auto full = domain::mutation::canonical_ucs_tag_path({"UCS", category->name, sub->name});
        if (full.size() < 3) continue;
        out[sub_id] = {full[1], full[2]};
      }
    }
  }
  return out;
}

// Each limit belongs to the band above it: 999 ms is short, 1000 is medium, 10000 is long and
// 60000 is very_long. scratch_stats filters out zero and negative lengths first, as they would
// land in short here.
std::string length_band(std::int64_t ms) {
  if (ms < 1000) return "short";
  if (ms < 10000) return "medium";
  if (ms < 60000) return "long";
  return "very_long";
}

// Keeps the order of the counts; an empty axis becomes an empty array and not null.
json::Json value_counts_json(const std::vector<ValueCount>& counts) {
  json::Json out = json::Json::array();
  for (const auto& c : counts) {
    json::Json item = json::Json::object();
    item["value"] = c.value;
    item["count"] = c.count;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

void sort_value_counts(std::vector<ValueCount>& counts) {
  // Values compare as text even when they are numbers, so with equal counts "16" comes before "8".
  std::stable_sort(counts.begin(), counts.end(), [](const ValueCount& a, const ValueCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.value < b.value;
  });
}

std::vector<ValueCount> tally_values(const std::vector<std::string>& texts) {
  // The map's iteration order is unspecified, but its texts are distinct, so the sort in finish
  // leaves exactly one possible order.
  std::unordered_map<std::string, std::uint32_t> counts;
  for (const auto& t : texts) ++counts[t];
  std::vector<ValueCount> out;
  for (auto& [text, n] : counts) out.push_back({text, n});
  return finish(std::move(out));
}

// Fills the format axes first, then checks the ratings against the population, then counts the
// tags. Any failing step returns an error instead of partly filled stats, which measure reports as
// an unavailable entry.
Result<PopulationStats, std::string> aggregate_population_stats(si::IndexAccess& access, const si::RowSet& population) {
  PopulationStats s;
  auto facets = si::read_format_facets(access, [&](const si::FormatIndex& f) {
    s.format = axis(f.by_format, population, format_name);
    s.channels = axis(f.by_channels, population, [](std::uint8_t v) { return std::optional(std::to_string(v)); });
    s.bit_depths = axis(f.by_bit_depth, population, [](const std::string& v) { return std::optional(v); });
    s.sample_rates =
        axis(f.by_sample_rate, population, [](std::uint32_t v) { return std::optional(std::to_string(v)); });
    s.has_loop = axis(f.by_loop, population, [](bool v) { return std::optional(std::string(v ? "true" : "false")); });
    s.length = axis(f.by_duration, population, band_name);
    s.rating = axis(f.by_rating, population, [](std::uint8_t v) { return std::optional(std::to_string(v)); });
  });
  ORVANE_TRY(facets);

  // The rating sets should cover each row of the population once, so their counts must add up to
  // its size. With 10 rows and rating counts of 4 and 5, covered is 9 against 10, and the ratings
  // are recounted from the column store. The other axes get no such check, since a row may lack a
  // value there.
  std::uint64_t covered = 0;
  for (const auto& r : s.rating) covered += r.count;
  const std::uint64_t expected = saturate(population.cardinality());
  if (covered != expected) {
    logging::record(logging::Level::Warn, kLog, "stats: rating pool が母集団を覆っていない (列から再集計)",
                    logging::Fields{{"covered", std::to_string(covered)}, {"expected", std::to_string(expected)}});
    std::vector<std::uint32_t> rows;
    rows.reserve(population.cardinality());
    for (std::uint32_t row : population) rows.push_back(row);
    auto columns = si::columns_at_rows(access, rows);
    ORVANE_TRY(columns);
    std::map<std::uint8_t, std::uint32_t> by_rating;
    for (const si::RowColumns& row : *columns) {
      // A row without a rating entry means index and columns disagree, so the whole aggregation
      // fails and no short total is reported.
      if (!row.rating) return unexpected(std::string("rating column is missing an entry (index out of sync)"));
      ++by_rating[*row.rating];
    }
    std::vector<ValueCount> recount;
    for (const auto& [rating, n] : by_rating) recount.push_back({std::to_string(rating), n});
    s.rating = finish(std::move(recount));
  }

  // Filled inside the tag index read and used after it, so that cleaning and sorting the names
  // happen outside the callback.
  std::unordered_map<std::uint32_t, std::pair<std::string, std::optional<std::string>>> names;
  std::unordered_map<std::uint32_t, std::uint32_t> per_tag;
  auto tagged = si::read_tag_tree(access, [&](const si::TagIndex& tags) {
    names = ucs_tag_names(tags);
    // Without official UCS tags nothing could match, so the walk over the population is skipped
    // and ucs_tags stays empty.
    if (names.empty()) return;
    for (std::uint32_t row : population) {
      // A file adds one to each official tag it carries, so the tag counts can add up to more than
      // the number of files. A sub-category's count is not rolled up into its category here.
      for (auto tag : tags.tags_of_file(row)) {
        if (names.count(tag)) ++per_tag[tag];
      }
    }
  });
  ORVANE_TRY(tagged);
  if (!names.empty()) {
    for (const auto& [tag, n] : per_tag) {
      // The lookup cannot miss: per_tag received just the tags found in names.
      const auto& [category, sub] = names.at(tag);
      UcsTagCount c;
      c.category = domain::organize::sanitize_display_name(category);
      if (sub) c.sub_category = domain::organize::sanitize_display_name(*sub);
      c.count = n;
      s.ucs_tags.push_back(std::move(c));
    }
    // per_tag has no fixed order, so the category and sub-category tie-breaks are what keep the
    // reply steady between calls.
    std::sort(s.ucs_tags.begin(), s.ucs_tags.end(), [](const UcsTagCount& a, const UcsTagCount& b) {
      if (a.count != b.count) return a.count > b.count;
      if (a.category != b.category) return a.category < b.category;
      return a.sub_category < b.sub_category;  // none first
    });
  }
  return s;
}

PopulationStats scratch_stats(const std::vector<domain::scratch::ScratchItem>& items) {
  std::vector<std::string> formats, channels, bit_depths, sample_rates, lengths;
  for (const auto& item : items) {
    const auto& name = item.file_name;
    auto dot = name.rfind('.');
    // A leading dot does not start an extension: "take.2.WAV" gives "wav", while ".wav" gives
    // none. Names without a known extension are left out of the format axis but still count in
    // total_files.
    if (dot != std::string::npos && dot != 0 && name != "..") {
      std::string ext = name.substr(dot + 1);
      // Lowers ASCII letters by hand, which keeps the result independent of the locale.
      for (auto& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      static const std::set<std::string> known{"wav", "aif", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
      if (known.count(ext)) formats.push_back(ext);
    }
    // The suffix keeps float and integer depths apart, so a 32-bit float item counts as "32f" and
    // an integer one as "32".
    if (item.bit_depth) bit_depths.push_back(std::to_string(*item.bit_depth) + (item.is_float ? "f" : ""));
    if (item.sample_rate) sample_rates.push_back(std::to_string(*item.sample_rate));
    if (item.channels) channels.push_back(std::to_string(*item.channels));
    // A length of zero, below zero or beyond 32 bits is treated as unknown and gets no band.
    if (item.duration_ms && *item.duration_ms >= 1 && *item.duration_ms <= 0xFFFFFFFFll)
      lengths.push_back(length_band(*item.duration_ms));
  }
  PopulationStats s;
  s.format = tally_values(formats);
  s.channels = tally_values(channels);
  s.bit_depths = tally_values(bit_depths);
  s.sample_rates = tally_values(sample_rates);
  s.length = tally_values(lengths);
  return s;
}

// An entry that could not be measured still carries zero totals and empty axes, so a reader must
// look at status before trusting the numbers.
json::Json stats_entry_json(const StatsEntry& e) {
  json::Json out = json::Json::object();
  if (e.index) out["index"] = *e.index;
  if (e.system_collection) out["system_collection"] = *e.system_collection;
  if (e.kind) out["kind"] = *e.kind;
  out["total_files"] = e.total_files;
  out["unresolved"] = e.unresolved;
  out["format"] = value_counts_json(e.stats.format);
  out["channels"] = value_counts_json(e.stats.channels);
  out["bit_depths"] = value_counts_json(e.stats.bit_depths);
  out["sample_rates"] = value_counts_json(e.stats.sample_rates);
  out["has_loop"] = value_counts_json(e.stats.has_loop);
  out["length"] = value_counts_json(e.stats.length);
  // For Scratch the rating and ucs_tags keys are absent, not empty. has_loop is still written, as
  // an empty array.
  if (e.with_ratings) {
    out["rating"] = value_counts_json(e.stats.rating);
    json::Json ucs = json::Json::array();
    for (const auto& t : e.stats.ucs_tags) {
      json::Json item = json::Json::object();
      item["category"] = t.category;
      item["sub_category"] = t.sub_category ? json::Json(*t.sub_category) : json::Json(nullptr);
      item["count"] = t.count;
      ucs.push_back(std::move(item));
    }
    out["ucs_tags"] = std::move(ucs);
  }
  // available wins over references_missing, which in turn wins over the general failure word.
  out["status"] = std::string(e.available            ? std::string_view("ok")
                              : e.references_missing ? kReferencesMissing
                                                     : std::string_view("evaluation_unavailable"));
  // Independent of status: an entry can be "ok" and still carry these, when some members were left
  // out of the count.
  if (!e.unread_warnings.empty()) {
    out["unreadable_libraries"] = static_cast<std::uint32_t>(e.unread_warnings.size());
    out["warnings"] = e.unread_warnings;
  }
  return out;
}

namespace {

// The rows of a smart collection's rule now, or none (logged) when it cannot
// be evaluated or selects nothing of its own fault (marked on the entry).
std::optional<si::RowSet> smart_rows(StatsEntry& entry, infra::database::Db& db, si::SearchIndexState& index,
                                     const std::string& uuid) {
  auto outcome = read_smart_outcome(db, index, uuid);
  if (!outcome) {
    warn("stats: smart 評価に失敗", outcome.error());
    return std::nullopt;
  }
  switch (outcome->kind) {
    // Returned even when the set is empty, so a rule that matches nothing yields an available
    // entry with zero files, unlike the failures below.
    case domain::search::SmartOutcomeKind::Rows: return std::move(outcome->rows);
    case domain::search::SmartOutcomeKind::RefsBroken:
      entry.references_missing = true;
      warn("stats: smart の参照先が無い (references_missing)");
      return std::nullopt;
    case domain::search::SmartOutcomeKind::Broken: warn("stats: smart 評価に失敗", "the rule cannot be evaluated"); break;
    case domain::search::SmartOutcomeKind::NotFound: warn("stats: smart 評価対象が見つからない"); break;
  }
  return std::nullopt;
}

// Members as keys (collections, Checked, Play history) or a smart
// collection's rows, measured on the index.
void measure(StatsEntry& entry, infra::database::Db& db, si::SearchIndexState& index,
             const std::optional<std::vector<domain::mutation::ItemKey>>& keys,
             const std::optional<std::string>& smart_uuid) {
  // Exactly one of keys and smart_uuid must be set: without a smart_uuid, keys is dereferenced
  // unchecked. Each early return leaves available false.
  std::optional<si::RowSet> smart;
  if (smart_uuid) {
    smart = smart_rows(entry, db, index, *smart_uuid);
    if (!smart) return;
  }
  // Held from the key lookup to the end of the aggregation, because row numbers found under it
  // must still mean the same rows when they are intersected with the axes.
  auto access = index.read();
  if (!access) {
    warn("stats: read_guard 取得に失敗 (evaluation_unavailable)");
    return;
  }
  si::RowSet population;
  std::uint64_t total = 0;
  if (smart) {
    population = std::move(*smart);
    total = population.cardinality();
  } else {
    std::vector<mcp_support::FileKey> file_keys;
    for (const auto& [library, file] : *keys) file_keys.push_back({library, file});
    auto rows = mcp_support::rows_for_keys(*access, file_keys);
    if (!rows) {
      warn("stats: column_store のロックに失敗");
      return;
    }
    for (auto r : *rows) population.add(r);
    total = keys->size();
  }
  auto stats = aggregate_population_stats(*access, population);
  if (!stats) {
    warn("stats: 軸集計に失敗", stats.error());
    return;
  }
  // The entry's figures are written once every step has succeeded, so a failed one shows no
  // half-filled numbers.
  entry.total_files = saturate(total);
  const std::uint64_t found = population.cardinality();
  // Members that have no row in the index: 12 keys with 10 rows found give 2. The comparison stops
  // the unsigned subtraction from wrapping. A smart rule's rows come from the index itself, so
  // none can be unresolved.
  entry.unresolved = smart ? 0 : saturate(total > found ? total - found : 0);
  entry.stats = std::move(*stats);
  entry.available = true;
}

}  // namespace

mcp::BodyOutcome collection_stats_body(const shell::AppHandle& app, const CollectionStatsArgs& args) {
  // Equal flags mean both arguments or neither were passed, and one comparison refuses both cases.
  if (args.indexes.has_value() == args.system_collection.has_value()) {
    return unexpected(mcp::invalid_params(std::string(kExactlyOne)));
  }
  // Database and index are required before the target is looked at, so a Scratch request also
  // fails without them.
  auto db = required_db(app);
  ORVANE_TRY(db);
  auto index = required_index(app);
  ORVANE_TRY(index);
  std::vector<StatsEntry> entries;

  if (args.system_collection) {
    auto which = system_collection_from_name(*args.system_collection);
    if (!which) return unexpected(mcp::invalid_params_echo(std::string(kSystemCollectionNames), *args.system_collection));
    StatsEntry entry;
    entry.system_collection = std::string(system_collection_name(*which));
    if (*which == SystemCollection::Scratch) {
      auto items = read_system_collection_items(app);
      ORVANE_TRY(items);
      entry.total_files = saturate(items->size());
      entry.stats = scratch_stats(*items);
      entry.with_ratings = false;
      entry.available = true;
    } else {
      auto keys = resolve_system_collection(app, **db, *which);
      ORVANE_TRY(keys);
      measure(entry, **db, **index, *keys, std::nullopt);
    }
    entries.push_back(std::move(entry));
  } else {
    // An empty list counts as a bad argument too, and the check runs before the tree snapshot is
    // read.
    if (args.indexes->empty() || args.indexes->size() > kMaxIndexes) {
      return unexpected(mcp::invalid_params(std::string(kTooMany)));
    }
    auto snapshot = read_collection_tree_snapshot(app, "collection_stats");
    ORVANE_TRY(snapshot);
    // Points into snapshot->nodes, so the snapshot must outlive the map and its nodes must not be
    // moved or resized meanwhile. Nodes without a number cannot be addressed and are left out.
    std::map<std::string, const CollectionTreeNode*> by_number;
    for (std::size_t i = 0; i < snapshot->nodes.size(); ++i) {
      if (snapshot->numbers[i]) by_number[*snapshot->numbers[i]] = &snapshot->nodes[i];
    }
    for (const auto& raw : *args.indexes) {
      const std::string number = trim_text(raw);
      auto it = by_number.find(number);
      // One unknown number or folder refuses the call, even if earlier targets were already
      // measured. A number given twice yields two entries.
      if (it == by_number.end()) return unexpected(mcp::invalid_params(std::string(kCollectionIndexNotFound)));
      const CollectionTreeNode& node = *it->second;
      if (node.kind == TreeNodeKind::Folder) return unexpected(mcp::invalid_params(std::string(kWrongKind)));
      StatsEntry entry;
      entry.index = number;
      entry.kind = std::string(tree_node_kind_name(node.kind));
      if (node.kind == TreeNodeKind::Smart) {
        measure(entry, **db, **index, std::nullopt, node.uuid);
      } else {
        auto keys = domain::mutation::list_item_keys(**db, node.id);
        if (!keys) {
          // A failed read is logged and the entry stays in the list as unavailable, so the reply
          // keeps one entry per requested number.
          warn("stats: 項目の読み出しに失敗", keys.error().display());
        } else {
          measure(entry, **db, **index, *keys, std::nullopt);
          // Gathered whether or not measure succeeded, so unreadable libraries are named even on
          // an unavailable entry.
          for (auto& reach : unavailable_reach(**db, {}, false, node.id)) entry.unread_warnings.push_back(std::move(reach.warning));
        }
      }
      entries.push_back(std::move(entry));
    }
  }

  json::Json list = json::Json::array();
  for (const auto& e : entries) list.push_back(stats_entry_json(e));
  json::Json reply = json::Json::object();
  reply["collections"] = std::move(list);
  return mcp::BodyReply{std::move(reply), std::to_string(entries.size()) + " collections"};
}

}  // namespace orvane::mcp_tools
