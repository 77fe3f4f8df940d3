// The trial of a tree plan on its working copy, and its application.
#include "cli_plans/plan_run.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "cli/ready_errors.h"
#include "cli_queries/evaluation.h"
#include "cli_plans/plan_failure.h"
#include "cli_plans/plan_working_copy.h"
#include "cli_tree/collection_verbs.h"
#include "cli_tree/list_rows.h"
#include "cli_tree/smart_collection.h"
#include "cli_tree/smart_rules.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"
#include "plan_smart_fields.h"
#include "domain_mutation/undo_redo.h"
#include "plan_limits.h"

namespace orvane::cli::plans {
namespace {

namespace mut = domain::mutation;
using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
namespace db = infra::database::db;

// Tries a tree plan on a private copy of the core database, then runs the steps found there on the
// real one. plan_sandbox_run reads all references and selections from the real catalogue before
// the first op. Each op then gets an OpTurn, which builds its tree commands against the copy as
// the ops before it left it, and the steps are written to the copy before the next turn.
// apply_plan joins the kept steps into one journalled change. New nodes are followed by uuid, as
// their ids can differ between the two databases. Scratch changes lie outside Undo, so apply_plan
// orders them around the tree change.
constexpr std::string_view kLog = "orvane::cli";

// A reference as the start of the plan read it.
struct StartRef {
  // When this is set, kind and uuid stay empty: what the op made is known only at the turn of the
  // op that refers to it.
  std::uint32_t op_ref = 0;  // an earlier op's number, else 0
  std::string kind;          // node kind text
  // The node is looked up again by this at the op's turn, so a rename or move by an earlier op
  // does not lose it, and a deletion is noticed.
  std::string uuid;
  std::string label;  // the reference as written
};
using StartRefs = std::map<std::pair<std::uint32_t, std::string>, StartRef>;

// Node kinds and reference prefixes differ for three kinds; the others, such as "tag" or
// "collection", are the same word in both. An organizing_folder with id 7 is written
// "libfolder:#7".
std::string_view prefix_of_kind(std::string_view kind) {
  if (kind == "collection_folder") return "colfolder";
  if (kind == "organizing_folder") return "libfolder";
  if (kind == "library_set") return "library-set";
  return kind;
}

CmdError bad(std::string message) { return CmdError::make("badArgs", std::move(message)); }

// A missing value leaves the key out altogether, so an option that was not given does not turn
// into an empty one.
void put_option(tree::OptionMap& flags, const char* key, const std::optional<std::string>& value) {
  if (value) flags[key].push_back(*value);
}

// wrap_op_error leaves "op" in the details. Testing for it keeps an error that already names its
// op from getting the "op 3 (...)" prefix twice.
bool about_an_op(const CmdError& e) { return e.details && e.details->is_object() && e.details->contains("op"); }

// Resolves names as they are before the plan, so "tag:Rain" in op 2 still means the tag that op 1
// renames. Entries are keyed by op number and field; an array's items get keys such as "sources#0"
// and "sources#1". These numbers have no gaps, since an item is either recorded or ends the
// reading, and later loops stop at the first missing one.
Result<StartRefs, CmdError> read_start_refs(Db& real, const std::vector<PlanOp>& ops) {
  StartRefs refs;
  for (const auto& op : ops)
    for (auto field : {"target", "parent", "source"}) {
      auto read = read_plan_ref(op, field);
      ORVANE_TRY(read);
      if (!*read) continue;
      // The node does not exist yet, so there is nothing to resolve. Only the op's number is kept,
      // with the reference as written for messages.
      if ((*read)->op_ref) {
        refs[{op.number, field}] = StartRef{(*read)->op_ref, "", "", "{\"$ref\": " + std::to_string((*read)->op_ref) + "}"};
        continue;
      }
      auto node = tree::resolve_tree_ref(real, (*read)->text);
      if (!node) return unexpected(wrap_op_error(node.error(), op.number, op.spec->name));
      refs[{op.number, field}] = StartRef{0, std::string(tree::node_kind_of(node->kind)), node->uuid, (*read)->text};
    }
  // The prefix serves the error text only. The kind of node an item resolves to is not checked
  // here.
  const std::pair<const char*, const char*> lists[] = {{"libraries", "library:"}, {"sources", "collection:"}};
  for (const auto& op : ops)
    for (const auto& [key, prefix] : lists) {
      auto list = op.fields.find(key);
      if (list == op.fields.end()) continue;
      const std::string wrong = "\"" + std::string(key) + "\" takes an array of references (" + prefix + "\u2026)";
      if (!list->is_array()) return unexpected(wrap_op_error(bad(wrong), op.number, op.spec->name));
      for (std::size_t i = 0; i < list->size(); ++i) {
        const SortedJson& item = (*list)[i];
        if (item.is_object() && item.contains("$ref") && item["$ref"].is_number_unsigned()) {
          const auto n = item["$ref"].get<std::uint32_t>();
          refs[{op.number, std::string(key) + "#" + std::to_string(i)}] = StartRef{n, "", "", "{\"$ref\": " + std::to_string(n) + "}"};
          continue;
        }
        if (!item.is_string()) return unexpected(wrap_op_error(bad(wrong), op.number, op.spec->name));
        auto node = tree::resolve_tree_ref(real, item.get<std::string>());
        if (!node) return unexpected(wrap_op_error(node.error(), op.number, op.spec->name));
        refs[{op.number, std::string(key) + "#" + std::to_string(i)}] =
            StartRef{0, std::string(tree::node_kind_of(node->kind)), node->uuid, item.get<std::string>()};
      }
    }
  return refs;
}

using Selections = std::map<std::uint32_t, tree::ResolvedConditions>;

// Every "select" of a collection plan, evaluated once against the real
// catalogue before any op runs, so no op sees what an earlier one changed.
Result<Selections, CmdError> read_start_selections(const tree::ConditionsResolver& evaluate, const std::vector<PlanOp>& ops) {
  // Only ops whose "select" gives a query get an entry, keyed by op number. For the others
  // plan_sandbox_run hands the turn a null selection.
  Selections out;
  for (const auto& op : ops) {
    auto select = op.fields.find("select");
    if (select == op.fields.end()) continue;
    const std::string name(op.spec->name);
    auto about = [&](CmdError e) { return about_an_op(e) ? std::move(e) : wrap_op_error(std::move(e), op.number, name); };
    if (!select->is_object() && !select->is_string())
      return unexpected(about(bad("\"select\" takes the conditions as JSON, as --select does")));
    // Brought to the text form that --select has, so the option readers below serve both: an
    // object is dumped back to JSON, a string is taken as the conditions' text itself.
    const std::string text = select->is_string() ? select->get<std::string>() : select->dump();
    tree::OptionMap flags{{"select", {text}}};
    // Options are texts, so a number has to be turned into one: "take": 50 becomes "50". Its bound
    // is the largest unsigned 32-bit value. A field that is missing gives no value, which leaves
    // the option out.
    auto value = [&](const char* key) -> Result<std::optional<std::string>, CmdError> {
      auto it = op.fields.find(key);
      if (it == op.fields.end()) return std::optional<std::string>{};
      if (std::string_view(key) == "take") {
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 4294967295ULL)
          return unexpected(bad("\"take\" takes a whole number from 0, got " + it->dump()));
        return std::optional<std::string>(std::to_string(it->get<std::uint64_t>()));
      }
      if (!it->is_string()) return unexpected(bad("\"" + std::string(key) + "\" takes a text"));
      return std::optional<std::string>(it->get<std::string>());
    };
    std::optional<queries::SoundQuery> query;
    std::optional<std::uint64_t> take;
    // Only these two ops choose an order and a count, which decide which sounds are taken. The
    // other ops with a "select" read the conditions alone.
    if (name == "add_matching" || name == "create_collection") {
      for (const char* key : {"sort", "take"}) {
        auto v = value(key);
        if (!v) return unexpected(about(v.error()));
        if (*v) flags[key].push_back(**v);
      }
      if (name == "create_collection") {
        auto n = value("name");
        if (!n) return unexpected(about(n.error()));
        if (*n) flags["name"].push_back(**n);
        // The same reader is called again at the op's turn. Calling it here as well refuses wrong
        // arguments before a working copy is made.
        auto args = tree::read_create_collection_args({}, flags);
        if (!args) return unexpected(about(args.error()));
        query = std::move(args->query);
        take = args->take;
      } else {
        auto built = queries::build_sound_query({}, flags);
        if (!built) return unexpected(about(built.error()));
        // Asks for the whole match, so that "take" below is what shortens the list and not a page
        // size.
        built->paging.all = true;
        query = std::move(*built);
        auto t = tree::read_take_option(flags);
        if (!t) return unexpected(about(t.error()));
        take = *t;
      }
    } else {
      auto read = tree::read_conditions_option(flags, "select");
      if (!read) return unexpected(about(read.error()));
      query = std::move(*read);
    }
    // Without a query there is nothing to evaluate. This comes before the test of the evaluator,
    // so a plan whose ops need no evaluation is not refused while the index is not ready.
    if (!query) continue;
    if (!evaluate) return unexpected(CmdError::make("notReady", "the search index is not ready yet"));
    // A keep_matching's "select" is a keep: what it matches stays.
    auto matched = evaluate.evaluate(name == "keep_matching" ? "keep" : "select", *query);
    if (!matched) return unexpected(about(matched.error()));
    // Keeps the first sounds in the query's order: of 500 matches with "take" 200, keys 0 to 199
    // stay. A "take" of 0 leaves an empty list, and one larger than the match changes nothing,
    // since resize would otherwise fill up with empty keys.
    if (take && matched->keys.size() > *take) matched->keys.resize(*take);
    out[op.number] = std::move(*matched);
  }
  return out;
}

// The uuids are collected inside with_core and moved out afterwards, so the statement is finished
// with before the working copy is made from the same database.
Result<std::vector<std::string>, CmdError> library_uuids(Db& real) {
  auto uuids = db::with_core(real, [&](Connection& c) -> Result<std::vector<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM libraries ORDER BY id"));
    std::vector<std::string> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
      out.push_back(std::move(uuid));
    }
    return out;
  });
  if (!uuids) return unexpected(tree::tree_change_error(uuids.error()));
  return std::move(*uuids);
}

