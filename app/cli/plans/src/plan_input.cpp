// Reading and checking a plan document.
#include "cli_plans/plan_input.h"

#include <algorithm>

#include "cli_tree/tree_rules.h"

namespace orvane::cli::plans {
namespace {

// Turns the text given to --plan into a checked list of ops, without touching a database.
// check_plan_flag yields the flag's single value, and read_plan_input parses it and holds each op
// against the row plan_op_table has for it. A second pass then checks the op numbers that
// references point to, through read_plan_ref, which the plan's run calls again to resolve the same
// fields. The first thing wrong ends the reading, with an error that names its op where there is
// one.
const std::string kPlanHint = "give the plan as JSON {\"ops\":[\u2026]}, a file path, or - for standard input";

CmdError bad(std::string message) { return CmdError::make("badArgs", std::move(message)); }

std::string joined(const std::vector<std::string_view>& words, std::string_view separator) {
  std::string out;
  for (auto w : words) out += (out.empty() ? "" : std::string(separator)) + std::string(w);
  return out;
}

}  // namespace

std::string_view plan_command_name(PlanKind kind) {
  switch (kind) {
    case PlanKind::Sounds: return "update sounds";
    case PlanKind::Collections: return "update collections";
    case PlanKind::Tags: return "update tags";
    case PlanKind::Libraries: return "update libraries";
    case PlanKind::LibrarySets: return "update library-sets";
  }
  return "update";
}

// A row holds, in order: the op's name, the fields it may carry, those it must carry, whether it
// creates a node that a later {"$ref": n} can point to, and whether it deletes. A required field
// has to be in the first list too, or it would be refused as unknown. The tables are static
// because each PlanOp keeps a pointer to its row.
const std::vector<PlanOpSpec>& plan_op_table(PlanKind kind) {
  static const std::vector<PlanOpSpec> tags = {
      {"create", {"name", "parent", "position"}, {"name"}, true, false},
      {"rename", {"target", "name"}, {"target", "name"}, false, false},
      {"move", {"target", "parent", "top", "position"}, {"target"}, false, false},
      {"delete", {"target"}, {"target"}, false, true},
      {"sort_children", {"target", "top", "by"}, {}, false, false},
  };
  static const std::vector<PlanOpSpec> libraries = {
      {"rename", {"target", "name"}, {"target", "name"}, false, false},
      {"move", {"target", "parent", "top", "position"}, {"target"}, false, false},
      {"create_folder", {"name", "parent", "top", "position"}, {"name"}, true, false},
      {"delete_folder", {"target"}, {"target"}, false, true},
      {"sort_children", {"target", "top", "by"}, {}, false, false},
      {"realtime_updates", {"target", "enabled"}, {"target", "enabled"}, false, false},
  };
  static const std::vector<PlanOpSpec> library_sets = {
      {"create", {"name", "libraries", "position"}, {"name"}, true, false},
      {"rename", {"target", "name"}, {"target", "name"}, false, false},
      {"add_libraries", {"target", "libraries"}, {"target", "libraries"}, false, false},
      {"remove_libraries", {"target", "libraries"}, {"target", "libraries"}, false, false},
      {"move", {"target", "position"}, {"target", "position"}, false, false},
      {"delete", {"target"}, {"target"}, false, true},
  };
  static const std::vector<PlanOpSpec> collections = {
      {"rename", {"target", "name"}, {"target", "name"}, false, false},
      {"move", {"target", "parent", "top", "position"}, {"target"}, false, false},
      {"create_folder", {"name", "parent", "top", "position"}, {"name"}, true, false},
      {"create_collection", {"name", "parent", "top", "position", "select", "sort", "take", "smart", "q_fields"}, {"name"}, true, false},
      {"delete", {"target"}, {"target"}, false, true},
      {"sort_children", {"target", "top", "by"}, {}, false, false},
      {"transfer", {"source", "target", "select"}, {"source", "target"}, false, false},
      {"merge", {"sources", "target", "delete_sources"}, {"sources", "target"}, false, false},
      {"remove_matching", {"target", "select"}, {"target", "select"}, false, false},
      {"keep_matching", {"target", "select"}, {"target", "select"}, false, false},
      {"add_matching", {"target", "select", "sort", "take"}, {"target", "select"}, false, false},
      {"sort_items", {"target", "by", "order"}, {"target", "by"}, false, false},
      // "smart" is checked at the op's turn, which says what it takes.
      {"smart_update", {"target", "smart", "q_fields"}, {"target"}, false, false},
  };
  static const std::vector<PlanOpSpec> sounds = {
      {"tag_apply", {"select", "tags", "sort", "take"}, {"select", "tags"}, false, false},
      {"tag_remove", {"select", "tags", "sort", "take"}, {"select", "tags"}, false, false},
      {"rating_set", {"select", "rating", "sort", "take"}, {"select", "rating"}, false, false},
      {"collection_add_items", {"target", "select", "sort", "take"}, {"target", "select"}, false, false},
      {"collection_remove_items", {"target", "select"}, {"target", "select"}, false, false},
  };
  static const std::vector<PlanOpSpec> none;
  switch (kind) {
    case PlanKind::Tags: return tags;
    case PlanKind::Libraries: return libraries;
    case PlanKind::LibrarySets: return library_sets;
    case PlanKind::Collections: return collections;
    case PlanKind::Sounds: return sounds;
    default: return none;
  }
}

// A request without a target and a target that has no plan kind end in the same internal error.
Result<PlanKind, CmdError> plan_kind_for_target(const CmdRequest& request) {
  auto kind = request.target ? tree::plan_kind_of_target(*request.target) : std::nullopt;
  if (!kind) return unexpected(CmdError::make("internal", "this command does not take --plan"));
  return *kind;
}

Result<std::string, CmdError> check_plan_flag(const CmdRequest& request) {
  auto plan = request.flags.find("plan");
  if (plan == request.flags.end() || plan->second.empty())
    return unexpected(bad("this command needs --plan").with_hint(kPlanHint));
  if (plan->second.size() > 1) return unexpected(bad("--plan can be given only once"));
  if (!request.refs.empty())
    return unexpected(bad("--plan takes no references; put the targets in the plan's ops")
                          .with_hint("e.g. {\"ops\":[{\"op\":\"rename\",\"target\":\"collection:Ep03\",\"name\":\"Ep04\"}]}"));
  // The map holds "plan" itself too, so it has to be among the allowed names, or each plan would
  // be refused.
  for (const auto& [name, values] : request.flags)
    if (name != "yes" && name != "dry-run" && name != "plan")
      return unexpected(bad("--plan cannot be combined with --" + name + "; put every change in the plan's ops"));
  return plan->second.front();
}

// Puts the op in front of the message and into the details, keeping other detail keys; details
// that are no object are replaced. With number 3 and name "rename", the message "needs "name""
// becomes "op 3 (rename): needs "name"". The "op" key also marks the error as told against its op,
// which callers test before they wrap.
CmdError wrap_op_error(CmdError error, std::uint32_t number, std::string_view name) {
  error.message = "op " + std::to_string(number) + " (" + std::string(name) + "): " + error.message;
  if (!error.details || !error.details->is_object()) error.details = SortedJson::object();
  (*error.details)["op"] = number;
  (*error.details)["op_name"] = name;
  return error;
}

Result<std::vector<PlanOp>, CmdError> read_plan_input(PlanKind kind, std::string_view text) {
  // Blanks go first, then each leading UTF-8 byte order mark, three bytes at a time.
  std::string trimmed = tree::trim_unicode(text);
  while (trimmed.starts_with("\xEF\xBB\xBF")) trimmed.erase(0, 3);
  SortedJson plan;
  try {
    plan = SortedJson::parse(trimmed);
  } catch (const SortedJson::parse_error& e) {
    return unexpected(bad("--plan is not valid JSON (" + std::string(e.what()) + ")").with_hint(kPlanHint));
  }
  if (!plan.is_object()) return unexpected(bad("--plan takes one JSON object: {\"ops\":[\u2026]}"));
  // Conditions given where a plan belongs are told apart by their keys: {"q":"rain"} gets the hint
  // about --select, while {"foo":1} gets only the plain message that "ops" is missing.
  if (!plan.contains("ops")) {
    static const std::vector<std::string> conditions = {"q",   "in",    "all",     "any",      "not",
                                                        "tag", "where", "not-tag", "untagged", "similar-to"};
    for (auto it = plan.begin(); it != plan.end(); ++it)
      if (std::find(conditions.begin(), conditions.end(), it.key()) != conditions.end())
        return unexpected(bad("--plan takes a plan ({\"ops\":[\u2026]}), but this looks like conditions")
                              .with_hint("conditions go to --select (or into an op's \"select\"), e.g. "
                                         "{\"ops\":[{\"op\":\"rating_set\",\"select\":{\"q\":\"rain\"},\"rating\":4}]}"));
    return unexpected(bad("--plan needs \"ops\": {\"ops\":[{\"op\":\u2026}, \u2026]}"));
  }
  for (auto it = plan.begin(); it != plan.end(); ++it)
    if (it.key() != "ops") return unexpected(bad("--plan: unknown key \"" + it.key() + "\" (a plan has only \"ops\")"));
  const SortedJson& ops = plan["ops"];
  if (!ops.is_array()) return unexpected(bad("--plan: \"ops\" takes an array of ops"));
  if (ops.empty()) return unexpected(bad("the plan has no ops"));
  // The size is checked before any op is read, so a plan that is too long is refused as a whole
  // and not for a mistake in one of its ops.
  if (ops.size() > kMaxPlanOps)
    return unexpected(CmdError::make("tooMany", "the plan has " + std::to_string(ops.size()) + " ops; one plan takes at most " +
                                                    std::to_string(kMaxPlanOps))
                          .with_hint("split it into several plans (each plan is one Undo step, and the next change makes the "
                                     "previous one final)"));

  const auto& table = plan_op_table(kind);
  std::vector<PlanOp> out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(i + 1);
    const std::string at = "op " + std::to_string(n);
    const SortedJson& element = ops[i];
    if (!element.is_object()) return unexpected(bad(at + ": each op is a JSON object with \"op\""));
    auto name = element.find("op");
    if (name == element.end() || !name->is_string()) return unexpected(bad(at + ": needs \"op\" (the name of the change)"));
    const std::string op_name = *name;
    // A table holds about a dozen rows at most, so a linear search does. The iterator points into
    // the static table, which is why its address can be kept in the PlanOp below.
    auto spec = std::find_if(table.begin(), table.end(), [&](const PlanOpSpec& s) { return s.name == op_name; });
    if (spec == table.end()) {
      std::vector<std::string_view> names;
      for (const auto& s : table) names.push_back(s.name);
      return unexpected(bad(at + ": " + std::string(plan_command_name(kind)) + " --plan has no op \"" + op_name + "\"")
                            .with_hint("one of: " + joined(names, ", ")));
    }
    // A copy without "op", since that key is on no row's list and would be refused as an unknown
    // field. What remains is what the op's turn reads.
    SortedJson fields = element;
    fields.erase("op");
    for (auto it = fields.begin(); it != fields.end(); ++it)
      if (std::find(spec->takes.begin(), spec->takes.end(), it.key()) == spec->takes.end())
        return unexpected(wrap_op_error(bad("unknown field \"" + it.key() + "\"")
                                            .with_hint(op_name + " takes: " + joined(spec->takes, ", ")),
                                        n, op_name));
    // Has to come before the check for required fields: contains() is true for a null, so {"name":
    // null} would pass as given. Later readers can take a field that is there as one with a value.
    for (auto it = fields.begin(); it != fields.end(); ++it)
      if (it->is_null()) return unexpected(wrap_op_error(bad("\"" + it.key() + "\" is null; leave it out instead"), n, op_name));
    for (auto field : spec->requires_)
      if (!fields.contains(std::string(field)))
        return unexpected(wrap_op_error(bad("needs \"" + std::string(field) + "\""), n, op_name));
    // Ops are appended in document order with numbers from 1, so op n sits at out[n - 1]; the
    // reference check below relies on that.
    out.push_back(PlanOp{&*spec, n, std::move(fields)});
  }

