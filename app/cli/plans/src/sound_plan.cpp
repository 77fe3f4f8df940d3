// Evaluating a sound plan when it starts: each op becomes the step of the
// journalled sound update, with the record it is expected to make.
#include "cli_plans/sound_plan.h"

#include <algorithm>
#include <set>

#include "cli/ready_errors.h"
#include "cli_queries/evaluation.h"
#include "cli_tree/collection_members.h"
#include "cli_tree/left_out_libraries.h"
#include "cli_tree/list_rows.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_verbs/sound_update_run.h"
#include "plan_limits.h"

namespace orvane::cli::plans {
namespace {

namespace mut = domain::mutation;
namespace v = cli_verbs;
using mut::ItemKey;

// Evaluates the ops of a sound plan into the steps to run and the records they are expected to
// make. prepare_sound_plan passes the ops in order through one PlanEvaluation, which treats rating
// and tag ops as the sound update command would, and compares collection ops with the collection's
// members. The evaluation remembers what earlier ops would leave behind, so each op is predicted
// on top of those before it and the order of calls matters. The first op that fails ends the plan
// with an error naming that op.
CmdError bad(std::string message) { return CmdError::make("badArgs", std::move(message)); }

// The members of each collection as the ops before this one leave them.
struct Members {
  // Both fields hold the same keys and must change together: `set` answers whether a sound is a
  // member, `order` gives the size that is held against the cap.
  std::vector<ItemKey> order;
  std::set<ItemKey> set;
};

// Reads the typed fields of one op. For the optional ones an absent field is an empty optional and
// a wrong type is an error, so callers can tell the two apart. It keeps a reference, so the op
// must outlive the reader.
class OpReader {
 public:
  explicit OpReader(const PlanOp& op) : op_(op) {}

  Result<std::string, CmdError> select() const {
    auto it = op_.fields.find("select");
    if (it == op_.fields.end() || !it->is_object())
      return unexpected(bad("\"select\" takes the conditions as a JSON object (the same JSON as --select)")
                            .with_hint("e.g. \"select\": {\"all\":[{\"in\":\"library:Foley\"},{\"q\":\"rain\"}]}"));
    // Back to JSON text, because the flags carry what would be typed after --select.
    return it->dump();
  }
  Result<std::optional<std::string>, CmdError> text(const char* key) const {
    auto it = op_.fields.find(key);
    if (it == op_.fields.end()) return std::optional<std::string>{};
    if (!it->is_string()) return unexpected(bad("\"" + std::string(key) + "\" takes a string"));
    return std::optional<std::string>(it->get<std::string>());
  }
  Result<std::optional<std::uint64_t>, CmdError> number(const char* key) const {
    auto it = op_.fields.find(key);
    if (it == op_.fields.end()) return std::optional<std::uint64_t>{};
    // The type test comes first, so -1, 2.5 and "3" are refused before the value is read.
    // 4294967295 still passes, 4294967296 does not.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 4294967295ULL)
      return unexpected(bad("\"" + std::string(key) + "\" takes a whole number from 0, got " + it->dump()));
    return std::optional<std::uint64_t>(it->get<std::uint64_t>());
  }
  Result<std::vector<std::string>, CmdError> tags() const {
    auto it = op_.fields.find("tags");
    const std::string wrong = "\"tags\" takes an array of strings";
    if (it == op_.fields.end() || !it->is_array()) return unexpected(bad(wrong));
    std::vector<std::string> out;
    // One element of another type refuses the whole list; no tag is skipped silently.
    for (const auto& t : *it) {
      if (!t.is_string()) return unexpected(bad(wrong));
      out.push_back(t.get<std::string>());
    }
    if (out.empty()) return unexpected(bad("\"tags\" needs at least one tag (\"Parent/Child\" or tag:#<id>)"));
    return out;
  }
  // The conditions as update sounds reads them: --select, --sort, --take.
  Result<FlagMap, CmdError> query_flags() const {
    auto conditions = select();
    ORVANE_TRY(conditions);
    FlagMap flags{{"select", {*conditions}}};
    auto sort = text("sort");
    ORVANE_TRY(sort);
    // The inner optional is tested: without "sort" no flag is made at all, which differs from a
    // flag with an empty text. "take" works the same way, and 20 becomes the text "20".
    if (*sort) flags["sort"].push_back(**sort);
    auto take = number("take");
    ORVANE_TRY(take);
    if (*take) flags["take"].push_back(std::to_string(**take));
    return flags;
  }