// One op at its turn, against the working copy.
class OpTurn {
 public:
  // Keeps references and pointers, no copies, so all arguments have to outlive the turn;
  // plan_sandbox_run makes a new one for each op and drops it before the next. A null selection
  // means the op has no evaluated "select", and a null smart context makes the smart ops answer
  // notReady.
  OpTurn(Db& copy, const PlanOp& op, const StartRefs& refs, const std::map<std::uint32_t, tree::CreatedNode>& created,
         const tree::ResolvedConditions* selection = nullptr, const tree::SmartRulesContext* smart = nullptr,
         const tree::ScratchListSource* scratch_list = nullptr, const tree::MemberSorter* sort_members = nullptr)
      : copy_(copy),
        op_(op),
        refs_(refs),
        created_(created),
        selection_(selection),
        smart_(smart),
        scratch_list_(scratch_list),
        sort_members_(sort_members) {}

  // The reference of `field` as "<prefix>:#<id>" of the node now, or none.
  Result<std::optional<std::string>, CmdError> ref_text(const std::string& field) {
    // A field without an entry was not given, or is no reference field; that is no error here.
    // Commands get the id form, which stays exact when names repeat.
    auto it = refs_.find({op_.number, field});
    if (it == refs_.end()) return std::optional<std::string>{};
    std::string kind = it->second.kind, uuid = it->second.uuid;
    if (it->second.op_ref) {
      auto made = created_.find(it->second.op_ref);
      // The input check lets a reference point only at an earlier creating
      // op, and each of those records what it made.
      if (made == created_.end())
        return unexpected(CmdError::make("internal", "op " + std::to_string(it->second.op_ref) + " created nothing"));
      kind = made->second.kind;
      uuid = made->second.uuid;
    }
    // The uuid is turned into the id it has in the copy now. A node found at the start or made by
    // an earlier op that is missing here has been deleted in between, and the error says so with
    // the reference as written. A collection folder with id 12 gives "colfolder:#12".
    auto id = tree::node_id_by_uuid(copy_, kind, uuid);
    ORVANE_TRY(id);
    if (!*id) return unexpected(gone(it->second.label));
    return std::optional<std::string>(std::string(prefix_of_kind(kind)) + ":#" + std::to_string(**id));
  }

  // With `required` set, a good answer holds a value, so callers may dereference it twice without
  // a test. A field of the wrong type is refused whether it is required or not.
  Result<std::optional<std::string>, CmdError> text(const std::string& field, bool required) {
    auto it = op_.fields.find(field);
    if (it == op_.fields.end()) {
      if (required) return unexpected(bad("needs \"" + field + "\""));
      return std::optional<std::string>{};
    }
    if (!it->is_string()) return unexpected(bad("\"" + field + "\" takes a text"));
    return std::optional<std::string>(it->get<std::string>());
  }

  // A missing field reads as false, so leaving out "top" and writing "top": false mean the same.
  Result<bool, CmdError> flag(const std::string& field) {
    auto it = op_.fields.find(field);
    if (it == op_.fields.end()) return false;
    if (!it->is_boolean()) return unexpected(bad("\"" + field + "\" takes true or false"));
    return it->get<bool>();
  }

  // Gives the number as text because the tree commands take their options as texts: 3 becomes "3".
  // Negative numbers and fractions are no unsigned JSON numbers and are refused, as is a value
  // above 32 bits.
  Result<std::optional<std::string>, CmdError> position() {
    auto it = op_.fields.find("position");
    if (it == op_.fields.end()) return std::optional<std::string>{};
    // 0 passes here: the command it stands for says what a position may be.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 4294967295ULL)
      return unexpected(bad("\"position\" takes a whole number from 0, got " + it->dump()));
    return std::optional<std::string>(std::to_string(it->get<std::uint64_t>()));
  }

  // The node kind of `field`'s reference, "" when there is none.
  std::string kind_of(const std::string& field) {
    auto it = refs_.find({op_.number, field});
    if (it == refs_.end()) return "";
    if (!it->second.op_ref) return it->second.kind;
    // An op that recorded nothing gives "" here and no error; ref_text is the one that refuses
    // such a reference.
    auto made = created_.find(it->second.op_ref);
    return made == created_.end() ? "" : made->second.kind;
  }

