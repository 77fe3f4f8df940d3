// Building the sound query of a request.
#include "cli_queries/sound_query.h"

#include "cli/select_condition.h"

#include "search_index/text.h"
#include "text_trim.h"

namespace orvane::cli::queries {
namespace {

using Kind = SelectExpr::Kind;

CmdError bad(std::string message) { return CmdError::make("badArgs", std::move(message)); }

// A flag counts as given once its name is in the map, even with an empty list of values; values_of
// returns an empty list in both cases.
bool given(const FlagMap& flags, const std::string& name) { return flags.count(name) > 0; }

std::vector<std::string> values_of(const FlagMap& flags, const std::string& name) {
  auto it = flags.find(name);
  return it == flags.end() ? std::vector<std::string>{} : it->second;
}

SelectExpr node(Kind kind) {
  SelectExpr e;
  e.kind = kind;
  return e;
}

SelectExpr negate(SelectExpr inner) {
  auto e = node(Kind::Not);
  e.children.push_back(std::move(inner));
  return e;
}

// Declared ahead because from_children and from_condition call each other.
Result<SelectExpr, CmdError> from_condition(const SelectCondition& c);

// Keeps the order of the children and gives up at the first one that fails, so no half-converted
// tree is returned.
Result<std::vector<SelectExpr>, CmdError> from_children(const std::vector<SelectCondition>& children) {
  std::vector<SelectExpr> out;
  for (const auto& child : children) {
    auto e = from_condition(child);
    ORVANE_TRY(e);
    out.push_back(std::move(*e));
  }
  return out;
}

// Turns the parsed --select JSON into the same SelectExpr nodes that condition_from_options
// builds, mostly through the same parsers, so references, ranges, texts and tag paths follow one
// set of rules in both forms.
Result<SelectExpr, CmdError> from_condition(const SelectCondition& c) {
  using CK = SelectCondition::Kind;
  switch (c.kind) {
    case CK::All:
    case CK::Any:
    case CK::Not: {
      auto children = from_children(c.children);
      ORVANE_TRY(children);
      auto e = node(c.kind == CK::All ? Kind::All : c.kind == CK::Any ? Kind::Any : Kind::Not);
      e.children = std::move(*children);
      return e;
    }
    case CK::Refs:
    case CK::NotSimilarTo: {
      auto refs = parse_sound_refs(c.items);
      ORVANE_TRY(refs);
      auto e = node(c.kind == CK::Refs ? Kind::Refs : Kind::NotSimilarTo);
      e.refs = std::move(*refs);
      e.strength = c.strength;
      return e;
    }
    case CK::Scopes:
    case CK::ResultSet: {
      auto leaves = parse_range_values(c.items);
      ORVANE_TRY(leaves);
      // A single leaf stands by itself; several are joined under All. Two ranges and one result
      // token give All[In, InResult], so a sound must lie in one of the ranges and in that result.
      if (leaves->size() == 1) return std::move(leaves->front());
      auto all = node(Kind::All);
      all.children = std::move(*leaves);
      return all;
    }
    case CK::Text: {
      // An empty item list is passed on as empty text, which parse_search_text refuses; reading
      // items[0] there would be out of bounds.
      auto text = parse_search_text(c.items.empty() ? std::string() : c.items[0]);
      ORVANE_TRY(text);
      auto e = node(Kind::Query);
      e.text = std::move(*text);
      return e;
    }
    case CK::Tags: {
      auto paths = parse_tag_paths("tag", c.items);
      ORVANE_TRY(paths);
      auto e = node(Kind::Tag);
      e.tags = std::move(*paths);
      e.all_tags = c.match_all;
      return e;
    }
    case CK::Untagged: return node(Kind::Untagged);
    case CK::UntaggedUcs: return node(Kind::UntaggedUcs);
    case CK::Where: {
      auto e = node(Kind::Where);
      e.where = c.where;
      return e;
    }
  }
  return unexpected(CmdError::make("internal", "internal error: unknown condition kind"));
}

// --not: references to leave out and ranges to leave out, as one leaf.
Result<SelectExpr, CmdError> parse_not_values(const std::vector<std::string>& values) {
  // Every value is checked first because the tree from parse_not_refs is indexed right away, with
  // no error to test.
  for (const auto& value : values) ORVANE_TRY(check_not_value(value));
  SortedJson tree = parse_not_refs(values)["not"];
  // One part of the tree is either a list of sound references under "ref" or a list of ranges
  // under "in"; each becomes one leaf.
  auto part = [](const SortedJson& n) -> Result<SelectExpr, CmdError> {
    if (n.contains("ref")) {
      auto refs = parse_sound_refs(n["ref"].get<std::vector<std::string>>());
      ORVANE_TRY(refs);
      auto e = node(Kind::Refs);
      e.refs = std::move(*refs);
      return e;
    }
    auto e = node(Kind::In);
    for (const auto& text : n["in"]) {
      auto range = parse_range_ref(text.get<std::string>());
      ORVANE_TRY(range);
      e.ranges.push_back(std::move(*range));
    }
    return e;
  };
  if (!tree.contains("any")) {
    auto inner = part(tree);
    ORVANE_TRY(inner);
    return negate(std::move(*inner));
  }
  // Not around Any leaves out a sound that matches at least one part. A reference and a range give
  // Not(Any[Refs, In]), so the sound need not be in both to be dropped.
  auto any = node(Kind::Any);
  for (const auto& n : tree["any"]) {
    auto inner = part(n);
    ORVANE_TRY(inner);
    any.children.push_back(std::move(*inner));
  }
  return negate(std::move(any));
}

// Looks at which options are present, apart from their values, and returns the first conflict it
// meets. It runs before parsing, so a conflict is reported ahead of a malformed value.
std::optional<CmdError> combination_error(const std::vector<std::string>& refs, const FlagMap& flags) {
  if (given(flags, "from")) return bad("--from is read by the CLI and cannot be sent to the app");
  if (given(flags, "select")) {
    // These are the options that condition_from_options would turn into leaves. Options outside
    // the condition, such as --similar-to, --sort and --limit, are read separately and stay usable
    // beside --select.
    for (const char* option : {"in", "q", "tag", "not-tag", "tag-mode", "untagged", "where", "not", "not-similar-to", "strength"})
      if (given(flags, option))
        return bad("--select cannot be combined with --" + std::string(option))
            .with_hint("write every condition inside the --select JSON ({\"all\":[\u2026]})");
    if (!refs.empty())
      return bad("--select cannot be combined with sound references")
          .with_hint("put the references inside the JSON as {\"ref\":\"\u2026\"}");
  }
  if (given(flags, "untagged") && given(flags, "tag"))
    return bad("--untagged cannot be combined with --tag")
        .with_hint("--untagged keeps only sounds with no tags; use --not-tag to exclude a tag");
  // A --not-tag does not satisfy this: its tags are matched with all_tags false whatever the mode
  // says.
  if (given(flags, "tag-mode") && !given(flags, "tag")) return bad("--tag-mode needs --tag");
  if (given(flags, "strength") && !given(flags, "not-similar-to")) return bad("--strength needs --not-similar-to");
  if (given(flags, "min-seed-hits") && !given(flags, "similar-to")) return bad("--min-seed-hits needs --similar-to");
  if (given(flags, "all")) {
    if (given(flags, "limit")) return bad("--all cannot be combined with --limit");
    if (given(flags, "cursor")) return bad("--all cannot be combined with --cursor");
  }
  return std::nullopt;
}

// Each kind of option adds its leaves in the fixed order below, not in the order typed, and one
// All joins them. --tag A with --untagged has been refused by combination_error before this runs.
Result<std::optional<SelectExpr>, CmdError> condition_from_options(const std::vector<std::string>& refs, const FlagMap& flags) {
  std::vector<SelectExpr> leaves;
  if (!refs.empty()) {
    auto parsed = parse_sound_refs(refs);
    ORVANE_TRY(parsed);
    auto e = node(Kind::Refs);
    e.refs = std::move(*parsed);
    leaves.push_back(std::move(e));
  }
  // This can add more than one leaf: one In for the ranges together and one InResult for each
  // result token.
  if (auto in = values_of(flags, "in"); !in.empty()) {
    auto parsed = parse_range_values(in);
    ORVANE_TRY(parsed);
    for (auto& leaf : *parsed) leaves.push_back(std::move(leaf));
  }
  if (given(flags, "q")) {
    auto q = single_flag_value(flags, "q");
    ORVANE_TRY(q);
    // A --q without a value becomes empty text and is refused by parse_search_text.
    auto text = parse_search_text(q->value_or(""));
    ORVANE_TRY(text);
    auto e = node(Kind::Query);
    e.text = std::move(*text);
    leaves.push_back(std::move(e));
  }
  if (auto tags = values_of(flags, "tag"); !tags.empty()) {
    auto mode = single_flag_value(flags, "tag-mode");
    ORVANE_TRY(mode);
    // Without --tag-mode a sound must carry every tag named.
    bool all = true;
    if (*mode && **mode == "any") all = false;
    else if (*mode && **mode != "all") return unexpected(bad("--tag-mode expects all | any, got: " + **mode));
    auto paths = parse_tag_paths("tag", tags);
    ORVANE_TRY(paths);
    auto e = node(Kind::Tag);
    e.tags = std::move(*paths);
    e.all_tags = all;
    leaves.push_back(std::move(e));
  }
  if (auto tags = values_of(flags, "not-tag"); !tags.empty()) {
    auto paths = parse_tag_paths("not-tag", tags);
    ORVANE_TRY(paths);
    auto e = node(Kind::Tag);
    e.tags = std::move(*paths);
    // With any-match inside Not, --not-tag A --not-tag B drops a sound that has A alone. With
    // all_tags true it would drop just the sounds that carry both.
    e.all_tags = false;
    leaves.push_back(negate(std::move(e)));
  }
  if (given(flags, "untagged")) leaves.push_back(node(Kind::Untagged));
  // Each --where is a leaf of its own under All, so several of them must hold together.
  for (const auto& text : values_of(flags, "where")) {
    auto where = parse_where(text);
    ORVANE_TRY(where);
    auto e = node(Kind::Where);
    e.where = std::move(*where);
    leaves.push_back(std::move(e));
  }
  if (auto nots = values_of(flags, "not"); !nots.empty()) {
    auto e = parse_not_values(nots);
    ORVANE_TRY(e);
    leaves.push_back(std::move(*e));
  }
  if (auto seeds = values_of(flags, "not-similar-to"); !seeds.empty()) {
    auto strength_text = single_flag_value(flags, "strength");
    ORVANE_TRY(strength_text);
    Strength strength = Strength::High;
    if (*strength_text) {
      auto parsed = parse_strength(**strength_text);
      ORVANE_TRY(parsed);
      strength = *parsed;
    }
    auto parsed = parse_sound_refs(seeds);
    ORVANE_TRY(parsed);
    auto e = node(Kind::NotSimilarTo);
    e.refs = std::move(*parsed);
    e.strength = strength;
    leaves.push_back(std::move(e));
  }
  // No condition is reported as an empty optional, so callers can tell it from a tree; an All
  // without children is not built here.
  if (leaves.empty()) return std::optional<SelectExpr>{};
  auto all = node(Kind::All);
  all.children = std::move(leaves);
  return std::optional<SelectExpr>{std::move(all)};
}

// Looks for an InResult leaf, or a Refs leaf holding a ResultRef, going down through All, Any and
// Not and stopping at the first hit.
bool uses_token(const SelectExpr& e) {
  switch (e.kind) {
    case Kind::InResult: return true;
    case Kind::Refs:
      for (const auto& r : e.refs)
        if (std::holds_alternative<ResultRef>(r)) return true;
      return false;
    case Kind::All:
    case Kind::Any:
    case Kind::Not:
      for (const auto& c : e.children)
        if (uses_token(c)) return true;
      return false;
    default: return false;
  }
}

}  // namespace

// Two layers to unwrap: the Result fails when the flag was repeated, and the optional inside is
// empty when the flag has no value. Callers therefore test the result first, then *value, and read
// **value.
Result<std::optional<std::string>, CmdError> single_flag_value(const FlagMap& flags, const std::string& name) {
  auto values = values_of(flags, name);
  if (values.size() > 1) return unexpected(bad("--" + name + " can be given only once"));
  if (values.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{values[0]};
}

Result<std::vector<SoundRef>, CmdError> parse_sound_refs(const std::vector<std::string>& texts) {
  std::vector<SoundRef> out;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    auto ref = parse_sound_ref(text);
    ORVANE_TRY(ref);
    out.push_back(std::move(*ref));
  }
  return out;
}

// Gathers the ranges into one In leaf, placed first, and gives each result token its own InResult
// leaf after it. The values range, token, range become In[range, range], InResult[token]. Callers
// join the leaves under All.
Result<std::vector<SelectExpr>, CmdError> parse_range_values(const std::vector<std::string>& texts) {
  auto in = node(Kind::In);
  std::vector<SelectExpr> tokens;
  for (const auto& text : texts) {
    auto value = parse_range_value(text);
    ORVANE_TRY(value);
    if (auto* range = std::get_if<RangeRef>(&*value)) {
      in.ranges.push_back(std::move(*range));
    } else {
      auto e = node(Kind::InResult);
      e.text = std::get<ResultRef>(*value).token;
      tokens.push_back(std::move(e));
    }
  }
  std::vector<SelectExpr> out;
  if (!in.ranges.empty()) out.push_back(std::move(in));
  for (auto& t : tokens) out.push_back(std::move(t));
  return out;
}

Result<std::string, CmdError> parse_search_text(std::string_view text) {
  auto trimmed = trim_white(text);
  if (trimmed.empty()) return unexpected(bad("--q needs a search expression"));
  return trimmed;
}

// Splits each path at its slashes and refuses it if a part is blank: "A//B", "/A", "A/" and "" all
// fail. White space is trimmed at the two ends of the path; spaces around an inner slash are kept.
Result<std::vector<std::string>, CmdError> parse_tag_paths(std::string_view option, const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) {
    auto trimmed = trim_white(text);
    bool ok = true;
    std::size_t start = 0;
    for (;;) {
      auto slash = trimmed.find('/', start);
      // For the last part slash is npos, so the count is huge and substr cuts it at the end of the
      // text.
      if (trim_white(std::string_view(trimmed).substr(start, slash - start)).empty()) ok = false;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (!ok)
      return unexpected(bad("--" + std::string(option) + " expects a tag path like \"Parent/Child\", got: \"" + trimmed + "\""));
    out.push_back(std::move(trimmed));
  }
  return out;
}

Result<SelectExpr, CmdError> select_expr_from_json_text(std::string_view text) {
  auto condition = parse_select_argument(text);
  ORVANE_TRY(condition);
  return from_condition(*condition);
}

// Checks the combination first: the --select branch does not look at refs, so without that check
// they would be dropped silently. The first failing step ends the build, and no partial query is
// returned.
Result<SoundQuery, CmdError> build_sound_query(const std::vector<std::string>& refs, const FlagMap& flags) {
  if (auto error = combination_error(refs, flags)) return unexpected(std::move(*error));
  SoundQuery query;
  if (given(flags, "select")) {
    auto text = single_flag_value(flags, "select");
    ORVANE_TRY(text);
    auto tree = select_expr_from_json_text(text->value_or(""));
    ORVANE_TRY(tree);
    query.condition = std::move(*tree);
  } else {
    auto condition = condition_from_options(refs, flags);
    ORVANE_TRY(condition);
    query.condition = std::move(*condition);
  }
  auto seeds = parse_sound_refs(values_of(flags, "similar-to"));
  ORVANE_TRY(seeds);
  query.similar_to = std::move(*seeds);
  auto min_hits = single_flag_value(flags, "min-seed-hits");
  ORVANE_TRY(min_hits);
  if (*min_hits) {
    auto value = parse_u32_option("min-seed-hits", **min_hits);
    ORVANE_TRY(value);
    // Zero parses as a number but is refused here.
    if (*value == 0) return unexpected(min_seed_hits_error());
    query.min_seed_hits = *value;
  }
  // parse_paging is told whether this is a similarity search, so the seeds must be parsed before
  // it.
  auto paging = parse_paging(flags, !query.similar_to.empty());
  ORVANE_TRY(paging);
  query.paging = std::move(*paging);
  auto q_fields = parse_q_fields(values_of(flags, "q-fields"));
  ORVANE_TRY(q_fields);
  query.q_fields = std::move(*q_fields);
  auto sort = single_flag_value(flags, "sort");
  ORVANE_TRY(sort);
  if (*sort) {
    auto spec = parse_sort(**sort);
    ORVANE_TRY(spec);
    query.sort = std::move(*spec);
  }
  query.refresh = has_refresh_flag(flags);
  return query;
}

// A request without a condition uses no token.
bool query_uses_result_token(const std::optional<SelectExpr>& condition) {
  return condition && uses_token(*condition);
}

}  // namespace orvane::cli::queries
