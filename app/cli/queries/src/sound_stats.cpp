// get stats.
#include "cli_queries/sound_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "catalogue_reads.h"
#include "eval_context.h"
#include "cli_queries/tree_names.h"
#include "domain_search/catalogue_db.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;

std::string length_class(std::uint32_t ms) {
  if (ms == 0) return "unknown";
  if (ms < 1000) return "short";
  if (ms < 10000) return "medium";
  if (ms < 60000) return "long";
  return "very_long";
}

struct Group {
  std::string ref, name;
  std::set<SoundKey> keys;  // the group's sounds, of any library
  std::set<std::int32_t> libraries;  // or whole libraries
  std::optional<std::string> tag_path;  // or a tag and every tag below it
};

bool in_group(const Group& g, const StatsRow& row) {
  if (row.key.library_id == 0) return false;  // scratch items belong to no group
  if (g.tag_path) {
    return std::any_of(row.tags.begin(), row.tags.end(), [&](const std::string& t) {
      return t == *g.tag_path || (t.size() > g.tag_path->size() && t.compare(0, g.tag_path->size(), *g.tag_path) == 0 &&
                                  t[g.tag_path->size()] == '/');
    });
  }
  return g.libraries.count(row.key.library_id) || g.keys.count(row.key);
}

Result<SoundKeys, CmdError> list_members(dbns::Db& db, std::int32_t list_id) {
  return read_core_keys(db, "SELECT library_id, file_id FROM list_items WHERE list_id = ?1", list_id);
}

Result<std::vector<std::int64_t>, CmdError> set_members(dbns::Db& db, std::int32_t set_id) {
  return read_core_ids(db, "SELECT library_id FROM library_set_members WHERE set_id = ?1", set_id);
}

std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& p : path) out += (out.empty() ? "" : "/") + p;
  return out;
}

Result<std::vector<Group>, CmdError> groups_of(const QueryServices& services, const std::string& kind) {
  dbns::Db& db = *services.db;
  std::vector<Group> out;
  if (kind == "library") {
    auto items = library_lookup(db);
    ORVANE_TRY(items);
    for (const auto& i : *items) out.push_back({"library:#" + std::to_string(i.id), i.name, {}, {i.id}, std::nullopt});
  } else if (kind == "libfolder") {
    auto items = library_folder_lookup(db);
    ORVANE_TRY(items);
    for (const auto& i : *items) {
      auto ids = domain::search::organizing_folder_scope_ids(db, static_cast<std::uint32_t>(i.id));
      if (!ids) return unexpected(CmdError::make("internal", "internal error: " + ids.error().display()));
      Group g{"libfolder:#" + std::to_string(i.id), joined(i.path), {}, {}, std::nullopt};
      for (auto id : ids->value_or(std::vector<std::uint32_t>{})) g.libraries.insert(static_cast<std::int32_t>(id));
      out.push_back(std::move(g));
    }
  } else if (kind == "library-set") {
    auto items = library_set_lookup(db);
    ORVANE_TRY(items);
    for (const auto& i : *items) {
      auto ids = set_members(db, i.id);
      ORVANE_TRY(ids);
      Group g{"library-set:#" + std::to_string(i.id), i.name, {}, {}, std::nullopt};
      for (auto id : *ids) g.libraries.insert(static_cast<std::int32_t>(id));
      out.push_back(std::move(g));
    }
  } else if (kind == "collection" || kind == "colfolder") {
    auto collections = collection_lookup(db);
    ORVANE_TRY(collections);
    std::vector<TreeItem> owners;
    if (kind == "collection") {
      owners = *collections;
    } else {
      auto folders = collection_folder_lookup(db);
      ORVANE_TRY(folders);
      owners = *folders;
    }
    // A smart collection holds the sounds its rule selects now.
    std::vector<std::string> smart_uuids;
    for (const auto& c : *collections)
      if (c.smart) smart_uuids.push_back(c.uuid);
    auto smart = smart_members_of(services, smart_uuids);
    ORVANE_TRY(smart);
    for (const auto& owner : owners) {
      Group g{kind + ":#" + std::to_string(owner.id), joined(owner.path), {}, {}, std::nullopt};
      for (const auto& c : *collections) {
        const bool mine = kind == "collection" ? c.id == owner.id
                                               : c.path.size() > owner.path.size() &&
                                                     std::equal(owner.path.begin(), owner.path.end(), c.path.begin());
        if (!mine) continue;
        if (c.smart) {
          if (auto members = smart->find(c.uuid); members != smart->end())
            g.keys.insert(members->second.begin(), members->second.end());
          continue;
        }
        auto keys = list_members(db, c.id);
        ORVANE_TRY(keys);
        g.keys.insert(keys->begin(), keys->end());
      }
      out.push_back(std::move(g));
    }
  } else if (kind == "tag") {
    auto tags = dbns::db::with_core(db, [&](dbns::Connection& c) -> Result<std::vector<Group>, dbns::DbError> {
      auto st = c.prepare("SELECT id, name, parent_id FROM tags");
      if (!st) return unexpected(dbns::DbError(st.error()));
      std::map<std::int64_t, std::pair<std::string, std::optional<std::int64_t>>> rows;
      for (;;) {
        auto more = st->step();
        if (!more) return unexpected(dbns::DbError(more.error()));
        if (!*more) break;
        auto id = st->get_i64(0);
        auto name = st->get_text(1);
        auto parent = st->get_opt_i64(2);
        if (!id || !name || !parent) return unexpected(dbns::DbError(dbns::SqliteError::conversion(0, "tag row")));
        rows[*id] = {*name, *parent};
      }
      std::vector<Group> groups;
      for (const auto& [id, entry] : rows) {
        std::vector<std::string> names{entry.first};
        std::set<std::int64_t> seen{id};
        for (auto parent = entry.second; parent && seen.insert(*parent).second;) {
          auto it = rows.find(*parent);
          if (it == rows.end()) break;
          names.push_back(it->second.first);
          parent = it->second.second;
        }
        std::reverse(names.begin(), names.end());
        auto path = joined(names);
        groups.push_back({"tag:#" + std::to_string(id), path, {}, {}, path});
      }
      std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.name < b.name; });
      return groups;
    });
    if (!tags) return unexpected(CmdError::make("internal", "internal error: " + tags.error().display()));
    out = std::move(*tags);
  } else {
    return unexpected(CmdError::make("badArgs", "--group-by expects one of library | libfolder | collection | colfolder | "
                                                "library-set | tag, got: " + kind));
  }
  return out;
}

}  // namespace