  // read_start_refs has already refused a "libraries" that is no array and recorded an entry for
  // each item, so the index here meets the same keys. An op without the field gets an empty list.
  Result<std::vector<std::string>, CmdError> library_texts() {
    std::vector<std::string> out;
    auto list = op_.fields.find("libraries");
    if (list == op_.fields.end()) return out;
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto text = ref_text("libraries#" + std::to_string(i));
      ORVANE_TRY(text);
      if (*text) out.push_back(**text);
    }
    return out;
  }

  // A good answer holds at least one change, which plan_sandbox_run relies on when it reads the
  // front one. Only a collection merge gives two.
  Result<std::vector<tree::TreeChange>, CmdError> changes(PlanKind kind, bool dry_run) {
    if (kind == PlanKind::Collections) return collection_changes(dry_run);
    return one_change(change(kind, dry_run));
  }

  // Collections are taken by changes() and sounds are refused before any turn starts, so what is
  // left for the last line is tags.
  Result<tree::TreeChange, CmdError> change(PlanKind kind, bool dry_run) {
    if (kind == PlanKind::Libraries) return library_change(dry_run);
    if (kind == PlanKind::LibrarySets) return library_set_change(dry_run);
    return tag_change(dry_run);
  }

  // Translates the op into the options and references of the single command it stands for, which
  // then does its own checks on the copy. create_folder goes first because it has no target; the
  // other ops share the lookup of "target" below.
  Result<tree::TreeChange, CmdError> library_change(bool dry_run) {
    const std::string name(op_.spec->name);
    tree::OptionMap flags;
    std::vector<std::string> refs;
    auto put = [&](const char* key, const std::optional<std::string>& value) {
      if (value) flags[key].push_back(*value);
    };
    auto wrong = [&](const char* expected) {
      return unexpected(CmdError::make("wrongKind", "\"target\" takes " + std::string(expected) + ", got a " +
                                                        std::string(prefix_of_kind(kind_of("target"))) + " reference"));
    };
    if (name == "create_folder") {
      auto folder_name = text("name", true);
      ORVANE_TRY(folder_name);
      auto parent = ref_text("parent");
      ORVANE_TRY(parent);
      auto top = flag("top");
      ORVANE_TRY(top);
      auto place = position();
      ORVANE_TRY(place);
      put("name", *folder_name);
      put("position", *place);
      put("parent", *parent);
      // Without a parent the folder goes to the top, and the value says which tree, as this
      // command makes collection folders too. When the plan gives both a parent and "top", both
      // are passed on and the command decides.
      if (!*parent || *top) flags["top"].push_back("libraries");
      return tree::create_folder_cmd(copy_, flags, dry_run);
    }
    auto target = ref_text("target");
    ORVANE_TRY(target);
    if (*target) refs.push_back(**target);
    const std::string kind = kind_of("target");
    if (name == "rename" || name == "move") {
      if (kind != "organizing_folder" && kind != "library") return wrong("a library or a library folder");
      if (name == "rename") {
        auto new_name = text("name", true);
        ORVANE_TRY(new_name);
        put("name", *new_name);
      } else {
        auto parent = ref_text("parent");
        ORVANE_TRY(parent);
        auto top = flag("top");
        ORVANE_TRY(top);
        auto place = position();
        ORVANE_TRY(place);
        // The table requires only "target" for a move, so an op that says nothing about where to
        // go gets this far and is refused here.
        if (!*parent && !*top && !*place) return unexpected(bad("nothing to move: give \"parent\", \"top\": true or \"position\""));
        put("parent", *parent);
        put("position", *place);
        if (*top) flags["top"].push_back("libraries");
      }
      return kind == "library" ? tree::update_library_cmd(copy_, refs, flags, dry_run)
                               : tree::update_folder_cmd(copy_, refs, flags, dry_run);
    }
    if (name == "delete_folder") {
      if (kind != "organizing_folder") return wrong("a library folder (libfolder:\u2026)");
      return tree::delete_nodes_cmd(copy_, tree::DeleteTarget::Folder, refs, dry_run);
    }
    if (name == "sort_children") {
      auto by = text("by", false);
      ORVANE_TRY(by);
      if (*by && **by != "name") return unexpected(bad("\"by\" takes name (as the app's Sort by name), got: " + **by));
      auto top = flag("top");
      ORVANE_TRY(top);
      // True when both are given or neither is: with a target and "top" it compares true with
      // true, with neither false with false. Exactly one of the two passes.
      if (*top == !refs.empty()) return unexpected(bad("give either \"target\" (a folder) or \"top\": true"));
      if (!*top && kind != "organizing_folder") return wrong("a library folder (libfolder:\u2026)");
      flags["sort-children"].push_back("name");
      if (*top) {
        flags["top"].push_back("libraries");
        refs.clear();
      }
      return tree::update_folder_cmd(copy_, refs, flags, dry_run);
    }
    if (name == "realtime_updates") {
      if (kind != "library") return wrong("a library (library:\u2026)");
      auto enabled = flag("enabled");
      ORVANE_TRY(enabled);
      // The table requires "enabled", so the false that flag() gives for a missing field cannot
      // turn updates off by accident.
      flags["realtime-updates"].push_back(*enabled ? "on" : "off");
      return tree::update_library_cmd(copy_, refs, flags, dry_run);
    }
    return unexpected(CmdError::make("internal", "no library change for op " + name));
  }

  Result<tree::TreeChange, CmdError> library_set_change(bool dry_run) {
    const std::string name(op_.spec->name);
    tree::OptionMap flags;
    std::vector<std::string> refs;
    // Resolved ahead of the op's name for all set ops. Those without the field, such as rename,
    // get an empty list and go on.
    auto libraries = library_texts();
    ORVANE_TRY(libraries);
    if (name == "create") {
      auto set_name = text("name", true);
      ORVANE_TRY(set_name);
      auto place = position();
      ORVANE_TRY(place);
      flags["name"].push_back(**set_name);
      if (*place) flags["position"].push_back(**place);
      // One entry per library under the same option, in the plan's order, as if --add were
      // repeated.
      for (const auto& l : *libraries) flags["add"].push_back(l);
      return tree::create_library_set_cmd(copy_, flags, dry_run);
    }
    auto target = ref_text("target");
    ORVANE_TRY(target);
    if (*target) refs.push_back(**target);
    if (name == "delete") return tree::delete_library_set_cmd(copy_, refs, dry_run);
    if (name == "rename") {
      auto new_name = text("name", true);
      ORVANE_TRY(new_name);
      flags["name"].push_back(**new_name);
    } else if (name == "add_libraries" || name == "remove_libraries") {
      // The table only asks that "libraries" is there, and an empty array passes that. create has
      // no such test, so a set can be made without libraries.
      if (libraries->empty()) return unexpected(bad("\"libraries\" needs at least one library"));
      for (const auto& l : *libraries) flags[name == "add_libraries" ? "add" : "remove"].push_back(l);
    } else if (name == "move") {
      auto place = position();
      ORVANE_TRY(place);
      if (!*place) return unexpected(bad("needs \"position\""));
      flags["position"].push_back(**place);
    } else {
      return unexpected(CmdError::make("internal", "no library set change for op " + name));
    }
    return tree::update_library_set_cmd(copy_, refs, flags, dry_run);
  }

  // The single tag command the op stands for.
  Result<tree::TreeChange, CmdError> tag_change(bool dry_run) {
    // The reference keeps the temporary string alive to the end of the method.
    const std::string& name = std::string(op_.spec->name);
    tree::OptionMap flags;
    std::vector<std::string> refs;
    auto put = [&](const char* key, const std::optional<std::string>& value) {
      if (value) flags[key].push_back(*value);
    };
    if (name == "create") {
      auto tag_name = text("name", true);
      ORVANE_TRY(tag_name);
      auto parent = ref_text("parent");
      ORVANE_TRY(parent);
      auto place = position();
      ORVANE_TRY(place);
      put("name", *tag_name);
      put("parent", *parent);
      put("position", *place);
      return tree::create_tag_cmd(copy_, flags, dry_run);
    }
    // From here on the ops act on an existing tag. sort_children may come without a target, and
    // refs then stays empty, which its own test below looks at.
    auto target = ref_text("target");
    ORVANE_TRY(target);
    if (*target) refs.push_back(**target);
    if (name == "rename") {
      auto new_name = text("name", true);
      ORVANE_TRY(new_name);
      put("name", *new_name);
      return tree::update_tag_cmd(copy_, refs, flags, dry_run);
    }
    if (name == "move") {
      auto parent = ref_text("parent");
      ORVANE_TRY(parent);
      auto top = flag("top");
      ORVANE_TRY(top);
      auto place = position();
      ORVANE_TRY(place);
      if (!*parent && !*top && !*place) return unexpected(bad("nothing to move: give \"parent\", \"top\": true or \"position\""));
      put("parent", *parent);
      put("position", *place);
      // Tags have one tree, so the value is a plain "true" and not the name of a tree as for
      // folders.
      if (*top) flags["top"].push_back("true");
      return tree::update_tag_cmd(copy_, refs, flags, dry_run);
    }
    if (name == "delete") return tree::delete_nodes_cmd(copy_, tree::DeleteTarget::Tag, refs, dry_run);
    if (name == "sort_children") {
      auto by = text("by", false);
      ORVANE_TRY(by);
      if (*by && **by != "name") return unexpected(bad("\"by\" takes name (as the app's Sort by name), got: " + **by));
      auto top = flag("top");
      ORVANE_TRY(top);
      // Refuses both together and neither, by the same comparison as in library_change.
      if (*top == !refs.empty()) return unexpected(bad("give either \"target\" (a folder) or \"top\": true"));
      flags["sort-children"].push_back("name");
      if (*top) {
        flags["top"].push_back("true");
        // The top level is no tag that could be named in refs, so it has a command of its own.
        return tree::sort_top_tags_cmd(copy_, flags, dry_run);
      }
      return tree::update_tag_cmd(copy_, refs, flags, dry_run);
    }
    return unexpected(CmdError::make("internal", "no tag change for op " + name));
  }

  // The commands a collection plan's op stands for: one, or two for a
  // merge that deletes its sources (the deletion last).
  Result<std::vector<tree::TreeChange>, CmdError> collection_changes(bool dry_run) {
    const std::string name(op_.spec->name);
    // Comes before ref_text("target"), so a scratch target goes to its own commands without being
    // looked up by uuid in the copy.
    if (kind_of("target") == "scratch") return one_change(scratch_change(name, dry_run));
    // Has to run before the op is told apart by name, since a create could name scratch as its
    // parent and a merge as one of its sources.
    ORVANE_TRY(refuse_scratch_elsewhere());
    if (name == "create_folder") return one_change(create_collection_folder_change(dry_run));
    if (name == "create_collection") return one_change(create_collection_change(dry_run));
    const std::string kind = kind_of("target");
    ORVANE_TRY_ASSIGN(const std::optional<std::string> target, ref_text("target"));
    std::vector<std::string> refs;
    if (target) refs.push_back(*target);
    if (name == "rename" || name == "move" || name == "delete")
      return one_change(collection_node_edit(name, kind, refs, dry_run));
    if (name == "sort_children") return one_change(sort_collection_folder_change(kind, refs, dry_run));
    // All ops left work on the sounds or rules of one collection. The kind is tested here and not
    // when the plan is read, because a {"$ref": n} may turn out to be a folder.
    if (kind != "collection") return unexpected(wrong_target(kind, "a collection (collection:\u2026)"));
    if (name == "merge") return merge_changes(target, refs, dry_run);
    return one_change(member_change(name, target, refs, dry_run));
  }

 private:
  // Lets a single command's answer take the list form that a merge needs; an error passes through
  // as it is.
  static Result<std::vector<tree::TreeChange>, CmdError> one_change(Result<tree::TreeChange, CmdError> change) {
    ORVANE_TRY(change);
    std::vector<tree::TreeChange> out;
    out.push_back(std::move(*change));
    return out;
  }

  // update collection scratch: with --sort-items or --remove, the Scratch
  // list's only two ops in a plan.
  Result<tree::TreeChange, CmdError> scratch_change(const std::string& name, bool dry_run) {
    if (name != "sort_items" && name != "remove_matching") return unexpected(scratch_rule("target"));
    // Declared ahead of the reference so that, without a list source, the reference has an empty
    // one to bind to that lives until the command returns.
    const tree::ScratchListSource none;
    const tree::ScratchListSource& list = scratch_list_ ? *scratch_list_ : none;
    tree::OptionMap flags;
    if (name == "sort_items") {
      ORVANE_TRY(put_sort_items(flags));
      return tree::update_scratch_cmd(copy_, flags, list, prepared({}), dry_run);
    }
    if (!selection_) return unexpected(bad("needs \"select\""));
    // The "{}" only switches the option on. The sounds come from prepared(), which answers
    // "remove" with the selection made at the start and does not look at the query.
    flags["remove"].push_back("{}");
    return tree::update_scratch_cmd(copy_, flags, list, prepared({{"remove", selection_}}), dry_run);
  }

  // Scratch stays out of collection plans but as the target of its own ops.
  Result<void, CmdError> refuse_scratch_elsewhere() {
    // Looks at each place but the target where a reference can stand. The loop over the sources
    // ends at the first number without an entry, which is the end of the array.
    if (kind_of("source") == "scratch") return unexpected(scratch_rule("source"));
    for (std::size_t i = 0; refs_.count({op_.number, "sources#" + std::to_string(i)}); ++i)
      if (kind_of("sources#" + std::to_string(i)) == "scratch") return unexpected(scratch_rule("sources"));
    if (kind_of("parent") == "scratch") return unexpected(scratch_rule("parent"));
    return {};
  }

  // "by" and "order" as the --sort-items option.
  Result<void, CmdError> put_sort_items(tree::OptionMap& flags) {
    // Joins the two fields into one option value: "by": "name" with "order": "desc" gives
    // "name:desc", and with "asc" or no order just "name". Which keys can be sorted by is left to
    // the command.
    ORVANE_TRY_ASSIGN(const std::optional<std::string> by, text("by", true));
    ORVANE_TRY_ASSIGN(const std::optional<std::string> order, text("order", false));
    if (order && *order != "asc" && *order != "desc") return unexpected(bad("\"order\" takes asc or desc, got: " + *order));
    flags["sort-items"].push_back(order && *order == "desc" ? *by + ":desc" : *by);
    return {};
  }

  Result<tree::TreeChange, CmdError> create_collection_folder_change(bool dry_run) {
    ORVANE_TRY_ASSIGN(const std::optional<std::string> parent, ref_text("parent"));
    ORVANE_TRY_ASSIGN(const bool top, flag("top"));
    ORVANE_TRY_ASSIGN(const std::optional<std::string> folder_name, text("name", true));
    ORVANE_TRY_ASSIGN(const std::optional<std::string> place, position());
    tree::OptionMap flags;
    put_option(flags, "name", folder_name);
    put_option(flags, "position", place);
    put_option(flags, "parent", parent);
    // A folder without a parent goes to the top of the collections; this value is what keeps it
    // out of the library tree, which the same command serves.
    if (!parent || top) flags["top"].push_back("collections");
    return tree::create_folder_cmd(copy_, flags, dry_run);
  }

  Result<tree::TreeChange, CmdError> create_collection_change(bool dry_run) {
    ORVANE_TRY_ASSIGN(const std::optional<std::string> parent, ref_text("parent"));
    ORVANE_TRY_ASSIGN(const std::optional<std::string> collection_name, text("name", true));
    ORVANE_TRY_ASSIGN(const std::optional<std::string> place, position());
    ORVANE_TRY_ASSIGN(const bool top, flag("top"));
    tree::OptionMap flags;
    put_option(flags, "name", collection_name);
    put_option(flags, "parent", parent);
    put_option(flags, "position", place);
    if (top) flags["top"].push_back("true");
    // A smart collection keeps rules and no chosen sounds, so it leaves before the handling of the
    // selection below.
    if (op_.fields.contains("smart")) return create_smart_collection_change(flags, dry_run);
    if (op_.fields.contains("q_fields"))
      return unexpected(bad("\"q_fields\" goes with \"smart\" (a smart collection's search fields)"));
    ORVANE_TRY_ASSIGN(auto args, tree::read_create_collection_args({}, flags));
    // The sounds were chosen when the plan started; "take" was applied then.
    if (selection_) args.query = queries::SoundQuery{};
    // Cleared so that the command does not cut the prepared list again.
    args.take.reset();
    // With no "select" in the op the list is null, and prepared() would answer a question for it
    // with an error, not with an empty match.
    return tree::build_create_collection_change(copy_, args, prepared({{"select", selection_}}), dry_run);
  }

  Result<tree::TreeChange, CmdError> create_smart_collection_change(tree::OptionMap& flags, bool dry_run) {
    if (op_.fields.contains("select") || op_.fields.contains("take"))
      return unexpected(bad("\"smart\" keeps its own conditions; leave out \"select\" and \"take\""));
    ORVANE_TRY(put_smart_fields(op_, flags, true));
    ORVANE_TRY_ASSIGN(const std::optional<std::string> order, text("sort", false));
    put_option(flags, "sort", order);
    // Tested after the fields are read, so a mistake in the op is told even while the index is not
    // ready.
    if (!smart_) return unexpected(CmdError::make("notReady", "the search index is not ready yet"));
    return tree::create_smart_collection_cmd(copy_, {}, flags, *smart_, dry_run);
  }

  // rename, move or delete of a collection or a collection folder.
  Result<tree::TreeChange, CmdError> collection_node_edit(const std::string& name, const std::string& kind,
                                                          const std::vector<std::string>& refs, bool dry_run) {
    // "target" may name any kind of node that a reference can, so the kind is settled before an
    // option is set. Below this line it is one of two.
    if (kind != "collection_folder" && kind != "collection")
      return unexpected(wrong_target(kind, "a collection or a collection folder"));
    if (name == "delete")
      return tree::delete_nodes_cmd(copy_, kind == "collection" ? tree::DeleteTarget::Collection : tree::DeleteTarget::Folder,
                                    refs, dry_run);
    tree::OptionMap flags;
    if (name == "rename") {
      ORVANE_TRY_ASSIGN(const std::optional<std::string> new_name, text("name", true));
      put_option(flags, "name", new_name);
    } else {
      ORVANE_TRY_ASSIGN(const std::optional<std::string> parent, ref_text("parent"));
      ORVANE_TRY_ASSIGN(const bool top, flag("top"));
      ORVANE_TRY_ASSIGN(const std::optional<std::string> place, position());
      if (!parent && !top && !place) return unexpected(bad("nothing to move: give \"parent\", \"top\": true or \"position\""));
      put_option(flags, "parent", parent);
      put_option(flags, "position", place);
      // A collection's command takes "true", while the folder command also serves libraries and
      // has to be told which tree is meant.
      if (top) flags["top"].push_back(kind == "collection" ? "true" : "collections");
    }
    if (kind == "collection_folder") return tree::update_folder_cmd(copy_, refs, flags, dry_run);
    return tree::update_collection_cmd(copy_, refs, flags, prepared({}), dry_run);
  }

  // Sort by name the children of a collection folder, or the top of the
  // collections.
  Result<tree::TreeChange, CmdError> sort_collection_folder_change(const std::string& kind, std::vector<std::string> refs,
                                                                   bool dry_run) {
    ORVANE_TRY_ASSIGN(const std::optional<std::string> by, text("by", false));
    if (by && *by != "name") return unexpected(bad("\"by\" takes name (as the app's Sort by name), got: " + *by));
    ORVANE_TRY_ASSIGN(const bool top, flag("top"));
    // Both together and neither are refused, by the same comparison as in library_change.
    if (top == !refs.empty()) return unexpected(bad("give either \"target\" (a folder) or \"top\": true"));
    if (!top && kind != "collection_folder") return unexpected(wrong_target(kind, "a collection folder (colfolder:\u2026)"));
    tree::OptionMap flags;
    flags["sort-children"].push_back("name");
    if (top) {
      flags["top"].push_back("collections");
      refs.clear();
    }
    return tree::update_folder_cmd(copy_, refs, flags, dry_run);
  }

  // The ops that change one collection's sounds or its rules.
  Result<tree::TreeChange, CmdError> member_change(const std::string& name, const std::optional<std::string>& target,
                                                   const std::vector<std::string>& refs, bool dry_run) {
    tree::OptionMap flags;
    if (name == "remove_matching" || name == "keep_matching" || name == "add_matching") {
      if (!selection_) return unexpected(bad("needs \"select\""));
      // The same word is the option's name and the key under which prepared() finds the list. The
      // two have to agree, or the command's question would end in an internal error.
      const std::string option = name == "remove_matching" ? "remove" : name == "keep_matching" ? "keep" : "add";
      flags[option].push_back("{}");
      return limited(tree::update_collection_cmd(copy_, refs, flags, prepared({{option, selection_}}), dry_run));
    }
    if (name == "sort_items") {
      // prepared({}) holds no list here, but it carries the member sorter that a sort may need.
      ORVANE_TRY(put_sort_items(flags));
      return tree::update_collection_cmd(copy_, refs, flags, prepared({}), dry_run);
    }
    if (name == "transfer") return transfer_change(target, refs, dry_run);
    if (name == "smart_update") {
      ORVANE_TRY(put_smart_fields(op_, flags, true));
      // A null context is refused before the command gets it, as without it the new rules could
      // not be evaluated.
      if (!smart_) return unexpected(CmdError::make("notReady", "the search index is not ready yet"));
      return tree::update_collection_cmd(copy_, refs, flags, prepared({}), dry_run, smart_);
    }
    return unexpected(CmdError::make("internal", "no tree change for op " + name));
  }

  // Adds to the target the source's sounds as they are now, or those of
  // them that "select" chose.
  Result<tree::TreeChange, CmdError> transfer_change(const std::optional<std::string>& target,
                                                     const std::vector<std::string>& refs, bool dry_run) {
    ORVANE_TRY_ASSIGN(const std::optional<std::string> source, ref_text("source"));
    // Both texts have the "collection:#<id>" form by now, so one collection written in two ways,
    // by name and by id, still compares equal. "source" is a required field, so it holds a value
    // when dereferenced below.
    if (source == target) return unexpected(bad("\"source\" and \"target\" are the same collection"));
    // Read from the copy, so sounds that an earlier op added to the source or removed from it
    // count. The "select", in contrast, was settled at the start.
    ORVANE_TRY_ASSIGN(queries::SoundKeys sounds, source_sounds("source", *source));
    // A list of the op's own, because the result is neither the selection nor the source but what
    // they share. It has to live until the command below returns, since prepared() keeps a pointer
    // to it.
    tree::ResolvedConditions copied;
    if (sounds.empty()) copied.warnings.push_back(empty_source("source"));
    if (op_.fields.contains("select")) {
      if (!selection_) return unexpected(bad("needs \"select\""));
      // The source's sounds of a library the select could not read are not
      // judged, so not copied: that library counts as one it could not reach.
      for (const auto& library : selection_->left_out)
        if (std::any_of(sounds.begin(), sounds.end(),
                        [&](const queries::SoundKey& k) { return static_cast<std::uint32_t>(k.library_id) == library.id; }))
          copied.left_out.push_back(library);
      // The sounds outside the selection are taken out only after the loop over unread libraries:
      // it looks for such a library's sounds in the source, and they would be gone by then. The
      // source's order stays: a source of a, b, c with a selection of c, a gives a, c. The set is
      // there for the lookup only.
      std::set<queries::SoundKey> chosen(selection_->keys.begin(), selection_->keys.end());
      std::erase_if(sounds, [&](const queries::SoundKey& k) { return !chosen.count(k); });
    }
    copied.keys = std::move(sounds);
    // What its "select" met is said as every other op says it.
    if (op_.fields.contains("select")) {
      copied.warnings.insert(copied.warnings.end(), selection_->warnings.begin(), selection_->warnings.end());
      copied.unmatched = selection_->unmatched;
    }
    tree::OptionMap flags;
    flags["add"].push_back("{}");
    return limited(tree::update_collection_cmd(copy_, refs, flags, prepared({{"add", &copied}}), dry_run));
  }

  // Adds the sources' sounds to the target, then deletes the sources when
  // asked.
  Result<std::vector<tree::TreeChange>, CmdError> merge_changes(const std::optional<std::string>& target,
                                                                const std::vector<std::string>& refs, bool dry_run) {
    // Collected in the id form, both to find a source named twice in different spellings and to
    // hand the list to the deletion.
    std::vector<std::string> sources;
    tree::ResolvedConditions copied;
    for (std::size_t i = 0; refs_.count({op_.number, "sources#" + std::to_string(i)}); ++i) {
      const std::string field = "sources#" + std::to_string(i);
      ORVANE_TRY_ASSIGN(const std::optional<std::string> source, ref_text(field));
      if (source == target) return unexpected(bad("\"sources\" includes the \"target\" collection"));
      if (std::find(sources.begin(), sources.end(), *source) != sources.end())
        return unexpected(bad("\"sources\" names " + *source + " twice"));
      // The sounds of each source as the earlier ops left them, in the order of the sources. A
      // sound held by two sources is in the list twice; nothing is filtered here.
      ORVANE_TRY_ASSIGN(const queries::SoundKeys sounds, source_sounds(field, *source));
      if (sounds.empty()) copied.warnings.push_back(empty_source(field));
      copied.keys.insert(copied.keys.end(), sounds.begin(), sounds.end());
      sources.push_back(*source);
    }
    // "sources": [] passes the table's check for required fields, and a missing entry for
    // "sources#0" ends the loop at once, so the empty case is caught here.
    if (sources.empty()) return unexpected(bad("\"sources\" needs at least one collection"));
    ORVANE_TRY_ASSIGN(const bool delete_sources, flag("delete_sources"));
    tree::OptionMap flags;
    flags["add"].push_back("{}");
    ORVANE_TRY_ASSIGN(std::vector<tree::TreeChange> out,
                      one_change(limited(tree::update_collection_cmd(copy_, refs, flags, prepared({{"add", &copied}}), dry_run))));
    if (delete_sources) {
      // Built from the same state of the copy as the adding, since neither has run yet; the steps
      // are run afterwards in the order of the list. It stands second also because the report
      // takes its entry from the first change, which is the one that counts the added sounds.
      ORVANE_TRY_ASSIGN(tree::TreeChange deletion, tree::delete_nodes_cmd(copy_, tree::DeleteTarget::Collection, sources, dry_run));
      out.push_back(std::move(deletion));
    }
    return out;
  }

  static CmdError wrong_target(std::string_view kind, const char* expected) {
    return CmdError::make("wrongKind", "\"target\" takes " + std::string(expected) + ", got a " + std::string(prefix_of_kind(kind)) +
                                           " reference");
  }

  static CmdError scratch_rule(const std::string& key) {
    return bad("\"" + key + "\": scratch: takes only sort_items and remove_matching in a plan "
               "(as update collection scratch: --sort-items / --remove)");
  }

  // In a plan an add that the cap would cut short is the op's error, so
  // nothing after it (a merge's deletion of its sources above all) runs on
  // sounds that were not all added.
  static Result<tree::TreeChange, CmdError> limited(Result<tree::TreeChange, CmdError> change) {
    // A partial result means that some sounds did not fit. A single command may stop there and
    // report it, but here it becomes an error, which ends the plan in its trial.
    if (change && change->partial) return unexpected(plan_cap_error(*change->partial));
    return change;
  }

  // A resolver that answers each key from what the plan read at its start;
  // a sort by a key reads the live index at the op's turn.
  tree::ConditionsResolver prepared(std::map<std::string, const tree::ResolvedConditions*> lists) const {
    // The map is moved into the resolver, but the conditions it points to are not copied: the
    // caller's local list or the plan's selection has to live until the command returns. The
    // answer is a copy, so a list can be asked for more than once.
    return {[lists = std::move(lists)](std::string_view key, const queries::SoundQuery&) -> Result<tree::ResolvedConditions, CmdError> {
              auto it = lists.find(std::string(key));
              // A key that is missing and one with a null list are treated alike. An empty
              // selection is something else: it is a list without keys and a good answer.
              if (it == lists.end() || !it->second)
                return unexpected(CmdError::make("internal", "the plan has no conditions for --" + std::string(key)));
              return *it->second;
            },
            true, sort_members_ ? *sort_members_ : tree::MemberSorter{}};
  }

  // A source collection's sounds as they are at this op's turn, in order.
  Result<queries::SoundKeys, CmdError> source_sounds(const std::string& field, const std::string& reference) {
    // Folders, tags and libraries resolve as references too, so the kind is tested before the node
    // is read.
    if (kind_of(field) != "collection")
      return unexpected(CmdError::make("wrongKind", "\"source\" takes a collection (collection:\u2026), got a " +
                                                        std::string(prefix_of_kind(kind_of(field))) + " reference"));
    auto node = tree::resolve_tree_ref(copy_, reference);
    if (!node) return unexpected(CmdError::make("notFound", "no collection " + reference));
    if (node->smart) {
      // Its rules as they stand at this op's turn, evaluated on the index now.
      if (!smart_) return unexpected(CmdError::make("notReady", "the search index is not ready yet"));
      auto lists = tree::load_all_lists(copy_, tree::MemberCounts::Skip);
      if (!lists) return unexpected(tree::tree_change_error(lists.error()));
      // The node found above says only that the collection is smart; its rule text and its name
      // are read from the list row.
      const auto* row = tree::find_list_by_id(*lists, node->id);
      if (!row) return unexpected(CmdError::make("notFound", "no collection " + reference));
      auto selected = tree::smart_rule_sound_keys(copy_, *smart_->index, row->query.value_or(""), smart_->now_seconds);
      if (!selected) {
        // The cause goes to the log, and the reply names only the collection and points there.
        logging::warn(kLog, "CLI: 計画のコピー元のスマコレを評価できません error={}", selected.error());
        return unexpected(CmdError::make("internal", "the rules of " + reference + " could not be evaluated")
                              .with_hint("see the app's log for the reason"));
      }
      // One whose rule cannot be read or names something gone is no source.
      if (auto refused = queries::smart_change_refusal(row->name, selected->kind)) return unexpected(std::move(*refused));
      return std::move(selected->keys);
    }
    // A regular collection's members are read from the copy. They come as pairs of library and
    // file and are turned into the key type that selections use, so the two can be compared.
    auto members = tree::collection_member_keys(copy_, node->id);
    ORVANE_TRY(members);
    queries::SoundKeys out;
    for (const auto& [library, file] : *members) out.push_back({static_cast<std::int32_t>(library), file});
    return out;
  }

  // A source that holds no sound, as the op wrote it: said, as every
  // reference to something empty is.
  std::string empty_source(const std::string& field) const {
    const auto hash = field.find('#');
    // Finds the value as the plan wrote it: "source" is read directly, while "sources#2" is split
    // at the mark and means item 2 of the array "sources". An item that is a {"$ref": n} is shown
    // as JSON.
    const auto& value = hash == std::string::npos ? op_.fields.at(field) : op_.fields.at(field.substr(0, hash)).at(std::stoul(field.substr(hash + 1)));
    return queries::holds_no_sound_warning(value.is_string() ? value.get<std::string>() : value.dump());
  }

  CmdError gone(const std::string& label) {
    return CmdError::make("notFound", label + " no longer exists at this point: an earlier op of this plan deleted it");
  }
  Db& copy_;
  const PlanOp& op_;
  const StartRefs& refs_;
  // Holds what the ops before this one made, by op number. plan_sandbox_run adds an op's node only
  // after its turn, so an op does not find itself here.
  const std::map<std::uint32_t, tree::CreatedNode>& created_;
  const tree::ResolvedConditions* selection_ = nullptr;
  const tree::SmartRulesContext* smart_ = nullptr;
  const tree::ScratchListSource* scratch_list_ = nullptr;
  const tree::MemberSorter* sort_members_ = nullptr;
};

