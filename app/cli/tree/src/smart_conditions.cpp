// --where rules and untagged leaves as the rule editor's conditions.
#include "cli_tree/smart_conditions.h"

#include <limits>

#include "base/unicode.h"
#include "cli_queries/where_tests.h"
#include "domain_search/smart_query.h"

namespace orvane::cli::tree {
namespace {

using queries::NumberMember;
using queries::SelectExpr;
using queries::WhereField;
using Kind = SelectExpr::Kind;

// Translates parsed --where and untagged expressions into the field, operator and value objects
// that a smart collection stores. leaf_to_condition handles one expression and picks a path by the
// field's class, while merge_where_group tries to fold several ANDed tests of one field into a
// single between or notIn. Both look the field up in the table behind smart_rule_of, which holds
// the stored name, the list support and the bounds. A refusal is not an error return but a
// RuleOutcome flagged as a problem, carrying the expression as JSON from select_to_json and a
// reason.
constexpr std::string_view kFormatReason = "unknown format (formats: wav aiff mp3 flac aac ogg m4a)";
// Used for leaves that are neither --where tests nor untagged, whatever their kind, so the text
// has to cover search text, ranges and tags together.
constexpr std::string_view kNotJoinable =
    "OR in a smart collection joins only --where rules (and --untagged); search text, ranges and tags cannot be "
    "inside {\"any\":\u2026}";
constexpr std::string_view kRules =
    "sample_rate, bit_depth, channels, rating, length, size_bytes, modified_at, scanned_at, format, loop (and "
    "{\"untagged\":true} / {\"untagged\":\"ucs\"})";

// What the rule editor offers for one --where field.
struct SmartFieldRule {
  std::string_view where;  // canonical --where name
  // Field name written into the stored condition; it often differs from the --where name, as
  // length_s becomes duration.
  std::string_view smart;
  // Operator list for messages only. The code does not parse it, so a change here must be matched
  // by the checks in the leaf functions.
  std::string_view offered;
  // Permits "in" in number_leaf and "notIn" in merge_where_group. The format paths build their
  // lists without asking it.
  bool lists = false;
  // Lowest and highest accepted value, both included; nullopt means no limit is checked here.
  std::optional<std::pair<std::int64_t, std::int64_t>> bounds;
};

// Expects the canonical name from lookup_where_field, not the user's spelling: "length" would find
// nothing, "length_s" does. The pointer refers to a static table and stays valid; nullptr means
// the field cannot be a rule.
const SmartFieldRule* smart_rule_of(std::string_view canonical) {
  static const SmartFieldRule kRulesTable[] = {
      {"sample_rate", "sampleRate", "= != < <= > >= in", true, std::nullopt},
      {"bit_depth", "bitDepth", "= != < <= > >= in", true, std::pair<std::int64_t, std::int64_t>{8, 64}},
      {"channels", "channels", "= != < <= > >= in", true, std::pair<std::int64_t, std::int64_t>{1, 8}},
      {"rating", "rating", "= != < <= > >= in", true, std::pair<std::int64_t, std::int64_t>{0, 5}},
      {"length_s", "duration", "= != < <= > >=", false, std::nullopt},
      {"size_bytes", "size", "= != < <= > >=", false, std::nullopt},
      {"modified_at", "modifiedAt", "< <= > >=", false, std::nullopt},
      {"scanned_at", "scannedAt", "< <= > >=", false, std::nullopt},
      {"format", "fileType", "= != in", true, std::nullopt},
      {"loop", "hasLoop", "= !=", false, std::nullopt},
  };
  for (const auto& r : kRulesTable)
    if (r.where == canonical) return &r;
  return nullptr;
}

// The second member of RuleOutcome tells the two results apart: true for a refusal, false for a
// usable condition.
RuleOutcome problem(const SelectExpr& expr, std::string reason) { return {problem_json(expr, std::move(reason)), true}; }
RuleOutcome condition(std::string_view field, std::string_view op, SortedJson value) {
  return {condition_json(field, op, std::move(value)), false};
}

RuleOutcome operator_problem(const SelectExpr& leaf, std::string_view offered) {
  return problem(leaf, "the app's rule editor does not offer this operator for " + leaf.where.field + " (it offers " +
                           std::string(offered) + ")");
}

RuleOutcome bounds_problem(const SelectExpr& expr, const std::string& field, std::pair<std::int64_t, std::int64_t> b) {
  return problem(expr, "the app's rule editor takes " + field + " from " + std::to_string(b.first) + " to " +
                           std::to_string(b.second));
}

std::string_view smart_op(WhereOp op) {
  switch (op) {
    case WhereOp::Eq: return "eq";
    case WhereOp::Ne: return "neq";
    case WhereOp::Lt: return "lt";
    case WhereOp::Le: return "lte";
    case WhereOp::Gt: return "gt";
    case WhereOp::Ge: return "gte";
    case WhereOp::In: return "in";
    // Match has no stored operator and falls through to an empty text, so callers have to refuse
    // it before they get here, as number_leaf and date_leaf do.
    case WhereOp::Match: break;
  }
  return "";
}

bool is_date(NumberMember m) { return m == NumberMember::ModifiedAt || m == NumberMember::ScannedAt; }

// Saturates instead of overflowing, since signed overflow is undefined: seconds beyond the 64-bit
// limit divided by 1000 give the largest or smallest value.
std::int64_t seconds_to_ms(std::int64_t seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1000;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min() / 1000;
  if (seconds > kMax) return std::numeric_limits<std::int64_t>::max();
  if (seconds < kMin) return std::numeric_limits<std::int64_t>::min();
  return seconds * 1000;
}

// A date's milliseconds; a date alone closing a comparison stands for the
// last millisecond of that local day (a day around a clock change included).
std::int64_t date_ms(const queries::WhereDate& date, bool closing) {
  // A date with a time, or one that opens a comparison, keeps its own instant. Only a bare date
  // that closes one moves on to day_end.
  if (!date.date_alone || !closing) return seconds_to_ms(date.seconds);
  const std::int64_t end = seconds_to_ms(date.day_end);
  // day_end is a whole second, so 999 is added to reach its last millisecond: 86399 gives
  // 86399999. The test keeps a saturated value from overflowing.
  return end > std::numeric_limits<std::int64_t>::max() - 999 ? end : end + 999;
}

std::string quoted_item(const std::string& item) {
  const bool edge_blank = !item.empty() && (item.front() == ' ' || item.front() == '\t' || item.back() == ' ' ||
                                            item.back() == '\t' || item.front() == '\n' || item.back() == '\n');
  // An item with a comma would read as two items in the joined list, and blanks at its ends would
  // be easy to lose, so such items are quoted: a,b and c are written as "a,b",c.
  if (item.find(',') != std::string::npos || (!item.empty() && item.front() == '"') || edge_blank)
    return "\"" + item + "\"";
  return item;
}

std::string where_text(const WhereCondition& w) {
  // Only "in" prints all its values; the other operators print the first one. Values 3 and 4 for
  // rating give: rating in 3,4.
  if (w.op == WhereOp::In) {
    std::string out = w.field + " in ";
    for (std::size_t i = 0; i < w.values.size(); ++i) out += (i ? "," : "") + quoted_item(w.values[i]);
    return out;
  }
  return w.field + std::string(queries::where_op_text(w.op)) + (w.values.empty() ? std::string() : w.values.front());
}

SortedJson numbers_value(const std::vector<std::int64_t>& values) {
  return SortedJson{{"type", "numberList"}, {"value", values}};
}

// Number, length and size leaves: every value read, bounds, then the operator.
RuleOutcome number_leaf(const SelectExpr& leaf, const WhereField& field, const SmartFieldRule& rule) {
  const auto& w = leaf.where;
  std::vector<std::int64_t> values;
  for (const auto& v : w.values) {
    // One unreadable value refuses the whole leaf; no shortened list is stored.
    auto n = queries::parse_where_number(w.field, field.number, v);
    if (!n) return problem(leaf, n.error().message);
    values.push_back(*n);
  }
  if (rule.bounds)
    for (auto v : values)
      if (v < rule.bounds->first || v > rule.bounds->second) return bounds_problem(leaf, w.field, *rule.bounds);
  // Must come before smart_op is used below, which has no name for Match.
  if (w.op == WhereOp::Match) return operator_problem(leaf, rule.offered);
  if (w.op == WhereOp::In) {
    if (!rule.lists) return operator_problem(leaf, rule.offered);
    return condition(rule.smart, "in", numbers_value(values));
  }
  return condition(rule.smart, smart_op(w.op), SortedJson{{"type", "number"}, {"value", values.front()}});
}

RuleOutcome date_leaf(const SelectExpr& leaf, const WhereField& field, const SmartFieldRule& rule, std::int64_t now) {
  const auto& w = leaf.where;
  // Equality and lists are refused before the value is read, so a bad date with = reports the
  // operator and not the date.
  if (w.op != WhereOp::Lt && w.op != WhereOp::Le && w.op != WhereOp::Gt && w.op != WhereOp::Ge)
    return operator_problem(leaf, rule.offered);
  const std::string first = w.values.empty() ? std::string() : w.values.front();
  // Relative values are tried first and stored as a number of days, so the rule keeps moving with
  // time. Resolving them against now would freeze them at the day the rule was saved.
  if (auto days = queries::relative_days_of(first))
    return condition(rule.smart, smart_op(w.op), SortedJson{{"type", "relativeDays"}, {"value", *days}});
  auto date = queries::parse_where_date(w.field, field.number, first, now);
  if (!date) return problem(leaf, date.error().message);
  // "<=" has to include the whole named day and ">" has to start after it, so both use the day's
  // last millisecond. "<" and ">=" use its start.
  const bool closing = w.op == WhereOp::Le || w.op == WhereOp::Gt;
  return condition(rule.smart, smart_op(w.op), SortedJson{{"type", "date"}, {"value", date_ms(*date, closing)}});
}

// Fields that name the same thing ("length" and "length_s").
bool same_field(const WhereField& a, const WhereField& b) {
  // Resolved fields are compared, not the spelling in the condition, so two aliases of one field
  // can still be merged.
  return a.cls == b.cls && a.name == b.name && a.source == b.source && a.number == b.number && a.flag == b.flag;
}

// Wraps the members in one expression so that a refusal shows the whole group as {"all":[...]} and
// not just one member.
SelectExpr group_of(const std::vector<SelectExpr>& members) {
  SelectExpr all;
  all.kind = Kind::All;
  all.children = members;
  return all;
}

}  // namespace

std::optional<std::string> smart_format_name(std::string_view text) {
  static const char* kNames[] = {"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
  auto code = domain::search::file_type_from_name(to_lower(text));
  // The code is an index into kNames, so the order of the names must match the file type codes 0
  // to 6. Higher codes are known types without a name here and give nullopt, as unknown text does.
  if (!code || *code > 6) return std::nullopt;
  return std::string(kNames[*code]);
}

// Dir, scratch and home return at once because they carry no name reference. The others set a
// prefix for the code after the switch, where an id is marked with #: library id 12 gives
// library:#12, and a name follows the colon as it is.
std::string range_text(const queries::RangeRef& range) {
  using RK = queries::RangeRef::Kind;
  std::string_view word;
  switch (range.kind) {
    case RK::Dir: return "dir:" + range.path;
    case RK::Scratch: return "scratch:";
    case RK::Home: return "home:";
    case RK::Library: word = "library"; break;
    case RK::LibFolder: word = "libfolder"; break;
    case RK::Collection: word = "collection"; break;
    case RK::ColFolder: word = "colfolder"; break;
    case RK::LibrarySet: word = "library-set"; break;
  }
  const auto& v = range.name.value;
  if (const auto* id = std::get_if<std::int64_t>(&v)) return std::string(word) + ":#" + std::to_string(*id);
  return std::string(word) + ":" + std::get<std::string>(v);
}

// Recursive: groups convert their children in order, and the results serve to show a refused
// expression back to the user.
SortedJson select_to_json(const SelectExpr& e) {
  auto members = [&] {
    SortedJson list = SortedJson::array();
    for (const auto& c : e.children) list.push_back(select_to_json(c));
    return list;
  };
  auto refs = [&] {
    SortedJson list = SortedJson::array();
    for (const auto& r : e.refs) list.push_back(queries::sound_ref_text(r));
    return list;
  };
  switch (e.kind) {
    case Kind::All: return SortedJson{{"all", members()}};
    case Kind::Any: return SortedJson{{"any", members()}};
    // Only the first child is shown; a Not without children gives null instead of reading past the
    // end.
    case Kind::Not: return SortedJson{{"not", e.children.empty() ? SortedJson(nullptr) : select_to_json(e.children.front())}};
    case Kind::Refs: return SortedJson{{"ref", refs()}};
    case Kind::In: {
      SortedJson list = SortedJson::array();
      for (const auto& r : e.ranges) list.push_back(range_text(r));
      return SortedJson{{"in", list}};
    }
    case Kind::InResult: return SortedJson{{"in", "result:" + e.text}};
    case Kind::Query: return SortedJson{{"q", e.text}};
    case Kind::Tag: return SortedJson{{"tags", e.tags}, {"mode", e.all_tags ? "all" : "any"}};
    case Kind::Untagged: return SortedJson{{"untagged", true}};
    case Kind::UntaggedUcs: return SortedJson{{"untagged", "ucs"}};
    case Kind::Where: return SortedJson{{"where", where_text(e.where)}};
    case Kind::NotSimilarTo: {
      const char* strength = e.strength == Strength::High ? "high" : e.strength == Strength::Medium ? "medium" : "low";
      return SortedJson{{"not_similar_to", refs()}, {"strength", strength}};
    }
  }
  return SortedJson(nullptr);
}

SortedJson condition_json(std::string_view field, std::string_view op, SortedJson value) {
  return SortedJson{{"field", field}, {"operator", op}, {"value", std::move(value)}};
}

SortedJson problem_json(const SelectExpr& expr, std::string reason) {
  return SortedJson{{"condition", select_to_json(expr)}, {"reason", std::move(reason)}};
}

// Tests run from the most general to the most specific: kind, known field, field with a rule, then
// the value and operator for its class. The first failure decides which reason is reported.
RuleOutcome leaf_to_condition(const SelectExpr& leaf, std::int64_t now) {
  if (leaf.kind == Kind::Untagged || leaf.kind == Kind::UntaggedUcs)
    return condition("untagged", "eq",
                     SortedJson{{"type", "stringList"}, {"value", {leaf.kind == Kind::Untagged ? "all" : "ucs"}}});
  if (leaf.kind != Kind::Where) return problem(leaf, std::string(kNotJoinable));
  const auto& w = leaf.where;
  auto field = queries::lookup_where_field(w.field);
  if (!field) return problem(leaf, "unknown field " + w.field);
  const SmartFieldRule* rule = smart_rule_of(field->name);
  auto not_a_rule = [&] {
    return problem(leaf, w.field + " is not a rule of the app's smart collection editor (rules: " + std::string(kRules) + ")");
  };
  if (!rule) return not_a_rule();
  if (field->cls == WhereField::Class::Format) {
    std::vector<std::string> names;
    // Names are converted before the operator is checked, so an unknown format is reported first.
    // One bad name refuses the whole leaf.
    for (const auto& v : w.values) {
      auto name = smart_format_name(v);
      if (!name) return problem(leaf, std::string(kFormatReason));
      names.push_back(std::move(*name));
    }
    SortedJson value{{"type", "stringList"}, {"value", names}};
    // A single format is stored as a list of one, so "= wav" and "in wav" give the same condition;
    // "!=" becomes notIn in the same way.
    if (w.op == WhereOp::Eq || w.op == WhereOp::In) return condition("fileType", "in", std::move(value));
    if (w.op == WhereOp::Ne) return condition("fileType", "notIn", std::move(value));
    return operator_problem(leaf, rule->offered);
  }
  if (field->cls == WhereField::Class::Flag) {
    auto flag = queries::parse_bool_word(w.values.empty() ? std::string() : w.values.front());
    if (!flag) return problem(leaf, w.field + " takes true or false");
    if (w.op != WhereOp::Eq && w.op != WhereOp::Ne) return operator_problem(leaf, rule->offered);
    // Only "eq" is written for a flag, so "!=" is expressed by flipping the value: loop != true is
    // stored as hasLoop eq false.
    return condition("hasLoop", "eq", SortedJson{{"type", "boolean"}, {"value", w.op == WhereOp::Eq ? *flag : !*flag}});
  }
  // Read after the format and flag classes have returned, since the number member decides the path
  // only for what remains.
  if (is_date(field->number)) return date_leaf(leaf, *field, *rule, now);
  return number_leaf(leaf, *field, *rule);
}

// Gives nullopt when the members do not form one condition, and a problem when they do have a
// mergeable shape but a value is refused. For example, rating >= 2 with rating <= 4 becomes
// between 2 and 4, while channels != 1 with channels != 2 becomes notIn [1,2].
std::optional<RuleOutcome> merge_where_group(const std::vector<SelectExpr>& members, std::int64_t now) {
  if (members.empty()) return std::nullopt;
  // Guarantees exactly one value per member, which is what makes the values.front() calls below
  // valid.
  for (const auto& m : members)
    if (m.kind != Kind::Where || m.where.op == WhereOp::In || m.where.values.size() != 1) return std::nullopt;
  auto first = queries::lookup_where_field(members.front().where.field);
  if (!first) return std::nullopt;
  for (const auto& m : members) {
    auto f = queries::lookup_where_field(m.where.field);
    if (!f || !same_field(*first, *f)) return std::nullopt;
  }
  const SmartFieldRule* rule = smart_rule_of(first->name);
  if (!rule) return std::nullopt;
  const SelectExpr group = group_of(members);
  const bool format = first->cls == WhereField::Class::Format;
  const bool flag = first->cls == WhereField::Class::Flag;

  if (members.size() == 2) {
    const auto op0 = members[0].where.op, op1 = members[1].where.op;
    // The two ends may come in either order; ge and le are sorted out here so that the rest need
    // not care.
    if ((op0 == WhereOp::Ge && op1 == WhereOp::Le) || (op0 == WhereOp::Le && op1 == WhereOp::Ge)) {
      const auto& ge = op0 == WhereOp::Ge ? members[0].where : members[1].where;
      const auto& le = op0 == WhereOp::Ge ? members[1].where : members[0].where;
      if (format || flag) return problem(group, ge.field + " has no range in the app's rule editor");
      // A dateRange holds two fixed instants, so an end given as relative days cannot go into it
      // without losing its relative meaning.
      if (queries::relative_days_of(ge.values.front()) || queries::relative_days_of(le.values.front())) return std::nullopt;
      std::int64_t min = 0, max = 0;
      const bool dates = is_date(first->number);
      if (dates) {
        auto a = queries::parse_where_date(ge.field, first->number, ge.values.front(), now);
        auto b = queries::parse_where_date(le.field, first->number, le.values.front(), now);
        if (!a || !b) return problem(group, "not a valid value");
        min = date_ms(*a, false);
        // The upper end closes the range, so a bare date covers its whole last day. The same bare
        // date at both ends therefore gives a range of one day, not an empty one.
        max = date_ms(*b, true);
      } else {
        auto a = queries::parse_where_number(ge.field, first->number, ge.values.front());
        auto b = queries::parse_where_number(le.field, first->number, le.values.front());
        if (!a || !b) return problem(group, "not a valid value");
        min = *a;
        max = *b;
      }
      if (max < min) return problem(group, "the range is reversed (the >= value is larger than the <= value)");
      // With max >= min already settled, checking min against the lower bound and max against the
      // upper one covers both ends. For rating, 2 to 6 is refused because 6 is above 5.
      if (rule->bounds && (min < rule->bounds->first || max > rule->bounds->second))
        return bounds_problem(group, ge.field, *rule->bounds);
      return condition(rule->smart, "between",
                       SortedJson{{"type", dates ? "dateRange" : "numberRange"}, {"min", min}, {"max", max}});
    }
  }
  // Past the range case, only a group made entirely of "!=" can merge: all of them holding at once
  // means the value is in none of the listed ones. A single "!=" passes too and gives a list of
  // one.
  for (const auto& m : members)
    if (m.where.op != WhereOp::Ne) return std::nullopt;
  if (format) {
    std::vector<std::string> names;
    for (const auto& m : members) {
      auto name = smart_format_name(m.where.values.front());
      if (!name) return problem(group, std::string(kFormatReason));
      names.push_back(std::move(*name));
    }
    return condition("fileType", "notIn", SortedJson{{"type", "stringList"}, {"value", names}});
  }
  // Fields without list support have no notIn. This also stops the date fields here, so the number
  // parser below does not receive a date.
  if (!rule->lists || flag) return std::nullopt;
  std::vector<std::int64_t> values;
  for (const auto& m : members) {
    auto n = queries::parse_where_number(m.where.field, first->number, m.where.values.front());
    if (!n) return problem(group, "not a valid value");
    values.push_back(*n);
  }
  if (rule->bounds)
    for (auto v : values)
      if (v < rule->bounds->first || v > rule->bounds->second)
        return bounds_problem(group, members.front().where.field, *rule->bounds);
  return condition(rule->smart, "notIn", numbers_value(values));
}

}  // namespace orvane::cli::tree