 private:
  const PlanOp& op_;
};

// What a collection op needs from its select: the chosen sounds, plus the warnings, token
// generations and unread libraries that members_op passes on to the op and the plan.
struct Evaluated {
  queries::SoundKeys keys;
  std::vector<std::string> warnings;
  std::vector<std::uint64_t> generations;
  std::vector<domain::search::UnreadLibrary> left_out;
};

// The sounds of a collection op's select, as update sounds would choose them.
Result<Evaluated, CmdError> evaluate_members_select(const queries::QueryServices& services, const FlagMap& flags) {
  auto query = v::sound_update_query({}, flags);
  ORVANE_TRY(query);
  auto evaluation = queries::evaluate_sound_query(services, query->query);
  ORVANE_TRY(evaluation);
  Evaluated out;
  out.keys = std::move(evaluation->keys);
  // The limit cuts the tail of the evaluated order: with "take" 20, 35 keys become the first 20.
  // The op's matched count is taken after this cut.
  if (query->take.given && out.keys.size() > query->take.take) out.keys.resize(query->take.take);
  out.warnings = std::move(evaluation->warnings);
  // Conditions that matched nothing become warnings and do not fail the op.
  for (auto& text : queries::unmatched_warnings(evaluation->unmatched)) out.warnings.push_back(std::move(text));
  out.left_out = std::move(evaluation->unread_libraries);
  auto generations = v::check_result_tokens(services, query->query);
  ORVANE_TRY(generations);
  out.generations = std::move(*generations);
  return out;
}

// One instance serves one whole plan. It also writes into the plan while evaluating (token
// generations and the collections' starting sizes), so a plan whose evaluation failed is
// incomplete and has to be dropped.
class PlanEvaluation {
 public:
  PlanEvaluation(const queries::QueryServices& services, SoundPlan& plan) : services_(services), plan_(plan) {}

  Result<SoundPlanOp, CmdError> op(const PlanOp& op) {
    SoundPlanOp out;
    out.index = op.number;
    out.name = std::string(op.spec->name);
    // Only these two names work on a collection's members; every other name goes to sounds_op.
    if (out.name == "collection_add_items" || out.name == "collection_remove_items") return members_op(op, std::move(out));
    return sounds_op(op, std::move(out));
  }

 private:
  Result<SoundPlanOp, CmdError> sounds_op(const PlanOp& op, SoundPlanOp out) {
    OpReader read(op);
    auto flags = read.query_flags();
    ORVANE_TRY(flags);
    if (out.name == "rating_set") {
      auto rating = read.number("rating");
      ORVANE_TRY(rating);
      if (**rating > 5)
        return unexpected(bad("\"rating\" takes 0 to 5 (0 = no rating), got: " + std::to_string(**rating)));
      (*flags)["rating"].push_back(std::to_string(**rating));
    } else {
      // Any name but "tag_apply" that gets here becomes a tag removal, so a new kind of sound op
      // needs its own branch above.
      auto tags = read.tags();
      ORVANE_TRY(tags);
      (*flags)[out.name == "tag_apply" ? "add-tag" : "remove-tag"] = std::move(*tags);
    }
    // The change and the query are both read from the same flags, as for a single command, so its
    // checks apply to plan ops too.
    auto change = v::sound_update_flags(*flags);
    ORVANE_TRY(change);
    auto query = v::sound_update_query({}, *flags);
    ORVANE_TRY(query);
    auto prepared = v::resolve_sound_update_targets(services_, v::TargetRequest{query->query, *change, query->take, std::nullopt});
    ORVANE_TRY(prepared);
    // A reference into `prepared`; the moves below empty its lists, so each is taken once.
    v::SoundUpdatePlan& chosen = prepared->plan;
    queries::SoundKeys missing;
    // `sounds_` carries the tags and ratings of the earlier ops into this preview. Without it, a
    // second op adding the same tag would be predicted as a change again.
    auto predicted = v::preview_sound_update(*services_.index, chosen, missing, &sounds_);
    ORVANE_TRY(predicted);
    // One op must give exactly one record, because the report pairs records with ops by position.
    if (predicted->size() != 1) return unexpected(CmdError::make("internal", "plan: the op predicts no change"));
    out.predicted = std::move(predicted->front().record);
    out.step.kind = predicted->front().kind;
    out.step.keys = chosen.keys;
    out.step.tag_ids = out.step.kind == v::SoundOpKind::RemoveTags ? chosen.remove_tag_ids : chosen.add_tag_ids;
    out.step.relatives = chosen.relatives;
    out.step.rating = chosen.rating;
    out.matched = chosen.matched;
    out.warnings = std::move(chosen.warnings);
    for (auto& text : queries::unmatched_warnings(chosen.unmatched)) out.warnings.push_back(std::move(text));
    out.left_out = std::move(chosen.unread_libraries);
    plan_.token_generations.insert(plan_.token_generations.end(), prepared->token_generations.begin(),
                                   prepared->token_generations.end());
    return out;
  }

