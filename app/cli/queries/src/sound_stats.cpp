// get stats.
#include "cli_queries/sound_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "catalogue_reads.h"
#include "database/tags.h"
#include "cli/json_text.h"
#include "cli_queries/tree_names.h"
#include "domain_search/catalogue_db.h"
#include "eval_context.h"
#include "search_index/live_reads.h"
#include "stats_figures.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;
using search_index::RowSet;

// One group of --group-by: whole libraries, some sounds, or a tag with every
// tag below it.
struct Group {
  // `ref` is the kind and the id, such as "tag:#12"; `name` is the plain name, or the folder path
  // joined with "/".
  std::string ref, name;
  std::vector<std::uint32_t> libraries;
  // Duplicates are allowed: a sound in two collections of one folder is here twice, and group_rows
  // folds it into one row.
  SoundKeys keys;
  // Set for tag groups alone; the other kinds leave it empty, and group_rows then skips the tag
  // lookup.
  std::optional<std::uint32_t> tag;
  // What its smart collections select, as rows of the generation their
  // rules ran on (their keys are in `keys` when they were taken by keys).
  RowSet smart_rows = {};
};

// get_stats_command checks a kind against this list before it calls groups_of, whose last branch
// takes whatever is left as "tag". A new kind therefore needs an entry here, a branch there and a
// place in the badArgs text.
constexpr const char* kGroupKinds[] = {"library", "libfolder", "collection", "colfolder", "library-set", "tag"};

bool is_group_kind(const std::string& kind) {
  return std::find(std::begin(kGroupKinds), std::end(kGroupKinds), kind) != std::end(kGroupKinds);
}

// Serves plain collections only; the members of smart ones come from smart_members_of.
Result<SoundKeys, CmdError> list_members(dbns::Db& db, std::int32_t list_id) {
  return read_core_keys(db, "SELECT library_id, file_id FROM list_items WHERE list_id = ?1", list_id);
}

Result<std::vector<std::int64_t>, CmdError> set_members(dbns::Db& db, std::int32_t set_id) {
  return read_core_ids(db, "SELECT library_id FROM library_set_members WHERE set_id = ?1", set_id);
}

// {"a", "b"} gives "a/b". The separator depends on the text so far being non-empty, so an empty
// first part leaves no leading slash.
std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& p : path) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Ids come from the database as 64 bits. One outside the 32-bit range is dropped, since a bare
// cast would turn 4294967297 into library 1 and count the wrong sounds.
void add_libraries(Group& g, const std::vector<std::int64_t>& ids) {
  for (auto id : ids)
    if (id >= 0 && id <= std::int64_t{search_index::kU32Max}) g.libraries.push_back(static_cast<std::uint32_t>(id));
}