// Other ops that name scratch: are not counted here; their turn refuses them.
bool changes_scratch(const PlanOp& op) {
  if (op.spec->name != "remove_matching" && op.spec->name != "sort_items") return false;
  auto target = op.fields.find("target");
  return target != op.fields.end() && target->is_string() && target->get<std::string>() == "scratch:";
}

// The Scratch tab is outside the undo step: a plan changes it at most once.
std::optional<CmdError> check_scratch_once(const std::vector<PlanOp>& ops) {
  // A TreePlan also has room for just one ScratchStep, so a second one would replace the first.
  // The check needs only the ops' text and runs before any database is read.
  bool seen = false;
  for (const auto& op : ops) {
    if (!changes_scratch(op)) continue;
    if (seen)
      return wrap_op_error(bad("a plan can change scratch: only once (scratch: is not part of Undo)"), op.number, op.spec->name);
    seen = true;
  }
  return std::nullopt;
}

// A candidate of a refusal that an earlier op of the plan made lives only in
// the working copy, under an id the catalogue does not have: it is named by
// that op instead.
void name_candidates_by_their_ops(CmdError& e, Db& copy, const std::map<std::uint32_t, tree::CreatedNode>& created) {
  if (!e.details || !e.details->is_object() || !e.details->contains("candidates")) return;
  std::vector<std::uint32_t> makers;
  for (auto& candidate : (*e.details)["candidates"]) {
    if (!candidate.is_object() || !candidate.contains("id") || !candidate["id"].is_number_unsigned()) continue;
    for (const auto& [number, node] : created) {
      // A candidate carries the prefix word, so the node's kind is translated before the
      // comparison: "colfolder" against collection_folder.
      if (candidate.value("kind", std::string()) != prefix_of_kind(node.kind)) continue;
      auto id = tree::node_id_by_uuid(copy, node.kind, node.uuid);
      // A match of kind alone is not enough; the id the node has in the copy must be the
      // candidate's as well. A lookup that fails just leaves the candidate as it is, since the
      // refusal itself is what has to reach the caller.
      if (!id || !*id || **id != candidate["id"].get<std::uint32_t>()) continue;
      candidate.erase("id");
      candidate["op"] = number;
      makers.push_back(number);
      break;
    }
  }
  if (makers.empty()) return;
  std::string ops;
  // With makers 1 and 3 the message ends in "(made by op 1, op 3 of this plan)". An op is named
  // once for each candidate it made.
  for (auto n : makers) ops += (ops.empty() ? "op " : ", op ") + std::to_string(n);
  e.message += " (made by " + ops + " of this plan)";
}

