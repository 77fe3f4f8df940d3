// The rules of --smart as the stored rule of a smart collection: every rule
// the window's rule editor cannot hold is listed and nothing is saved; the
// ranges and tags are resolved now; the result passes the program's own check.
#include "cli_tree/smart_rules.h"

#include <algorithm>

#include "base/logging.h"
#include "cli/ready_errors.h"
#include "cli_queries/evaluation.h"
#include "cli_queries/tag_refs.h"
#include "cli_queries/tree_names.h"
#include "cli_queries/where_tests.h"
#include "cli_tree/library_set_reads.h"
#include "cli_tree/smart_conditions.h"
#include "database/collections.h"
#include "database/libraries.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/smart_evaluation.h"
#include "domain_search/smart_query.h"
#include "domain_search/smart_rule_bounds.h"
#include "scan/root_lookup.h"
#include "search_index/tag_tree_access.h"
#include "smart_last_search.h"

namespace orvane::cli::tree {
namespace {

using queries::RangeRef;
using queries::SelectExpr;
using Kind = SelectExpr::Kind;
constexpr std::string_view kLog = "orvane::cli";

const std::string kN1 = "the app's rule editor has no exclusion (--not / --not-tag / {\"not\":\u2026})";
const std::string kN2 =
    "a smart collection searches libraries; a collection, collection folder or scratch: cannot be its range (as in "
    "the app's range picker)";
const std::string kN3 =
    "a smart collection has one range, and the ranges in it are joined with OR (as the app's range picker); two "
    "ranges that must both match (AND) cannot be saved";
const std::string kN4 =
    "a smart collection keeps rules, not a list of sounds (sound references, selection:, checked: and result: are "
    "sets of sounds at this moment)";
const std::string kN5 = "a smart collection has one search text; put both words in one {\"q\":\u2026} (space = AND)";
const std::string kN6 = "a smart collection has one tag choice; put the tags in one {\"tags\":[\u2026],\"mode\":\u2026}";
const std::string kN7 =
    "similarity cannot be saved as a rule (as in the app: a similar search cannot be saved as a smart collection)";
const std::string kN8 = "the rules of a smart collection are joined all with AND or all with OR, not both";
const std::string kN9 =
    "OR in a smart collection joins only --where rules (and --untagged); search text, ranges and tags cannot be "
    "inside {\"any\":\u2026}";

// Sorts the parsed conditions into the places a stored rule has: one range, one search text, one
// tag choice and one list of conditions. It does not stop at the first condition that fits nowhere
// but gathers them all, so the user can mend everything in one go. What it holds may be used only
// while problems is empty.
struct RuleCollector {
  // The command's clock in seconds, passed on when --where conditions are converted.
  std::int64_t now = 0;
  SortedJson and_conditions = SortedJson::array();
  SortedJson problems = SortedJson::array();
  // Being set means that an "any" group was seen, even one that left no conditions; this is what
  // tells a second group from the first.
  std::optional<SortedJson> or_conditions;
  std::optional<SelectExpr> tags;  // the tag choice
  std::optional<std::vector<RangeRef>> ranges;
  std::optional<std::string> search_text;

  void refuse(const SelectExpr& node, const std::string& reason) { problems.push_back(problem_json(node, reason)); }
  // A converted leaf carries either a condition or a description of its problem in the same value,
  // and the flag says which list it belongs to.
  void take(const RuleOutcome& outcome, SortedJson& into) { (outcome.problem ? problems : into).push_back(outcome.value); }

  void add_and(const SelectExpr& node) {
    switch (node.kind) {
      case Kind::All: {
        // Tried before the group is taken apart, because members that together form one condition
        // would otherwise be stored as several.
        if (auto merged = merge_where_group(node.children, now)) {
          take(*merged, and_conditions);
          return;
        }
        // An "all" inside an "all" means the same without the inner brackets, so the members are
        // added one by one at this level.
        for (const auto& child : node.children) add_and(child);
        return;
      }
      case Kind::Any: add_or(node); return;
      case Kind::Not: refuse(node, kN1); return;
      case Kind::Refs:
      case Kind::InResult: refuse(node, kN4); return;
      case Kind::In: {
        // Each range of an unsupported kind is refused on its own, wrapped in a node that holds
        // just that range, so the report names it and not the whole list.
        for (const auto& r : node.ranges)
          if (r.kind == RangeRef::Kind::Collection || r.kind == RangeRef::Kind::ColFolder ||
              r.kind == RangeRef::Kind::Scratch) {
            SelectExpr one;
            one.kind = Kind::In;
            one.ranges.push_back(r);
            refuse(one, kN2);
          }
        // The ranges within one "in" are joined with OR. A second "in" would have to hold as well
        // (AND), and the stored scope has no place for that.
        if (ranges) refuse(node, kN3);
        else ranges = node.ranges;
        return;
      }
      case Kind::Query:
        // Two search texts are refused even when they are equal; the first one stays in place.
        if (search_text) refuse(node, kN5);
        else search_text = node.text;
        return;
      case Kind::Tag:
        if (tags) refuse(node, kN6);
        else tags = node;
        return;
      case Kind::NotSimilarTo: refuse(node, kN7); return;
      case Kind::Where:
      case Kind::Untagged:
      case Kind::UntaggedUcs: take(leaf_to_condition(node, now), and_conditions); return;
    }
  }