// `smart_read` keeps what the smart collections' rules selected, so that the
// evaluation can tell whether their rows are of the index it reads.
Result<std::vector<Group>, CmdError> groups_of(const QueryServices& services, const std::string& kind,
                                               std::vector<std::string>& warnings, bool by_keys, SmartMembers& smart_read) {
  dbns::Db& db = *services.db;
  std::vector<Group> out;
  if (kind == "library") {
    auto items = library_lookup(db);
    ORVANE_TRY(items);
    for (const auto& i : *items) {
      Group g{"library:#" + std::to_string(i.id), i.name, {}, {}, std::nullopt};
      add_libraries(g, {i.id});
      out.push_back(std::move(g));
    }
  } else if (kind == "libfolder") {
    auto items = library_folder_lookup(db);
    ORVANE_TRY(items);
    for (const auto& i : *items) {
      // The lookup can succeed without a value; the group then gets no libraries, so it has no
      // rows and is left out of the reply.
      auto ids = domain::search::organizing_folder_scope_ids(db, static_cast<std::uint32_t>(i.id));
      if (!ids) return unexpected(CmdError::make("internal", "internal error: " + ids.error().display()));
      Group g{"libfolder:#" + std::to_string(i.id), joined(i.path), ids->value_or(std::vector<std::uint32_t>{}), {},
              std::nullopt};
      out.push_back(std::move(g));
    }
  } else if (kind == "library-set") {
    auto items = library_set_lookup(db);
    ORVANE_TRY(items);
    for (const auto& i : *items) {
      auto ids = set_members(db, i.id);
      ORVANE_TRY(ids);
      Group g{"library-set:#" + std::to_string(i.id), i.name, {}, {}, std::nullopt};
      add_libraries(g, *ids);
      out.push_back(std::move(g));
    }
  } else if (kind == "collection" || kind == "colfolder") {
    // Needed for both kinds: a folder's sounds are those of the collections beneath it, so the
    // folder case also walks this list.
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
    // Gathered up front so that one call serves them all, however many folders a smart collection
    // lies under.
    for (const auto& c : *collections)
      if (c.smart) smart_uuids.push_back(c.uuid);
    auto smart = smart_members_of(services, smart_uuids, by_keys);
    ORVANE_TRY(smart);
    for (const auto& owner : owners) {
      Group g{kind + ":#" + std::to_string(owner.id), joined(owner.path), {}, {}, std::nullopt};
      for (const auto& c : *collections) {
        // A folder owns each collection whose path is longer than its own and starts with it, at
        // any depth: {A} takes {A, x} and {A, B, y}. The length test must come first, because
        // std::equal reads as many parts of c.path as the folder has.
        const bool mine = kind == "collection" ? c.id == owner.id
                                               : c.path.size() > owner.path.size() &&
                                                     std::equal(owner.path.begin(), owner.path.end(), c.path.begin());
        if (!mine) continue;
        if (c.smart) {
          if (auto members = smart->find(c.uuid); members != smart->end()) {
            // A smart collection comes up once for each folder above it, so the same warning can
            // be raised several times here.
            if (auto warning = smart_selection_warning(c.name, members->second.kind))
              push_unique_text(warnings, std::move(*warning));
            // The form is decided per collection, not by `by_keys`, so one group can end up with
            // both keys and rows; group_rows joins the two.
            if (members->second.by_keys) {
              g.keys.insert(g.keys.end(), members->second.keys.begin(), members->second.keys.end());
            } else {
              g.smart_rows |= members->second.rows;
            }
          }
          // The stored list is not read for a smart collection, even when nothing was found for it
          // above.
          continue;
        }
        auto keys = list_members(db, c.id);
        ORVANE_TRY(keys);
        g.keys.insert(g.keys.end(), keys->begin(), keys->end());
      }
      out.push_back(std::move(g));
    }
    // Moved only after the last lookup, since the loop reads `smart` for each owner. On an early
    // error the caller's object stays as it was.
    smart_read = std::move(*smart);
  } else {
    auto paths = dbns::load_tag_names(db);
    if (!paths) return unexpected(CmdError::make(paths.error().code, paths.error().message));
    std::vector<std::pair<std::uint32_t, std::string>> tags(paths->begin(), paths->end());
    std::sort(tags.begin(), tags.end());  // by id, so that equal names keep id order
    for (auto& [id, path] : tags) out.push_back(Group{"tag:#" + std::to_string(id), std::move(path), {}, {}, id});
    std::stable_sort(out.begin(), out.end(), [](const Group& a, const Group& b) { return a.name < b.name; });
  }
  return out;
}

// The rows of each group in the index the evaluation holds: libraries and
// tags through their row sets, sounds through one walk of the rows for the
// sounds of every group together.
Result<std::vector<RowSet>, CmdError> group_rows(search_index::IndexAccess& access, const std::vector<Group>& groups) {
  auto failed = [](const std::string& text) { return unexpected(CmdError::make("internal", "internal error: " + text)); };
  std::vector<RowSet> out(groups.size());
  // Maps each distinct sound to its position in `keys`. For sounds A, B, A the list is A, B with
  // numbers 0 and 1, so a sound shared by many groups is looked up once. Keys of library 0 get no
  // number.
  std::map<SoundKey, std::size_t> key_numbers;
  std::vector<search_index::FileKey> keys;
  for (const auto& g : groups)
    for (const auto& k : g.keys)
      if (k.library_id != 0 && key_numbers.try_emplace(k, keys.size()).second) keys.push_back({k.library_id, k.file_id});
  // An entry stays empty when the index has no row for that sound; the groups then pass over it.
  std::vector<std::optional<std::uint32_t>> row_of_key(keys.size());
  if (!keys.empty()) {
    auto found = search_index::find_rows_of_sounds(access, keys);
    if (!found) return failed(found.error());
    // Turns the result round, from row to position into position to row, so that each group can go
    // from its keys to rows.
    for (const auto& [row, position] : found->position_of_row) row_of_key[position] = row;
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (!g.libraries.empty()) {
      auto rows = search_index::files_of_libraries(access, g.libraries);
      if (!rows) return failed(rows.error());
      // Plain assignment is enough while the set is still empty; the later sources must be added
      // to it, or they would replace these rows.
      out[i] = std::move(*rows);
    }
    if (g.tag) {
      auto rows = search_index::files_with_tag_deep(access, *g.tag);
      if (!rows) return failed(rows.error());
      out[i] |= *rows;
    }
    std::vector<std::uint32_t> mine;
    for (const auto& k : g.keys)
      if (auto n = key_numbers.find(k); n != key_numbers.end() && row_of_key[n->second]) mine.push_back(*row_of_key[n->second]);
    out[i].addMany(mine.size(), mine.data());
    // These row numbers mean something only in the generation they were selected on, so the caller
    // has to check selections_fit before it calls this function.
    out[i] |= g.smart_rows;
  }
  return out;
}

}  // namespace