  Result<SoundPlanOp, CmdError> members_op(const PlanOp& op, SoundPlanOp out) {
    const bool add = out.name == "collection_add_items";
    auto target = read_plan_ref(op, "target");
    ORVANE_TRY(target);
    // A target that refers to another op is refused just like a missing one.
    if (!*target || (*target)->op_ref) return unexpected(bad("needs \"target\""));
    auto node = tree::resolve_tree_ref(*services_.db, (*target)->text);
    ORVANE_TRY(node);
    if (node->kind != tree::RefKind::Collection)
      return unexpected(CmdError::make("wrongKind", "\"target\" takes a collection (collection:\u2026), got a " +
                                                        std::string(tree::kind_word(node->kind)) + " reference"));
    auto lists = tree::load_all_lists(*services_.db, tree::MemberCounts::Skip);
    if (!lists) return unexpected(tree::tree_change_error(lists.error()));
    // Points into `lists`, which has to stay alive until the row's last use below.
    const tree::ListRow* row = tree::find_list_by_id(*lists, node->id);
    if (!row) return unexpected(CmdError::make("notFound", "no collection named " + (*target)->text));
    if (row->kind == "smart")
      return unexpected(CmdError::make("wrongKind", "\"" + row->name + "\" is a smart collection: its sounds come from its conditions")
                            .with_hint("change its conditions in the app, or use a regular collection"));
    if (row->locked) return unexpected(tree::collection_locked_error(row->name));

    auto flags = OpReader(op).query_flags();
    ORVANE_TRY(flags);
    auto chosen = evaluate_members_select(services_, *flags);
    ORVANE_TRY(chosen);
    plan_.token_generations.insert(plan_.token_generations.end(), chosen->generations.begin(), chosen->generations.end());

    // Members as the earlier ops leave them, not as stored: adding to a collection and then
    // removing from it in one plan is judged step by step.
    auto members = members_of(row->id);
    ORVANE_TRY(members);
    std::vector<ItemKey> items;
    if (add) {
      auto keys = tree::member_keys_of(chosen->keys);
      ORVANE_TRY(keys);
      items = tree::distinct_keys(*keys);
    } else {
      // Keys outside these ranges are passed over in a removal, whereas an add fails when
      // member_keys_of does.
      for (const auto& k : chosen->keys)
        if (k.library_id > 0 && k.file_id >= 0 && k.file_id <= 4294967295LL)
          items.emplace_back(static_cast<std::uint32_t>(k.library_id), static_cast<std::uint32_t>(k.file_id));
      // Duplicates must go before the comparison below, which tests against a set that is not
      // updated meanwhile and would list a repeated sound twice.
      items = tree::distinct_keys(items);
    }
    // A removal judges only the members: a library it could not read counts
    // where the collection holds its sounds, which stay.
    for (const auto& library : chosen->left_out)
      if (add || std::any_of((*members)->order.begin(), (*members)->order.end(),
                             [&](const ItemKey& k) { return k.first == library.id; }))
        out.left_out.push_back(library);
    // Only the sounds whose membership really changes. With members A and B and a select of B and
    // C, an add keeps C and a removal keeps B.
    std::vector<mut::CollectionItemSnapshot> changed;
    for (const auto& k : items)
      if (((*members)->set.count(k) > 0) != add) changed.push_back({k.first, k.second, 0, 0});
    // Checked before the members are updated. Only new sounds count: a collection 10 below the cap
    // takes 10 new ones, while 12 are refused as 2 too many.
    if (add && (*members)->order.size() + changed.size() > tree::kCollectionCap)
      return unexpected(
          plan_cap_error(tree::collection_full_error((*members)->order.size() + changed.size() - tree::kCollectionCap)));
    // Carries the predicted change forward, so that a later op on the same collection sees it.
    for (const auto& c : changed) {
      const ItemKey k{c.library_id, c.file_id};
      if (add) {
        (*members)->order.push_back(k);
        (*members)->set.insert(k);
      } else {
        (*members)->set.erase(k);
        std::erase((*members)->order, k);
      }
    }
    out.step.kind = add ? v::SoundOpKind::CollectionAdd : v::SoundOpKind::CollectionRemove;
    out.step.collection_id = row->id;
    out.step.collection_uuid = row->uuid;
    // The step gets all distinct chosen sounds, the prediction only the changing ones. An op whose
    // sounds are all members already thus still counts as having reached something.
    out.step.items = std::move(items);
    out.collection_name = row->name;
    if (add)
      out.predicted = mut::CollectionAdd{row->id, row->uuid, std::move(changed)};
    else
      out.predicted = mut::CollectionRemove{row->id, row->uuid, std::move(changed)};
    out.matched = chosen->keys.size();
    out.warnings = std::move(chosen->warnings);
    return out;
  }