StatsRow stats_row_of(const SoundRow& row) {
  const auto& f = row.fields;
  StatsRow s;
  s.key = row.key;
  s.library = f.value("library", std::string());
  for (const auto& t : f.value("tags", SortedJson::array())) s.tags.push_back(t.get<std::string>());
  if (f["bit_depth"].is_number()) s.bit_depth = std::to_string(f["bit_depth"].get<std::int64_t>()) + (f.value("float", false) ? "f" : "");
  if (f["ucs"].is_object() && f["ucs"]["category"].is_string() && !f["ucs"]["category"].get<std::string>().empty())
    s.ucs_category = f["ucs"]["category"].get<std::string>();
  s.size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, f.value("size_bytes", std::int64_t{0})));
  static const std::set<std::string> kKnown{"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
  if (f["format"].is_string() && kKnown.count(f["format"].get<std::string>())) s.format = f["format"].get<std::string>();
  if (f["length_s"].is_number()) s.length_ms = static_cast<std::uint32_t>(std::llround(f["length_s"].get<double>() * 1000.0));
  // A stored value beyond 32 bits is no rate or count at all: unknown, never
  // its low bits.
  auto in_u32 = [&](const char* key) -> std::uint32_t {
    auto v = f.find(key);
    if (v == f.end() || !v->is_number_integer()) return 0;
    const auto n = v->get<std::int64_t>();
    return n > 0 && n <= std::int64_t{std::numeric_limits<std::uint32_t>::max()} ? static_cast<std::uint32_t>(n) : 0;
  };
  s.channels = in_u32("channels");
  s.sample_rate = in_u32("sample_rate");
  s.rating = static_cast<std::uint8_t>(f.value("rating", 0));
  return s;
}

SortedJson compute_sound_stats(const std::vector<const StatsRow*>& rows) {
  SortedJson breakdown = SortedJson::object();
  for (const char* k : {"bit_depth", "channels", "format", "length", "library", "rating", "sample_rate", "tags", "ucs"})
    breakdown[k] = SortedJson::object();
  auto count = [&](const char* breakdown_key, const std::string& value) {
    auto& slot = breakdown[breakdown_key][value];
    slot = slot.is_null() ? 1 : slot.get<std::uint64_t>() + 1;
  };
  std::uint64_t length_ms = 0, size = 0;
  for (const auto* r : rows) {
    length_ms += r->length_ms;
    size = size > std::numeric_limits<std::uint64_t>::max() - r->size ? std::numeric_limits<std::uint64_t>::max() : size + r->size;
    count("format", r->format.value_or("unknown"));
    count("channels", r->channels ? std::to_string(r->channels) : "unknown");
    count("bit_depth", r->bit_depth.value_or("unknown"));
    count("sample_rate", r->sample_rate ? std::to_string(r->sample_rate) : "unknown");
    count("length", length_class(r->length_ms));
    count("rating", std::to_string(r->rating));
    for (const auto& t : std::set<std::string>(r->tags.begin(), r->tags.end())) count("tags", t);
    count("ucs", r->ucs_category.value_or("unknown"));
    count("library", r->library);
  }
  return SortedJson{{"breakdown", std::move(breakdown)},
                    {"files", rows.size()},
                    {"length_s", static_cast<double>(length_ms) / 1000.0},
                    {"size_bytes", size}};
}