// Turns the loosely typed fields of a sound into the typed row. A value of the wrong type or out
// of range is mostly left at the StatsRow default instead of failing the whole row.
StatsRow stats_row_of(const SoundRow& row) {
  const auto& f = row.fields;
  StatsRow s;
  s.key = row.key;
  s.library = f.value("library", std::string());
  for (const auto& t : f.value("tags", SortedJson::array())) s.tags.push_back(t.get<std::string>());
  // The float flag is part of the text, so 32-bit float ("32f") and 32-bit integer ("32") stay
  // apart.
  if (f["bit_depth"].is_number()) s.bit_depth = std::to_string(f["bit_depth"].get<std::int64_t>()) + (f.value("float", false) ? "f" : "");
  if (f["ucs"].is_object() && f["ucs"]["category"].is_string() && !f["ucs"]["category"].get<std::string>().empty())
    s.ucs_category = f["ucs"]["category"].get<std::string>();
  // A negative size becomes 0; cast directly to unsigned it would be an enormous number.
  s.size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, f.value("size_bytes", std::int64_t{0})));
  static const std::set<std::string> kKnown{"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
  // A format outside the known set is not copied, so `format` keeps its default.
  if (f["format"].is_string() && kKnown.count(f["format"].get<std::string>())) s.format = f["format"].get<std::string>();
  // Rounds to the nearest millisecond: 0.0296 s gives 30, where a plain cast would cut it to 29.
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

// Ends the way get_stats_command does without groups: the figures are completed before the tally
// reads them, and sounds not marked as counted are skipped.
Result<SortedJson, CmdError> summarize_search_result(const QueryServices& services, SoundFigures& figures,
                                                     const SoundKeys& keys) {
  ORVANE_TRY(complete_figures(services, keys, figures));
  StatsTally tally(figures);
  for (std::size_t i = 0; i < figures.sounds.size(); ++i)
    if (figures.sounds[i].counted) tally.add(i);
  return tally.summary();
}

Result<void, CmdError> get_stats_command(const QueryEnvironment& env, const CmdRequest& request, QueryReply& reply) {
  // The arguments are parsed before the services are asked for, so a malformed query is reported
  // first.
  auto query = build_sound_query(request.refs, request.flags);
  ORVANE_TRY(query);
  auto group_by = single_flag_value(request.flags, "group-by");
  ORVANE_TRY(group_by);
  auto services = env.services();
  ORVANE_TRY(services);
  // Held from here until the text is built; an early return releases it through the destructor.
  std::optional<SharedGateGuard> gate;
  if (env.gate) gate.emplace(env.gate->fair_gate());
  // The groups are read before the evaluation takes the index (a smart
  // collection runs its rule on the index itself); an error of theirs is
  // told only after the query's own.
  const bool known_kind = !*group_by || is_group_kind(**group_by);
  // Empty means no grouping or an unknown kind. An error is kept inside and returned only once the
  // query itself has succeeded.
  std::optional<Result<std::vector<Group>, CmdError>> groups;
  std::vector<std::string> group_warnings;
  SoundFigures figures;
  std::vector<RowSet> group_sets;
  // The groups' smart rows are of the generation their rules ran on; when
  // the evaluation reads another (a rebuild came between), the groups are
  // read again as sound keys and the evaluation runs once more.
  std::optional<Result<Evaluation, CmdError>> evaluation;
  // At most two rounds: the first takes smart selections as rows, the second as keys.
  for (bool by_keys : {false, true}) {
    // Each round starts from clean state, or the second would repeat the warnings of the first.
    group_warnings.clear();
    SmartMembers group_smart;
    if (*group_by && known_kind) groups = groups_of(*services, **group_by, group_warnings, by_keys, group_smart);
    figures = SoundFigures{};
    group_sets.clear();
    bool stale = false;
    evaluation = evaluate_sound_query(
        *services, *query,
        [&](search_index::IndexAccess& access, const RowSet& rows, const Evaluation&) -> Result<void, CmdError> {
          // Has to come before anything is read, because rows of another generation would point at
          // the wrong sounds.
          if (!selections_fit(group_smart, access.generation())) {
            // Staleness travels through this flag and not as an error, so the evaluation ends
            // normally and the loop can go round again.
            stale = true;
            return {};
          }
          ORVANE_TRY(read_index_figures(access, rows, figures));
          // Groups that failed to load are skipped here, which lets an error of the query come out
          // ahead of theirs.
          if (groups && *groups) {
            auto sets = group_rows(access, **groups);
            ORVANE_TRY(sets);
            group_sets = std::move(*sets);
          }
          return {};
        });
    // An evaluation that fails before the callback runs also leaves the loop here, and its error
    // is returned below.
    if (!stale) break;
  }
  auto& evaluated = *evaluation;
  ORVANE_TRY(evaluated);
  ORVANE_TRY(complete_figures(*services, evaluated->keys, figures));
  StatsTally tally(figures);
  std::vector<std::string> warnings = warnings_with_unmatched(*evaluated);
  for (auto& w : figures.warnings) push_unique_text(warnings, std::move(w));
  for (auto& w : group_warnings) push_unique_text(warnings, std::move(w));
  // Written as text: thousands of groups of nine breakdowns each cost far
  // more as values than as the bytes of the reply.
  std::string groups_text;
  if (*group_by) {
    if (!known_kind)
      return unexpected(CmdError::make("badArgs", "--group-by expects one of library | libfolder | collection | colfolder | "
                                                  "library-set | tag, got: " + **group_by));
    // With a known kind the loop above has always filled `groups`, so only the error inside is
    // left to check.
    ORVANE_TRY(*groups);
    // Each group costs one intersection and its own sounds.
    const RowSet counted = figures.counted_rows();
    groups_text = "[";
    // `group_sets` and `groups` run in parallel: the same index gives a group's rows, name and
    // ref.
    for (std::size_t g = 0; g < group_sets.size(); ++g) {
      if (services->activity) services->activity->store(true);
      const RowSet mine = group_sets[g] & counted;
      // Groups without a counted sound of this query do not appear in the reply.
      if (mine.isEmpty()) continue;
      // One tally serves all groups in turn, so it must be emptied before each.
      tally.clear();
      // `mine` holds counted rows only, so each row here belongs to a sound in `figures`.
      search_index::for_each_row(mine, [&](std::uint32_t row) { tally.add(figures.sound_at_row[row]); });
      // Tests the text and not `g`, since groups before this one may have been skipped; a length
      // of 1 means only "[" is there.
      if (groups_text.size() > 1) groups_text += ',';
      groups_text += "{\"name\":";
      append_json_string(groups_text, (**groups)[g].name);
      groups_text += ",\"ref\":";
      append_json_string(groups_text, (**groups)[g].ref);
      groups_text += ",\"stats\":";
      tally.append_stats(groups_text);
      groups_text += '}';
    }
    groups_text += ']';
  }
  // Still holds the last group's figures. The totals are counted afresh from the sounds, because
  // groups can overlap or miss some, so their sums would be wrong.
  tally.clear();
  for (std::size_t i = 0; i < figures.sounds.size(); ++i)
    if (figures.sounds[i].counted) tally.add(i);
  std::string out;
  // A null pointer means no grouping was asked for; grouping that matched nothing passes "[]"
  // instead.
  tally.append_stats(out, *group_by ? &groups_text : nullptr, &warnings);
  // All reading is done and `out` owns its text, so the gate need not stay held while the reply is
  // sent.
  gate.reset();
  return reply.single_text(std::move(out));
}

}  // namespace orvane::cli::queries