  std::vector<std::string_view> creating;
  for (const auto& s : table)
    if (s.creates) creating.push_back(s.name);
  // A second pass, because a reference is judged by the row of the op it points to, and every op
  // has a row only once the first pass is through.
  for (const auto& op : out) {
    for (auto field : {"target", "parent", "source"}) {
      auto ref = read_plan_ref(op, field);
      ORVANE_TRY(ref);
      if (!*ref || (*ref)->op_ref == 0) continue;
      const std::uint32_t m = (*ref)->op_ref;
      // m is at least 1 here, and being smaller than op.number keeps m - 1 inside out. In op 3,
      // {"$ref": 1} passes when op 1 creates something; {"$ref": 3} (the op itself) and {"$ref":
      // 4} (a later one) are refused.
      if (m < op.number && out[m - 1].spec->creates) continue;
      CmdError e = bad("{\"$ref\": " + std::to_string(m) + "} must point to an earlier op of this plan that creates something");
      // The hint depends on the table: for sounds, where no op creates anything, it says that $ref
      // cannot be used at all; for tags it names "create".
      e.hint = creating.empty() ? std::string(plan_command_name(kind)) +
                                      " --plan has no op that creates something, so {\"$ref\": n} cannot be used; name the "
                                      "target with a typed reference"
                                : "$ref takes the number (from 1) of an earlier " + joined(creating, " / ") + " op";
      return unexpected(wrap_op_error(std::move(e), op.number, op.spec->name));
    }
  }
  return out;
}