  // Loads a collection's members on first use and afterwards returns the same, updated entry. The
  // pointer stays valid when other collections are added, because std::map does not move its
  // elements.
  Result<Members*, CmdError> members_of(std::uint32_t id) {
    if (auto it = members_.find(id); it != members_.end()) return &it->second;
    auto keys = tree::collection_member_keys(*services_.db, id);
    ORVANE_TRY(keys);
    Members m;
    m.order = std::move(*keys);
    m.set.insert(m.order.begin(), m.order.end());
    // The size before any op of the plan; the report starts from it and replays the changes.
    // Recording it later would count the earlier ops twice.
    plan_.item_counts[id] = m.order.size();
    return &members_.emplace(id, std::move(m)).first->second;
  }

  const queries::QueryServices& services_;
  SoundPlan& plan_;
  std::map<std::uint32_t, Members> members_;
  v::SoundOverlay sounds_;  // tags and ratings as the ops before this one leave them
};

}  // namespace

Result<SoundPlan, CmdError> prepare_sound_plan(const v::ServicesSource& services, const std::vector<PlanOp>& ops, bool dry_run) {
  auto states = services ? services() : Result<queries::QueryServices, CmdError>(
                                            unexpected(app_not_ready_reply()));
  ORVANE_TRY(states);
  // Set before the evaluation starts, which keeps a reference to these services for all ops.
  states->changing = true;
  if (!states->db || !states->index) return unexpected(app_not_ready_reply());
  SoundPlan plan;
  plan.dry_run = dry_run;
  PlanEvaluation evaluation(*states, plan);
  for (const auto& op : ops) {
    auto evaluated = evaluation.op(op);
    if (!evaluated) {
      CmdError e = evaluated.error();
      // An error that already names its op is passed on as it is, so it is not wrapped twice.
      const bool reported = e.details && e.details->is_object() && e.details->contains("op");
      return unexpected(reported ? std::move(e) : wrap_op_error(std::move(e), op.number, op.spec->name));
    }
    // A sum over ops, not distinct sounds: two ops matching the same 30 sounds give 60. The clamp
    // at half the range leaves room for the next addition, so the sum does not wrap.
    plan.sound_count = std::min<std::uint64_t>(plan.sound_count + evaluated->matched, UINT64_MAX / 2);
    plan.ops.push_back(std::move(*evaluated));
  }
  // A plan whose every set lay in libraries it could not read changes nothing.
  const bool reached_any = std::any_of(plan.ops.begin(), plan.ops.end(), [](const SoundPlanOp& op) {
    return !op.step.keys.empty() || !op.step.items.empty();
  });
  // Only an error if libraries were left out as well. A plan that simply matched nothing goes
  // through and reports no changes.
  if (!reached_any) {
    auto left_out = libraries_left_out(plan);
    if (!left_out.empty()) return unexpected(tree::nothing_reached_error(left_out));
  }
  return plan;
}

// An empty result means no op left a library out; callers use that to tell a full outcome from a
// partial one.
std::vector<domain::search::UnreadLibrary> libraries_left_out(const SoundPlan& plan) {
  std::vector<domain::search::UnreadLibrary> out;
  for (const auto& op : plan.ops) tree::add_left_out(out, op.left_out);
  return out;
}

}  // namespace orvane::cli::plans
