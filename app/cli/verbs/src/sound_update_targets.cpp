// The prepare step of the sound updates.
#include "cli_verbs/sound_update_targets.h"

#include <algorithm>
#include <charconv>

#include "base/logging.h"
#include "cli/ready_errors.h"
#include "cli_queries/sound_rows.h"
#include "cli_queries/tree_names.h"
#include "cli_tree/tree_rules.h"
#include "search_index/live_reads.h"

namespace orvane::cli_verbs {
namespace {

namespace q = queries;
constexpr std::string_view kLog = "orvane::cli";

// Walks the whole condition tree, so a token inside a Not or a nested group is found too. Tokens
// sit in reference lists or in an InResult node's text. Repeats are kept, in the order met.
void collect_tokens(const q::SelectExpr& node, std::vector<std::string>& out) {
  using K = q::SelectExpr::Kind;
  switch (node.kind) {
    case K::All:
    case K::Any:
    case K::Not:
      for (const auto& child : node.children) collect_tokens(child, out);
      break;
    case K::Refs:
    case K::NotSimilarTo:
      for (const auto& ref : node.refs)
        if (const auto* r = std::get_if<q::ResultRef>(&ref)) out.push_back(r->token);
      break;
    case K::InResult:
      out.push_back(node.text);
      break;
    default:
      break;
  }
}

// The exact path is tried first. Otherwise the path is walked from the root tags one name at a
// time, so a spelling that differs from the stored path can still match where name_key gives equal
// keys.
std::optional<std::uint32_t> tag_by_path(const search_index::TagIndex& tags, std::string_view path) {
  if (auto it = tags.path_to_id.find(std::string(path)); it != tags.path_to_id.end()) return it->second;
  // Each name among the children of the one before it, compared as names are.
  const std::vector<std::uint32_t>* level = &tags.root_tag_ids;
  std::optional<std::uint32_t> found;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // For "Delivery/Approved" the first pass takes "Delivery" and the second takes "Approved",
    // where no further slash is found and the rest of the text is used.
    const std::string key = cli::tree::name_key(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    found.reset();
    // The first tag of the level with an equal key wins. A name whose key is empty matches
    // nothing, so it cannot pick a tag by accident.
    for (auto id : *level)
      if (const auto* n = tags.node(id); n && !key.empty() && cli::tree::name_key(n->name) == key) {
        found = id;
        break;
      }
    if (!found) return std::nullopt;
    if (slash == std::string_view::npos) return found;
    // The node was found non-null in the loop above, so it can be followed here without another
    // test.
    level = &tags.node(*found)->children;
    start = slash + 1;
  }
}

// Takes a path, tag:<path>, #<id> or tag:#<id>. Once the optional "tag:" is off, a leading "#"
// means an id, and the text is not tried as a path.
Result<std::uint32_t, CmdError> resolve_tag_ref(const search_index::TagIndex& tags, const std::string& text) {
  std::string_view rest = text;
  if (rest.starts_with("tag:")) rest.remove_prefix(4);
  if (rest.starts_with("#")) {
    std::uint32_t id = 0;
    auto digits = rest.substr(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // All the characters must be digits and the number must fit 32 bits. "#12a" stops before the
    // "a", "#" has no digits, and "#0" is refused because ids start from 1.
    if (ec != std::errc{} || end != digits.data() + digits.size() || id == 0)
      return unexpected(CmdError::make("badArgs", "tag:#<id> must be a positive integer: " + text));
    if (!tags.node(id))
      return unexpected(queries::missing_id_error("tag", id));
    return id;
  }
  if (auto id = tag_by_path(tags, rest)) return *id;
  return unexpected(CmdError::make("notFound", "no tag at: " + text)
                        .with_hint("check the path with: orvane get tags (a missing tag is not created; create it first)"));
}

// Library id 0 marks a scratch sound, which belongs to no registered library.
bool is_scratch(const q::SoundKey& key) { return key.library_id == 0; }

// Ends in an error in every case; the return type just lets the caller return it directly. The
// error's details list the matching sounds so that the user can pick one.
Result<PreparedSoundUpdate, CmdError> ambiguous(const q::QueryServices& services, const std::string& reference,
                                                const q::SoundKeys& keys) {
  auto loader = q::SoundRowLoader::load(*services.db, services.scratch);
  ORVANE_TRY(loader);
  loader->keep_only({"id", "path"});
  auto rows = loader->rows(keys);
  ORVANE_TRY(rows);
  SortedJson candidates = SortedJson::array();
  for (const auto& key : keys) {
    // Candidates follow the order of the keys, not of the rows. A sound without a row stays in the
    // list with null id and path, so the list is as long as the number in the message.
    SortedJson c{{"id", nullptr}, {"path", nullptr}};
    for (const auto& row : *rows)
      if (row.key == key) {
        if (row.fields.contains("id")) c["id"] = row.fields["id"];
        if (row.fields.contains("path")) c["path"] = row.fields["path"];
      }
    candidates.push_back(std::move(c));
  }
  CmdError e = CmdError::make("ambiguous", reference + " matches " + std::to_string(keys.size()) + " sounds")
                   .with_hint("give one of the candidates' id (<library_uuid>:<file_id>), or use update sounds to change them all");
  e.details = SortedJson{{"candidates", std::move(candidates)}};
  return unexpected(std::move(e));
}

}  // namespace

CmdError scratch_not_changeable_error() {
  return CmdError::make("scratchReadOnly", "scratch sounds have no rating or tags (as in the app)")
      .with_hint("register the file in a library first, or leave scratch sounds out (e.g. --not scratch:)");
}

Result<std::vector<std::uint32_t>, CmdError> resolve_tag_refs(const search_index::TagIndex& tags,
                                                              const std::vector<std::string>& refs) {
  std::vector<std::uint32_t> out;
  for (const auto& ref : refs) {
    auto id = resolve_tag_ref(tags, ref);
    ORVANE_TRY(id);
    // Duplicates are dropped by id, so a path and the tag:#<id> of the same tag become one entry,
    // which the comparison of texts could not see.
    if (std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
  }
  return out;
}

std::optional<std::uint32_t> first_common_tag(const std::vector<std::uint32_t>& add,
                                              const std::vector<std::uint32_t>& remove) {
  for (auto id : add)
    if (std::find(remove.begin(), remove.end(), id) != remove.end()) return id;
  return std::nullopt;
}

namespace {

// The plan's tags to add and to take off, as the tag tree names them.
Result<void, CmdError> resolve_plan_tags(const search_index::TagIndex& tags, const SoundUpdateFlags& flags,
                                         SoundUpdatePlan& plan) {
  // The plan is written after all the checks have passed, so a refusal leaves its tag fields
  // untouched. Both lists have to be ids before they can be compared.
  auto add = resolve_tag_refs(tags, flags.add_tags);
  ORVANE_TRY(add);
  auto remove = resolve_tag_refs(tags, flags.remove_tags);
  ORVANE_TRY(remove);
  if (auto common = first_common_tag(*add, *remove))
    return unexpected(tag_added_and_removed_error("tag:#" + std::to_string(*common)));
  auto relatives = check_tag_lineage(tags, *add);
  if (!relatives) return unexpected(add_tag_lineage_error());
  plan.add_tag_ids = std::move(*add);
  plan.remove_tag_ids = std::move(*remove);
  plan.relatives = std::move(*relatives);
  return {};
}

}  // namespace

// Returns the index generation of each result token in the query, from its condition and its
// similar sounds, for the caller to keep with the plan. A query with refresh returns an empty list
// without looking up a token.
Result<std::vector<std::uint64_t>, CmdError> check_result_tokens(const q::QueryServices& services,
                                                                 const q::SoundQuery& query) {
  std::vector<std::uint64_t> out;
  if (query.refresh) return out;
  std::vector<std::string> tokens;
  if (query.condition) collect_tokens(*query.condition, tokens);
  for (const auto& seed : query.similar_to)
    if (const auto* r = std::get_if<q::ResultRef>(&seed)) tokens.push_back(r->token);
  for (const auto& token : tokens) {
    // Without a token store, each token is treated as unknown, which ends in the same "stale"
    // error as an expired one.
    auto hit = services.tokens ? services.tokens->lookup(token, services.now)
                               : Result<q::TokenHit, q::TokenLookupError>(unexpected(q::TokenLookupError::Unknown));
    if (!hit) {
      logging::record(logging::Level::Warn, kLog, "CLI: 変更の対象の結果トークンを検査の前に取り出せません",
                      {{"token", token}, {"error", hit.error() == q::TokenLookupError::Expired ? "Expired" : "Unknown"}});
      return unexpected(CmdError::make("stale", "the result token " + token +
                                                    " could not be checked against the current index (it may have expired)")
                            .with_hint("run the search again (orvane search sounds …) and use the new token"));
    }
    out.push_back(hit->generation);
  }
  return out;
}

// Shared by both commands. A request with a reference must come down to exactly one sound, while
// one without may match none or many. The plan it fills is what run_sound_update later works from.
Result<PreparedSoundUpdate, CmdError> resolve_sound_update_targets(const q::QueryServices& services,
                                                                   const TargetRequest& request) {
  auto evaluation = q::evaluate_sound_query(services, request.query);
  ORVANE_TRY(evaluation);
  q::SoundKeys matches = std::move(evaluation->keys);
  // Keeps the first matches in the order of the evaluation: 120 matches with --take 50 leave 50.
  // The cut precedes the scratch check, so a scratch sound beyond it does not refuse the change.
  if (request.take.given && matches.size() > request.take.take) matches.resize(request.take.take);

  if (request.reference) {
    if (matches.empty())
      return unexpected(CmdError::make("notFound", "no registered sound matches: " + *request.reference)
                            .with_hint("check the path or id with: orvane search sounds <path>"));
    if (matches.size() > 1) return ambiguous(services, *request.reference, matches);
  }
  // Scratch sounds are refused, never skipped silently.
  if (std::any_of(matches.begin(), matches.end(), is_scratch)) return unexpected(scratch_not_changeable_error());

  PreparedSoundUpdate out;
  SoundUpdatePlan& plan = out.plan;
  {
    auto access = services.index->read();
    if (!access) return unexpected(CmdError::make("internal", "rebuild guard poisoned (read): " + access.error()));
    // Set from inside the callback, because the tag tree is at hand just there. Reading the tree
    // and resolving the tags can fail separately.
    Result<void, CmdError> resolved;
    auto read = search_index::read_tag_tree(*access, [&](const search_index::TagIndex& tags) {
      resolved = resolve_plan_tags(tags, request.flags, plan);
    });
    // This must be tested before `resolved`: if the tree could not be read, the callback may not
    // have run and `resolved` would still hold its initial success.
    if (!read) return unexpected(CmdError::make("internal", read.error()));
    if (!resolved) return unexpected(std::move(resolved).error());
  }
  // The read access ended with the block above, so it is not held during the token lookups.
  auto generations = check_result_tokens(services, request.query);
  ORVANE_TRY(generations);
  out.token_generations = std::move(*generations);
  plan.keys = std::move(matches);
  plan.has_rating = request.flags.has_rating;
  plan.rating = request.flags.rating;
  plan.warnings = std::move(evaluation->warnings);
  plan.unmatched = std::move(evaluation->unmatched);
  plan.unread_libraries = std::move(evaluation->unread_libraries);
  // Counted after the keys are moved in and after --take, so it is the number of sounds to change
  // and not the number the query found.
  plan.matched = plan.keys.size();
  // Decides the form of the reply: one sound's before and after, or counts for several.
  plan.single = request.reference.has_value();
  return out;
}

// The options and the reference are checked before the services are asked for, so a mistyped
// command gets its own error even if the app is not ready.
Result<PreparedSoundUpdate, CmdError> prepare_update_sound(const ServicesSource& services, const CmdRequest& request) {
  auto flags = sound_update_flags(request.flags);
  ORVANE_TRY(flags);
  if (request.refs.size() != 1)
    return unexpected(CmdError::make("badArgs", "update sound takes exactly one sound").with_hint("use update sounds for several"));
  const std::string& text = request.refs.front();
  auto ref = q::parse_sound_ref(text);
  ORVANE_TRY(ref);
  if (std::holds_alternative<q::ScratchRef>(*ref)) return unexpected(scratch_not_changeable_error());
  // A set or a search result can name several sounds, so it is refused by its kind, even if it
  // would hold just one.
  if (std::holds_alternative<q::AppSetRef>(*ref) || std::holds_alternative<q::ResultRef>(*ref))
    return unexpected(CmdError::make("badArgs", "update sound takes one sound, got: " + text)
                          .with_hint("use update sounds " + text + " to change every sound it names"));
  // The query is built from the reference alone. The command's flags are not passed, so no
  // condition in them can narrow or widen the match.
  auto query = q::build_sound_query({text}, {});
  ORVANE_TRY(query);
  auto states = services ? services() : Result<q::QueryServices, CmdError>(unexpected(cli::app_not_ready_reply()));
  ORVANE_TRY(states);
  // Has to be set before the call below, which hands these services on to the evaluation.
  states->changing = true;
  // Passing the text as the reference makes the resolver insist on one match and marks the plan as
  // single. The default take leaves the matches uncut, so a second match is seen and reported as
  // ambiguous.
  return resolve_sound_update_targets(*states, TargetRequest{*query, *flags, TakeOption{}, text});
}

Result<PreparedSoundUpdate, CmdError> prepare_update_sounds(const ServicesSource& services, const CmdRequest& request) {
  auto flags = sound_update_flags(request.flags);
  ORVANE_TRY(flags);
  auto query = sound_update_query(request.refs, request.flags);
  ORVANE_TRY(query);
  auto states = services ? services() : Result<q::QueryServices, CmdError>(unexpected(cli::app_not_ready_reply()));
  ORVANE_TRY(states);
  states->changing = true;
  // With no reference, an empty match is not an error here: the plan goes on without keys, and the
  // run step decides how to answer it.
  return resolve_sound_update_targets(*states, TargetRequest{query->query, *flags, query->take, std::nullopt});
}

}  // namespace orvane::cli_verbs