// Sums the counts of the ops and keeps one entry per op. "failed" is empty by construction: an op
// that cannot be done ends the trial, and no report is made.
SortedJson plan_report(const std::vector<PlannedOp>& ops, bool dry_run) {
  std::uint64_t matched = 0, changed = 0, unchanged = 0, detached = 0;
  SortedJson renamed = SortedJson::array();
  SortedJson entries = SortedJson::array();
  for (const auto& op : ops) {
    // An op without changes still gets a null entry, so that entry i belongs to op i; apply_plan
    // fills in ids by that index.
    if (op.steps.empty()) {
      entries.push_back(nullptr);
      continue;
    }
    // Only the first change speaks for the op. For a merge with deletion that is the adding, so
    // the deleted sources do not enter the counts.
    SortedJson entry = op.steps.front().reply;
    if (entry.is_object()) {
      matched += entry.value("matched", std::uint64_t{0});
      changed += entry.value("changed", std::uint64_t{0});
      unchanged += entry.value("unchanged", std::uint64_t{0});
      detached += entry.value("auto_detached", std::uint64_t{0});
      if (entry.contains("renamed") && entry["renamed"].is_array())
        for (const auto& r : entry["renamed"]) renamed.push_back(r);
      // Both are facts about the whole plan and stand once at its top; a single op cannot be
      // undone or tried on its own.
      entry.erase("undo_available");
      entry.erase("dry_run");
      entry["index"] = op.number;
      entry["op"] = op.name;
    }
    entries.push_back(std::move(entry));
  }
  return SortedJson{{"auto_detached", detached}, {"changed", changed},   {"dry_run", dry_run},
                    {"failed", SortedJson::array()}, {"matched", matched}, {"ops", std::move(entries)},
                    {"renamed", std::move(renamed)}, {"unchanged", unchanged}, {"undo_available", false}};
}

}  // namespace