// Has three good answers: nothing when the field is missing or null, a trimmed text with op_ref 0,
// or an empty text with the number of an earlier op. Whether that op exists and creates something
// is not judged here, only by read_plan_input.
Result<std::optional<PlanRefText>, CmdError> read_plan_ref(const PlanOp& op, std::string_view field) {
  auto it = op.fields.find(std::string(field));
  if (it == op.fields.end() || it->is_null()) return std::optional<PlanRefText>{};
  const std::string name(field);
  if (it->is_string()) {
    // A text of blanks alone is not taken as a reference: it falls through to the general error at
    // the end.
    std::string text = tree::trim_unicode(it->get<std::string>());
    if (!text.empty()) return std::optional<PlanRefText>(PlanRefText{std::move(text), 0});
  } else if (it->is_object() && it->size() == 1 && it->contains("$ref")) {
    const SortedJson& n = (*it)["$ref"];
    if (n.is_number_unsigned() && n.get<std::uint64_t>() >= 1 && n.get<std::uint64_t>() <= kMaxPlanOps)
      return std::optional<PlanRefText>(PlanRefText{"", static_cast<std::uint32_t>(n.get<std::uint64_t>())});
    // Becomes one past the limit, a number no op can have, so read_plan_input refuses it as
    // pointing to no earlier op, and the narrowing to 32 bits never meets the large value.
    if (n.is_number_integer() && n.get<std::int64_t>() > static_cast<std::int64_t>(kMaxPlanOps))
      return std::optional<PlanRefText>(PlanRefText{"", kMaxPlanOps + 1});
    return unexpected(wrap_op_error(bad("\"" + name + "\": {\"$ref\": n} takes the number of an earlier op (from 1)"), op.number,
                                    op.spec->name));
  }
  return unexpected(wrap_op_error(
      bad("\"" + name + "\" takes a reference like \"collection:<name>\" or {\"$ref\": n} (an earlier op of this plan)")
          .with_hint("a typed reference names the kind: collection:, colfolder:, tag:, library:, libfolder:, library-set:"),
      op.number, op.spec->name));
}

}  // namespace orvane::cli::plans