  // Takes an "any" group. Its members must each become a single condition, since the stored rule
  // has only one flat list with one match mode.
  void add_or(const SelectExpr& node) {
    // A second group would mean (a or b) and (c or d), which one match mode for the whole list
    // cannot express.
    if (or_conditions) {
      refuse(node, kN8);
      return;
    }
    SortedJson list = SortedJson::array();
    for (const auto& member : node.children) {
      switch (member.kind) {
        case Kind::All:
          // An "all" inside an "any" is accepted only if it merges into one condition. Otherwise
          // its members would have to be split, and a group joined with AND would turn into
          // separate alternatives.
          if (auto merged = merge_where_group(member.children, now)) take(*merged, list);
          else refuse(member, kN9);
          break;
        case Kind::Where:
        case Kind::Untagged:
        case Kind::UntaggedUcs: take(leaf_to_condition(member, now), list); break;
        case Kind::Not: refuse(member, kN1); break;
        case Kind::Refs:
        case Kind::InResult: refuse(member, kN4); break;
        case Kind::NotSimilarTo: refuse(member, kN7); break;
        case Kind::Any:
        case Kind::In:
        case Kind::Query:
        case Kind::Tag: refuse(member, kN9); break;
      }
    }
    // Set even if every member was refused, so that a later group is still reported as one too
    // many.
    or_conditions = std::move(list);
  }
};

// Walks the whole tree and stops at the first --where that is not valid. It runs before the
// collector, so a mistyped condition gets its own error and is not listed as one that cannot be
// saved.
Result<void, CmdError> check_where_leaves(const SelectExpr& node, std::int64_t now) {
  if (node.kind == Kind::Where) {
    if (auto checked = queries::check_where_condition(node.where, now); !checked) return unexpected(checked.error());
  }
  for (const auto& child : node.children)
    if (auto checked = check_where_leaves(child, now); !checked) return checked;
  return {};
}

// The cause goes to the log only; the user gets a general message that points there.
CmdError rules_internal_error(const std::string& cause) {
  logging::record(logging::Level::Warn, kLog, "CLI: スマートコレクションの条件の内部の失敗", {{"error", cause}});
  return CmdError::make("internal", "internal error while reading the smart collection rules")
      .with_hint("see the app's log for the reason");
}

CmdError home_gone_error() {
  return CmdError::make("notFound", "home: the home set in the app no longer exists")
      .with_hint("set the home again in the app, or give the libraries with --in library:\u2026");
}

// Ids keep the order in which they first came up, and ranges that overlap, such as a library named
// twice, add an id once.
void push_unique_id(std::vector<std::uint32_t>& ids, std::uint32_t id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// The ranges as ids, one list for each kind; a sound needs to lie in only one of them. If
// every_library is set, the caller ignores the lists.
struct ResolvedScope {
  std::vector<std::uint32_t> libraries, dirs, folders;
  bool every_library = false;
  // For each library set, what was given and the libraries saved in its place, to be told to the
  // user.
  SortedJson fixed = SortedJson::array();
};

// Reads what the ranges need once, on first use.
class ScopeReader {
 public:
  // Keeps a reference, so the context has to outlive the reader.
  explicit ScopeReader(const SmartRulesContext& context) : context_(context) {}

  // Loads the list once and keeps it. The pointer leads into this reader and is valid as long as
  // the reader lives; a failed load is not kept, so the next call tries again.
  Result<const std::vector<infra::database::LibraryListEntry>*, CmdError> libraries() {
    if (!libraries_) {
      auto list = infra::database::load_library_list(*context_.db);
      if (!list) return unexpected(rules_internal_error(list.error().display()));
      libraries_ = std::move(list->entries);
    }
    return &*libraries_;
  }

  Result<bool, CmdError> organizing_folder_exists(std::uint32_t id) {
    auto folders = infra::database::load_organizing_folders(*context_.db);
    if (!folders) return unexpected(rules_internal_error(folders.error().display()));
    return std::any_of(folders->begin(), folders->end(), [&](const auto& f) { return f.id == id; });
  }

  // The folder's directory id in the index, under the index's guard for this lookup alone.
  Result<std::optional<std::uint32_t>, CmdError> dir_id(std::uint32_t library_id, const std::string& relative) {
    // The lease is dropped when the lookup returns, so the index is not held while other ranges
    // are resolved.
    domain::search::LiveIndex live(*context_.index);
    auto lease = live.read_lease();
    if (!lease) return unexpected(rules_internal_error(lease.error()));
    auto dir = live.dir_id_for_path(**lease, library_id, relative);
    if (!dir) return unexpected(rules_internal_error(dir.error()));
    // An empty value means the index has no such folder. The callers turn it into their own "not
    // found" error, apart from the failed reads above.
    return *dir;
  }

 private:
  const SmartRulesContext& context_;
  std::optional<std::vector<infra::database::LibraryListEntry>> libraries_;
};

// Turns the home setting into ids. With no library it is a library folder or everything. With a
// library, a subfolder comes first, then a library folder, then the library itself. If what it
// points at is gone, the command fails and does not fall back to a wider range.
Result<void, CmdError> resolve_home(ScopeReader& reader, const domain::search::HomeScope& home, ResolvedScope& out) {
  auto take_folder = [&](std::uint32_t id) -> Result<void, CmdError> {
    auto exists = reader.organizing_folder_exists(id);
    ORVANE_TRY(exists);
    if (!*exists) return unexpected(home_gone_error());
    push_unique_id(out.folders, id);
    return {};
  };
  if (!home.library_id) {
    if (home.folder_id) return take_folder(*home.folder_id);
    // A home with neither a library nor a folder is the whole app, which is stored by writing no
    // scope at all.
    out.every_library = true;
    return {};
  }
  auto libraries = reader.libraries();
  ORVANE_TRY(libraries);
  auto it = std::find_if((*libraries)->begin(), (*libraries)->end(),
                         [&](const auto& l) { return l.id == *home.library_id; });
  if (home.dir_path && !home.dir_path->empty()) {
    if (it == (*libraries)->end()) return unexpected(home_gone_error());
    // The path is cut down to the part below the library's root; if it does not lie under the root
    // as given, it is taken as relative already.
    const std::string relative = queries::relative_under_root(*home.dir_path, it->root_path).value_or(*home.dir_path);
    auto dir = reader.dir_id(it->id, relative);
    ORVANE_TRY(dir);
    if (!*dir) return unexpected(home_gone_error());
    push_unique_id(out.dirs, **dir);
    return {};
  }
  if (home.folder_id) return take_folder(*home.folder_id);
  if (it == (*libraries)->end()) return unexpected(home_gone_error());
  push_unique_id(out.libraries, it->id);
  return {};
}

// Finds the library a folder path belongs to and then the folder's number in the index. The path
// must be inside a library and the folder must be known to the index, or the result is "not
// found".
Result<void, CmdError> resolve_dir(ScopeReader& reader, const std::string& path, ResolvedScope& out) {
  auto libraries = reader.libraries();
  ORVANE_TRY(libraries);
  const infra::database::LibraryListEntry* owner = nullptr;
  std::string relative;
  for (const auto& l : **libraries) {
    // A library without a root path cannot own a folder, so it is left out of the comparison.
    if (l.root_path.empty()) continue;
    auto inside = queries::relative_under_root(path, l.root_path);
    // Libraries can lie inside one another, and then the longest root wins: with roots /snd and
    // /snd/fx, the path /snd/fx/rain belongs to /snd/fx.
    if (inside && (!owner || l.root_path.size() > owner->root_path.size())) {
      owner = &l;
      relative = *inside;
    }
  }
  if (!owner)
    return unexpected(CmdError::make("notFound", infra::scan::no_library_folder_message(path))
                          .with_hint(infra::scan::kDirScopeHint));
  auto dir = reader.dir_id(owner->id, relative);
  ORVANE_TRY(dir);
  if (!*dir) return unexpected(CmdError::make("notFound", infra::scan::no_library_folder_message(path)));
  push_unique_id(out.dirs, **dir);
  return {};
}

// Resolves the ranges in the order given and stops at the first that fails. One reader serves them
// all, so the library list is loaded at most once for folder and home ranges.
Result<ResolvedScope, CmdError> resolve_ranges(const SmartRulesContext& context, const std::vector<RangeRef>& ranges) {
  ResolvedScope out;
  ScopeReader reader(context);
  for (const auto& range : ranges) {
    switch (range.kind) {
      case RangeRef::Kind::Library: {
        auto items = queries::library_lookup(*context.db);
        ORVANE_TRY(items);
        auto item = queries::resolve_tree_name(*items, range.name, "library");
        ORVANE_TRY(item);
        push_unique_id(out.libraries, static_cast<std::uint32_t>(item->id));
        break;
      }
      case RangeRef::Kind::LibFolder: {
        auto items = queries::library_folder_lookup(*context.db);
        ORVANE_TRY(items);
        auto item = queries::resolve_tree_name(*items, range.name, "libfolder");
        ORVANE_TRY(item);
        push_unique_id(out.folders, static_cast<std::uint32_t>(item->id));
        break;
      }
      // A stored rule has no place for a library set, so the libraries it holds now are saved in
      // its stead. Libraries added to the set later do not enter the rule.
      case RangeRef::Kind::LibrarySet: {
        auto items = queries::library_set_lookup(*context.db);
        ORVANE_TRY(items);
        auto item = queries::resolve_tree_name(*items, range.name, "library-set");
        ORVANE_TRY(item);
        auto sets = load_library_sets(*context.db);
        if (!sets) return unexpected(library_set_error_to_cmd(std::move(sets.error())));
        SortedJson saved_as = SortedJson::array();
        for (const auto& set : *sets) {
          if (set.id != item->id) continue;
          for (auto id : set.library_ids) {
            push_unique_id(out.libraries, static_cast<std::uint32_t>(id));
            // Listed for this set even when another range already added the same library, so the
            // report shows the set in full.
            saved_as.push_back("library:#" + std::to_string(id));
          }
        }
        out.fixed.push_back(SortedJson{{"ref", range_text(range)}, {"saved_as", std::move(saved_as)}});
        break;
      }
      case RangeRef::Kind::Dir:
        if (auto done = resolve_dir(reader, range.path, out); !done) return unexpected(done.error());
        break;
      case RangeRef::Kind::Home:
        if (auto done = resolve_home(reader, context.home, out); !done) return unexpected(done.error());
        break;
      case RangeRef::Kind::Collection:
      case RangeRef::Kind::ColFolder:
      case RangeRef::Kind::Scratch:
        break;  // refused before anything is resolved
    }
  }
  return out;
}

// Gives the tag numbers in the order they were written. The first tag that does not resolve ends
// the lookup with that tag's own error.
Result<std::vector<std::uint32_t>, CmdError> resolve_tag_ids(const SmartRulesContext& context, const SelectExpr& choice) {
  auto access = context.index->read();
  if (!access) return unexpected(rules_internal_error(access.error()));
  auto resolved = search_index::read_tag_tree(
      *access, [&](const search_index::TagIndex& tags) -> Result<std::vector<std::uint32_t>, CmdError> {
        std::vector<std::uint32_t> out;
        // Read as every tag condition is read (a path, tag:<path> or tag:#<id>),
        // so --smart takes what --select takes.
        for (const auto& path : choice.tags) {
          auto id = queries::resolve_tag_ref(tags, path);
          ORVANE_TRY(id);
          out.push_back(*id);
        }
        return out;
      });
  // Two results lie inside each other: the outer one fails when the tag tree cannot be read, the
  // inner one when a tag reference does not resolve. Only the first is an internal error.
  if (!resolved) return unexpected(rules_internal_error(resolved.error()));
  return std::move(*resolved);
}

CmdError not_savable_error(SortedJson problems) {
  // The count is taken now because the list is moved into the details further down.
  const std::size_t n = problems.size();
  std::string message = n == 1 ? "1 condition cannot be saved as a smart collection rule, so nothing was saved"
                               : std::to_string(n) + " conditions cannot be saved as smart collection rules, so nothing was saved";
  CmdError e = CmdError::make("notSavable", std::move(message))
                   .with_hint("a smart collection keeps only what the app's rule editor can hold (see "
                              "details.not_savable); to keep exactly the sounds these conditions match now, create a "
                              "regular collection: orvane create collection --name <name> --select '<conditions>'");
  e.details = SortedJson{{"not_savable", std::move(problems)}};
  return e;
}

// All seven fields are written, each as true or false. Some stored names differ from those of
// --q-fields: producer is artist, name is fileName and dir is folderPath.
SortedJson fields_of_names(const std::vector<std::string>& names) {
  auto on = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  return SortedJson{{"artist", on("producer")},       {"description", on("description")}, {"fileName", on("name")},
                    {"folderPath", on("dir")},        {"genre", on("genre")},             {"title", on("title")},
                    {"ucs", on("ucs")}};
}

SortedJson fields_of_setting(const domain::search::SearchFieldsDto& f) {
  return SortedJson{{"artist", f.artist}, {"description", f.description}, {"fileName", f.file_name},
                    {"folderPath", f.folder_path}, {"genre", f.genre}, {"title", f.title}, {"ucs", f.ucs}};
}

SortedJson ids_json(const std::vector<std::uint32_t>& ids) { return SortedJson(ids); }

}  // namespace

// Times at or before 1970 become 0, so the result is never negative: 5 gives 5000 and -5 gives 0.
std::int64_t now_ms_of(std::int64_t seconds) { return seconds <= 0 ? 0 : seconds * 1000; }

Result<std::string, CmdError> check_built_query(const SmartRulesContext& context, const SortedJson& rule) {
  // This compact text is what gets measured, parsed, validated and returned, unless the folders
  // can be pinned at the end.
  std::string text = dump_compact(rule);
  // The bound of every stored rule, told before anything is planned.
  if (auto too_large = domain::search::smart_rule_too_large(text))
    return unexpected(CmdError::make("badArgs", *too_large));
  auto parsed = domain::search::parse_smart_query(text);
  // Holds the reason from the parser or the validator, whichever refuses first; both end in the
  // same error, with the reason as its hint.
  std::optional<std::string> refused;
  if (!parsed) refused = parsed.error();
  else if (auto valid = domain::search::validate_smart_query(*parsed, now_ms_of(context.now_seconds)); !valid)
    refused = valid.error();
  if (refused) {
    logging::record(logging::Level::Warn, kLog, "CLI: 組んだスマコレの条件が検証を通らない", {{"error", *refused}});
    return unexpected(CmdError::make("badArgs", "these conditions cannot be saved (the app's check refused them)")
                          .with_hint(*refused));
  }
  // Folders are also kept by library and path, which a rebuild of the index
  // does not renumber.
  if (rule.contains("scopeDirIds")) {
    domain::search::LiveIndex live(*context.index);
    domain::search::DbCatalogue catalogue(*context.db);
    auto pinned = domain::search::pin_scope_dirs(text, live, catalogue);
    if (!pinned) return unexpected(rules_internal_error(pinned.error()));
    // Parsing without exceptions, so unreadable text becomes an internal error here. Reading it
    // back also lets the stored text be written through dump_compact like any other rule.
    auto sorted = SortedJson::parse(*pinned, nullptr, false);
    if (sorted.is_discarded()) return unexpected(rules_internal_error("the pinned rule does not parse"));
    // A folder the index cannot place would drop out of the named scope and
    // widen the rule; such a rule keeps its numbered folders only.
    const auto refs = sorted.value("scopeDirRefs", SortedJson::array());
    // The counts must agree: three numbered folders with only two named ones leave text as it was,
    // without the names.
    if (refs.size() == rule["scopeDirIds"].size()) text = dump_compact(sorted);
  }
  return text;
}

// Builds the stored rule in a fixed order: check each --where, sort the conditions, refuse what
// does not fit, resolve ranges and tags, carry over parts of the saved rule, then run the common
// check. Here saved_query is the rule being replaced, and it is empty when there is none.
Result<SmartRulesText, CmdError> smart_query_from_rules(const SmartRulesContext& context, const SmartRulesInput& input,
                                                        const std::vector<std::string>& q_fields,
                                                        const std::optional<std::string>& saved_query) {
  // Ranges and tags are looked up in both the database and the index, so without either of them
  // nothing is started.
  if (!context.db || !context.index) return unexpected(app_not_ready_reply());
  if (input.last_search) return smart_query_from_last_search(context, q_fields, saved_query);
  const SelectExpr& rules = input.rules;
  if (auto checked = check_where_leaves(rules, context.now_seconds); !checked) return unexpected(checked.error());
  RuleCollector collector;
  collector.now = context.now_seconds;
  // The outermost "all" is opened here and its members added singly. An outermost "any" becomes
  // the OR list, and a single condition is treated like an "all" with one member.
  if (rules.kind == Kind::All)
    for (const auto& member : rules.children) collector.add_and(member);
  else if (rules.kind == Kind::Any)
    collector.add_or(rules);
  else
    collector.add_and(rules);
  // One match mode covers the whole condition list, so an "any" group beside a plain --where is
  // refused. A range, tags or search text beside the group is fine, because those are kept under
  // keys of their own.
  if (collector.or_conditions && !collector.and_conditions.empty()) collector.refuse(rules, kN8);
  // Comes before any lookup, so conditions that cannot be saved are reported even if a range or
  // tag name would not resolve either.
  if (!collector.problems.empty()) return unexpected(not_savable_error(std::move(collector.problems)));

  SortedJson rule = SortedJson::object();
  SmartRulesText out;
  if (collector.ranges) {
    auto scope = resolve_ranges(context, *collector.ranges);
    ORVANE_TRY(scope);
    out.fixed = std::move(scope->fixed);
    if (!scope->every_library) {
      // If the ranges came to nothing, as with a library set that has no libraries, an empty
      // libraryIds is written on purpose: it means no library, while leaving the key out would
      // mean all of them.
      if (!scope->libraries.empty() || (scope->dirs.empty() && scope->folders.empty()))
        rule["libraryIds"] = ids_json(scope->libraries);
      if (!scope->dirs.empty()) rule["scopeDirIds"] = ids_json(scope->dirs);
      if (!scope->folders.empty()) rule["scopeFolderIds"] = ids_json(scope->folders);
    }
  }
  if (collector.tags) {
    auto ids = resolve_tag_ids(context, *collector.tags);
    ORVANE_TRY(ids);
    rule["tagIds"] = ids_json(*ids);
    rule["tagMode"] = collector.tags->all_tags ? "AND" : "OR";
  }
  // A saved rule that is not a JSON object is treated as having nothing to carry over; it does not
  // stop the new rule from being built.
  std::optional<SortedJson> saved;
  if (saved_query) {
    auto parsed = SortedJson::parse(*saved_query, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) saved = std::move(parsed);
  }
  // The fields come from --q-fields if given, else from the saved rule, else from the app's
  // setting. A saved rule without searchFields leaves the key out and does not take up today's
  // setting.
  if (!q_fields.empty()) {
    rule["searchFields"] = fields_of_names(q_fields);
  } else if (saved_query) {
    if (saved && saved->contains("searchFields")) rule["searchFields"] = (*saved)["searchFields"];
  } else {
    rule["searchFields"] = fields_of_setting(context.search_fields);
  }
  if (saved) {
    const SortedJson filters = saved->value("formatFilters", SortedJson(nullptr));
    // In an "any" rule the saved format filters are kept whole. In an "all" rule only the residual
    // is kept, the part that rules_from_format_filters could not turn into conditions; the rest
    // gives way to the conditions given now.
    if (saved->value("matchMode", SortedJson(nullptr)) == SortedJson("any")) {
      if (!filters.is_null()) rule["formatFilters"] = filters;
    } else if (auto residual = rules_from_format_filters(filters).residual) {
      rule["formatFilters"] = std::move(*residual);
    }
    // The order is carried over because --smart has no way to set one, and it would otherwise be
    // lost with each change of the conditions.
    if (saved->contains("sort") && !(*saved)["sort"].is_null()) rule["sort"] = (*saved)["sort"];
  }
  rule["version"] = 2;
  // Without a search text the query is "*", the same value read_smart_rules treats as no
  // restriction.
  rule["query"] = collector.search_text.value_or("*");
  rule["matchMode"] = collector.or_conditions ? "any" : "all";
  // The two lists are never both filled here, since that case was refused above, so choosing one
  // loses nothing.
  const SortedJson& conditions = collector.or_conditions ? *collector.or_conditions : collector.and_conditions;
  if (!conditions.empty()) rule["conditions"] = conditions;
  // The finished rule goes through the check last, when the carried-over parts are in it as well.
  auto text = check_built_query(context, rule);
  ORVANE_TRY(text);
  out.query = std::move(*text);
  return out;
}

}  // namespace orvane::cli::tree