// Everything that can be refused cheaply comes first: the scratch rule, the references, the
// selections. Only then is the copy made, and the ops are run on it one by one. Nothing is written
// to the real catalogue or the Scratch tab here, whether or not it is a dry run; the result
// carries the steps for apply_plan. The first op that fails ends the trial.
Result<TreePlan, CmdError> plan_sandbox_run(const PlanStates& states, PlanKind kind, const std::vector<PlanOp>& ops,
                                            bool dry_run) {
  if (!states.db) return unexpected(app_not_ready_reply());
  if (kind == PlanKind::Sounds)
    return unexpected(CmdError::make("internal", "update sounds --plan is not a tree plan"));
  if (auto twice = check_scratch_once(ops)) return unexpected(std::move(*twice));
  Db& real = *states.db;
  auto refs = read_start_refs(real, ops);
  ORVANE_TRY(refs);
  Selections selections;
  if (kind == PlanKind::Collections) {
    auto read = read_start_selections(states.evaluate, ops);
    ORVANE_TRY(read);
    selections = std::move(*read);
  }

  // A deleted tag's attachments are read in every library: the trial gets a
  // catalogue for each, so it meets the same libraries the apply does.
  std::vector<std::string> libraries;
  // Looking up the libraries is needed only when a tag is deleted; for other plans the list stays
  // empty and the copy gets no library catalogues.
  if (kind == PlanKind::Tags && std::any_of(ops.begin(), ops.end(), [](const PlanOp& op) { return op.spec->deletes; })) {
    auto uuids = library_uuids(real);
    ORVANE_TRY(uuids);
    libraries = std::move(*uuids);
  }
  sweep_dead_plan_copies(states.tmp_root);
  auto copy = PlanWorkingCopy::make(real, states.tmp_root, libraries);
  ORVANE_TRY(copy);

  TreePlan plan;
  plan.kind = kind;
  plan.dry_run = dry_run;
  std::map<std::uint32_t, tree::CreatedNode> created;
  // A history of the trial's own. With the one from `states`, the trial's writes would enter the
  // program's Undo although they exist only in the copy.
  mut::UndoHistory trial_history;
  for (const auto& op : ops) {
    // Null pointers stand for what is missing. The selections and references live to the end of
    // this function, so the turn can point into them.
    auto selection = selections.find(op.number);
    OpTurn turn(copy->db(), op, *refs, created, selection == selections.end() ? nullptr : &selection->second,
                states.smart ? &*states.smart : nullptr, &states.scratch_list, &states.evaluate.sort_members);
    auto changes = turn.changes(kind, dry_run);
    if (!changes) {
      CmdError e = changes.error();
      // Done while the copy is still there, since the ids of nodes made by the plan can be looked
      // up nowhere else.
      name_candidates_by_their_ops(e, copy->db(), created);
      return unexpected(about_an_op(e) ? std::move(e) : wrap_op_error(std::move(e), op.number, op.spec->name));
    }
    for (const auto& change : *changes) {
      // A scratch change has no effect on the copy; it is only noted in the plan and carried out
      // by apply_plan.
      if (change.kind == tree::TreeChange::Kind::ScratchRemoval) plan.scratch = {ScratchStep::Kind::Remove, {}, change.scratch_items};
      if (change.kind != tree::TreeChange::Kind::ScratchReorder) continue;
      if (!states.scratch_list)
        return unexpected(wrap_op_error(CmdError::make("notReady", "the Scratch tab is not available"), op.number, op.spec->name));
      // The order the tab has now is read during the trial and kept in `before`, as it is what
      // apply_plan puts back when the tree change fails after the reorder.
      auto listed = states.scratch_list();
      if (!listed) return unexpected(wrap_op_error(tree::tree_read_error(listed.error().message), op.number, op.spec->name));
      ScratchStep step{ScratchStep::Kind::Reorder, {}, change.scratch_items};
      for (const auto& item : *listed) step.before.push_back(item.id);
      plan.scratch = std::move(step);
    }
    // The actions are made from the steps for the copy, while the steps themselves stay in the
    // changes. apply_plan uses them again on the real database.
    std::vector<mut::TreeStep> steps;
    for (const auto& change : *changes)
      for (const auto& step : change.steps)
        for (auto& s : tree::tree_step_actions(step, copy->db())) steps.push_back(std::move(s));
    // An op that changes nothing, such as one that touches only the Scratch tab, may have no
    // steps, and there is then nothing to write.
    if (!steps.empty()) {
      // Writes the op to the copy so that the next op's commands see its effect: a folder made by
      // op 1 can be the parent in op 2. A failure here also shows before the real catalogue is
      // touched.
      auto tried = mut::run_tree_change_journaled(copy->db(), trial_history, std::move(steps), "plan check failed");
      if (!tried) {
        logging::warn(kLog, "CLI: 計画の試し書きに失敗 error={}", tried.error().debug());
        return unexpected(wrap_op_error(
            CmdError::make("internal", "this op could not be applied while checking the plan, so nothing was changed")
                .with_hint("see the app's log for the reason"),
            op.number, op.spec->name));
      }
    }
    // Recorded only after the trial write, when the node exists in the copy and its uuid can be
    // found. It has to come before the next line, which moves the changes away.
    if (changes->front().created_node) created[op.number] = *changes->front().created_node;
    PlannedOp planned{op.number, std::string(op.spec->name), std::move(*changes)};
    plan.ops.push_back(std::move(planned));
  }
  plan.reply = plan_report(plan.ops, dry_run);
  return plan;
}