Result<std::vector<StatsRow>, CmdError> load_stats_rows(SoundRowLoader& loader, const SoundKeys& keys) {
  std::vector<StatsRow> rows;
  rows.reserve(keys.size());
  constexpr std::size_t kBatch = 1000;
  for (std::size_t start = 0; start < keys.size(); start += kBatch) {
    SoundKeys batch(keys.begin() + static_cast<std::ptrdiff_t>(start),
                    keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), start + kBatch)));
    auto loaded = loader.rows(batch);
    ORVANE_TRY(loaded);
    for (const auto& r : *loaded) rows.push_back(stats_row_of(r));
  }
  return rows;
}

SortedJson summarize_stats_rows(const std::vector<StatsRow>& rows) {
  static const std::uint32_t kBounds[] = {1000, 3000, 10000, 30000, 60000};
  std::uint64_t buckets[6] = {}, ratings[6] = {};
  std::map<std::string, std::uint64_t> categories;
  for (const auto& r : rows) {
    if (r.length_ms != 0) {
      std::size_t b = 0;
      while (b < 5 && r.length_ms >= kBounds[b]) ++b;
      ++buckets[b];
    }
    ++ratings[std::min<std::uint8_t>(r.rating, 5)];
    if (r.ucs_category) ++categories[*r.ucs_category];
  }
  SortedJson histogram = SortedJson::array();
  for (std::size_t b = 0; b < 6; ++b)
    histogram.push_back({{"min_s", b == 0 ? 0 : kBounds[b - 1] / 1000},
                         {"max_s", b == 5 ? SortedJson(nullptr) : SortedJson(kBounds[b] / 1000)},
                         {"count", buckets[b]}});
  SortedJson rating = SortedJson::array();
  for (int i = 0; i < 6; ++i) rating.push_back({{"rating", i}, {"count", ratings[i]}});
  std::vector<std::pair<std::string, std::uint64_t>> top(categories.begin(), categories.end());
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (top.size() > 15) top.resize(15);
  SortedJson ucs = SortedJson::array();
  for (const auto& [category, n] : top) ucs.push_back({{"category", category}, {"count", n}});
  return SortedJson{{"length_histogram", std::move(histogram)}, {"rating_distribution", std::move(rating)},
                    {"top_ucs_categories", std::move(ucs)}};
}

Result<void, CmdError> get_stats_command(const QueryEnvironment& env, const CmdRequest& request, QueryReply& reply) {
  auto query = build_sound_query(request.refs, request.flags);
  ORVANE_TRY(query);
  auto group_by = single_flag_value(request.flags, "group-by");
  ORVANE_TRY(group_by);
  auto services = env.services();
  ORVANE_TRY(services);
  std::optional<SharedGateGuard> gate;
  if (env.gate) gate.emplace(env.gate->fair_gate());
  auto evaluation = evaluate_sound_query(*services, *query);
  ORVANE_TRY(evaluation);
  auto loader = SoundRowLoader::load(*services->db, services->scratch);
  ORVANE_TRY(loader);
  auto loaded = load_stats_rows(*loader, evaluation->keys);
  ORVANE_TRY(loaded);
  const std::vector<StatsRow>& rows = *loaded;
  std::vector<const StatsRow*> all;
  for (const auto& r : rows) all.push_back(&r);
  SortedJson out = compute_sound_stats(all);
  if (*group_by) {
    auto groups = groups_of(*services, **group_by);
    ORVANE_TRY(groups);
    SortedJson entries = SortedJson::array();
    for (const auto& g : *groups) {
      std::vector<const StatsRow*> members;
      for (const auto& r : rows)
        if (in_group(g, r)) members.push_back(&r);
      if (members.empty()) continue;
      entries.push_back({{"name", g.name}, {"ref", g.ref}, {"stats", compute_sound_stats(members)}});
    }
    out["groups"] = std::move(entries);
  }
  std::vector<std::string> warnings = evaluation->warnings;
  for (auto& w : loader->take_warnings()) push_unique_text(warnings, std::move(w));
  if (!warnings.empty()) out["warnings"] = warnings;
  gate.reset();
  return reply.single(out);
}

}  // namespace orvane::cli::queries