// The seven characters of "update " are cut off, so a plan of library sets with 2 ops and 5
// changes logs "plan=library-sets ops=2 changed=5". A report without a usable count logs 0.
std::string plan_log_line(PlanKind kind, std::size_t ops, const SortedJson& report) {
  std::string name(plan_command_name(kind));
  if (name.rfind("update ", 0) == 0) name.erase(0, 7);
  const bool counted = report.is_object() && report.contains("changed") && report["changed"].is_number_unsigned();
  return "plan=" + name + " ops=" + std::to_string(ops) +
         " changed=" + std::to_string(counted ? report["changed"].get<std::uint64_t>() : 0);
}

// Flattens the changes of all ops into one, runs it as a single journalled change and completes
// the reply with what only the real run knows. The Scratch tab is changed outside that journal: a
// reorder goes before the tree change and is reversed by hand, a removal goes after it and takes
// the tree change back when it fails.
Result<AppliedPlan, CmdError> apply_plan(const PlanStates& states, TreePlan plan) {
  // Has to be made before the reply is moved out below, as the count of changes is read from it.
  const std::string summary = plan_log_line(plan.kind, plan.ops.size(), plan.reply);
  // An op whose selection could not read a library leaves the plan partial.
  std::optional<CmdError> unreached;
  for (const auto& op : plan.ops)
    for (const auto& step : op.steps)
      if (step.unreached && !unreached) unreached = step.unreached;
  // A dry run leaves before the states are tested, since it needs neither the index nor the
  // history. The first unread library is still reported with it.
  if (plan.dry_run) return AppliedPlan{std::move(plan.reply), summary, false, {}, std::move(unreached)};
  if (!states.db || !states.index || !states.history) return unexpected(app_not_ready_reply());
  const ScratchStep scratch = plan.scratch;
  auto scratch_change = [&](tree::TreeChange::Kind kind, const std::vector<std::uint32_t>& ids) -> Result<void, std::string> {
    if (!states.scratch_change) return unexpected(std::string("the Scratch tab is not available"));
    return states.scratch_change(kind, ids);
  };
  // The Scratch tab's new order first: the tree change can still be rolled
  // back after it, the order put back by hand.
  if (scratch.kind == ScratchStep::Kind::Reorder)
    if (auto done = scratch_change(tree::TreeChange::Kind::ScratchReorder, scratch.ids); !done) {
      logging::warn(kLog, "CLI: 計画のスクラッチの並べ替えに失敗 error={}", done.error());
      return unexpected(CmdError::make("internal", "the Scratch tab could not be reordered, so nothing was changed")
                            .with_hint("see the app's log for the reason"));
    }
  tree::TreeChange all;
  all.summary = summary;
  all.reply = std::move(plan.reply);
  // Grows in step with all.steps, so the index of a failed step is also the index of its op. With
  // one step in op 1 and three in op 2 the labels read 1, 2, 2, 2, and a failure of step 2 (from
  // 0) is told against op 2.
  std::vector<PlanStepLabel> labels;  // the op of each step
  for (auto& op : plan.ops)
    for (auto& step : op.steps)
      for (auto& s : step.steps) {
        all.steps.push_back(std::move(s));
        labels.push_back({op.number, op.name});
      }
  tree::ApplyStates apply{states.db, states.index, states.history};
  // Inside a plan an add that meets the member cap when it runs fails the
  // plan, so a merge never deletes sources whose members were not all added.
  apply.adds_all_or_nothing = true;
  auto applied = tree::run_tree_change_steps(apply, std::move(all));
  if (!applied) {
    std::optional<PlanFailedStep> failed;
    if (applied.error().failed) failed = plan_failed_step(*applied.error().failed);
    // The names of the failed libraries are read from the real database, as the error itself
    // carries only their ids.
    CmdError e = add_plan_failure_details(*states.db, std::move(applied.error().error), failed, labels);
    if (scratch.kind == ScratchStep::Kind::Reorder)
      if (auto back = scratch_change(tree::TreeChange::Kind::ScratchReorder, scratch.before); !back) {
        logging::error(kLog, "CLI: 計画の失敗の後にスクラッチの並びを戻せません error={}", back.error());
        // No longer a plain failure: the tree is as it was, but the tab keeps the new order. The
        // code and the hint are replaced so that the caller learns something has stayed changed.
        e.code = "partial";
        e.message += "; the Scratch tab's order could not be put back";
        e.hint = "check the Scratch tab in the app (see the app's log for the reason)";
      }
    return unexpected(std::move(e));
  }
  // A removal is left to the end because the ScratchStep keeps no earlier state for it. The tree
  // change before it, in contrast, can be taken back through Undo.
  if (scratch.kind == ScratchStep::Kind::Remove)
    if (auto removed = scratch_change(tree::TreeChange::Kind::ScratchRemoval, scratch.ids); !removed) {
      logging::warn(kLog, "CLI: 計画のスクラッチの除去に失敗 (木の変更を戻す) error={}", removed.error());
      // Only when the tree change really wrote something is its undo step the newest one. Undoing
      // without this test would take back an earlier change that has nothing to do with the plan.
      if (applied->changed) {
        mut::UndoRedoContext undo{*states.db, *states.index, *states.history};
        // Uses the program's own undo, so the index and the history follow the database. If that
        // fails as well, part of the plan stays, and the code is "partial", not "internal".
        if (auto undone = mut::undo_redo(undo, mut::UndoDirection::Undo); !undone)
          return unexpected(
              CmdError::make("partial",
                             "the sounds could not be removed from the Scratch tab, and the other changes of the plan could not all be put back")
                  .with_hint("check the collection tree and the Scratch tab in the app (see the app's log for the reason)"));
      }
      return unexpected(CmdError::make("internal",
                                       "the sounds could not be removed from the Scratch tab, so the whole plan was rolled back and "
                                       "nothing was changed")
                            .with_hint("see the app's log for the reason"));
    }
  // The ids of the nodes the plan created, as the real run numbered them,
  // and the sounds a smart op's rules now match, as the single command counts them.
  if (applied->reply.is_object() && applied->reply.contains("ops"))
    for (std::size_t i = 0; i < plan.ops.size(); ++i) {
      const auto& steps = plan.ops[i].steps;
      // Skips the null entries of ops without changes; writing a field into one would turn it into
      // an object.
      if (steps.empty() || !applied->reply["ops"][i].is_object()) continue;
      for (const auto& step : steps)
        if (step.count_smart_after)
          tree::set_smart_files(applied->reply["ops"][i],
                                tree::smart_rules_sound_count(*states.db, *states.index, step.count_smart_after->rule,
                                                              step.count_smart_after->now_seconds));
      if (!steps.front().created_node) continue;
      // The id in the trial's reply was the copy's. The uuid is the same in both databases, so it
      // finds the number the real run gave.
      auto id = tree::node_id_by_uuid(*states.db, steps.front().created_node->kind, steps.front().created_node->uuid);
      if (!id) logging::record(logging::Level::Warn, kLog, "CLI: 計画で作ったものの id を読めません (null で返す)", {{"error", id.error().message}});
      // By now the plan is applied, so an id that cannot be read is no reason to fail: it is
      // logged and given as null.
      applied->reply["ops"][i]["id"] = id && *id ? SortedJson(**id) : SortedJson(nullptr);
    }
  // The tree change does not know about the Scratch tab, so a plan that only sorts the tab has to
  // count as a change on its own.
  const bool changed = applied->changed || scratch.kind != ScratchStep::Kind::None;
  // What fell short in the run itself goes ahead of a library that a selection could not read at
  // the start; only one of the two is reported.
  return AppliedPlan{std::move(applied->reply), std::move(applied->summary), changed, applied->effects,
                     applied->partial ? std::move(applied->partial) : std::move(unreached)};
}

}  // namespace orvane::cli::plans
