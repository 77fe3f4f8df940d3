// Restored tags back in the stored smart collection rules that name them.
#include "domain_tags/smart_rule_tags.h"

#include <algorithm>
#include <utility>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::domain::tags {

namespace {

// Every smart collection's rule through `rewrite`, the changed ones written back.
template <typename Rewrite>
Result<void, infra::database::DbError> rewrite_smart_rules(infra::database::Connection& core, Rewrite rewrite) {
  // Changes are gathered first and written after the reading statement is gone, so the UPDATE does
  // not alter rows the SELECT is still stepping through.
  std::vector<std::pair<std::int64_t, std::string>> changed;
  {
    ORVANE_TRY_ASSIGN(auto st, core.prepare("SELECT id, query FROM lists WHERE kind = 'smart' AND query IS NOT NULL"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
      ORVANE_TRY_ASSIGN(auto rule, st.get_text(1));
      auto rewritten = rewrite(rule);
      // A rewrite with nothing to do must return the very same text; such a rule costs no write
      // and keeps its stored spacing.
      if (rewritten != rule) changed.emplace_back(id, std::move(rewritten));
    }
  }
  for (const auto& [id, rule] : changed) {
    ORVANE_TRY_ASSIGN(auto st, core.prepare_cached("UPDATE lists SET query = ?2 WHERE id = ?1"));
    ORVANE_TRY(st.bind(1, id));
    ORVANE_TRY(st.bind(2, std::string_view(rule)));
    ORVANE_TRY(st.execute());
  }
  return {};
}

}  // namespace

namespace {

// The names of the smart collections whose rules list any of `named_ids` under `key`.
std::vector<std::string> smart_collections_naming(infra::database::Db& db, std::string_view key,
                                                  const std::vector<std::int64_t>& named_ids) {
  using infra::database::Connection;
  using infra::database::DbError;
  // With no ids nothing can match, so core.db is not read.
  if (named_ids.empty()) return {};
  auto named = infra::database::db::with_core(db, [&](Connection& c) -> Result<std::vector<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT name, query FROM lists WHERE kind = 'smart' AND query IS NOT NULL ORDER BY name"));
    std::vector<std::string> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto name, st.get_text(0));
      ORVANE_TRY_ASSIGN(auto rule, st.get_text(1));
      // Exceptions are switched off: text that is not JSON comes back as a discarded value, and
      // such a rule is passed over like one without an array under `key`.
      auto doc = json::Json::parse(rule, nullptr, false);
      if (doc.is_discarded() || !doc.is_object()) continue;
      auto ids = doc.find(key);
      if (ids == doc.end() || !ids->is_array()) continue;
      const bool names = std::any_of(ids->begin(), ids->end(), [&](const json::Json& id) {
        // The integer test comes first because `get` would throw on an element such as a string.
        return id.is_number_integer() && std::find(named_ids.begin(), named_ids.end(), id.get<std::int64_t>()) != named_ids.end();
      });
      if (names) out.push_back(std::move(name));
    }
    return out;
  });
  // A failed read gives the same empty list as no match; the caller sees no error from here.
  if (!named) return {};
  return std::move(*named);
}

}  // namespace

std::vector<std::string> smart_collections_naming_tags(infra::database::Db& db, const std::vector<std::int64_t>& tag_ids) {
  return smart_collections_naming(db, "tagIds", tag_ids);
}

std::vector<std::string> smart_collections_naming_library_folders(infra::database::Db& db,
                                                                  const std::vector<std::int64_t>& folder_ids) {
  return smart_collections_naming(db, "scopeFolderIds", folder_ids);
}

std::string tag_deletion_smart_warning(const std::string& collection) {
  return "collection:" + collection +
         " names this tag: once it is deleted the smart collection selects nothing until the deletion is undone";
}

std::string folder_deletion_smart_warning(const std::string& collection) {
  return "collection:" + collection +
         " names this folder: once it is deleted the smart collection selects nothing until the deletion is undone";
}

// Adds `id` at the end of `tagIds` unless it is there: [4, 9] with 7 becomes [4, 9, 7], and with 9
// the text comes back as it was. A rule that does not parse or has no `tagIds` array is returned
// unchanged too; no array is created for it.
std::string rule_with_tag(const std::string& rule, std::int64_t id) {
  auto doc = json::Json::parse(rule, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return rule;
  auto ids = doc.find("tagIds");
  if (ids == doc.end() || !ids->is_array()) return rule;
  for (const auto& named : *ids)
    if (named.is_number_integer() && named.get<std::int64_t>() == id) return rule;
  ids->push_back(id);
  return doc.dump();
}

// Puts `to` where `from` stood, keeping the order of the rest. From 3 to 8, [3, 5] becomes [8, 5],
// while [3, 5, 8] becomes [5, 8], since 8 is already listed and must not be added again.
std::string rule_with_tag_renumbered(const std::string& rule, std::int64_t from, std::int64_t to) {
  auto doc = json::Json::parse(rule, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return rule;
  auto ids = doc.find("tagIds");
  if (ids == doc.end() || !ids->is_array()) return rule;
  auto names = [&](std::int64_t wanted) {
    return std::any_of(ids->begin(), ids->end(),
                       [&](const json::Json& id) { return id.is_number_integer() && id.get<std::int64_t>() == wanted; });
  };
  // Leaving before the dump keeps the stored text byte for byte, which is how the caller tells
  // that nothing changed.
  if (!names(from)) return rule;
  const bool has_to = names(to);
  json::Json out = json::Json::array();
  for (const auto& id : *ids) {
    if (!(id.is_number_integer() && id.get<std::int64_t>() == from)) out.push_back(id);
    else if (!has_to) out.push_back(to);
  }
  *ids = std::move(out);
  return doc.dump();
}

// Opens no transaction of its own: on an error part way, the rules already updated are left to the
// caller's transaction.
Result<void, infra::database::DbError> renumber_tag_in_smart_rules(infra::database::Connection& core, std::int64_t from,
                                                                  std::int64_t to) {
  if (from == to) return {};
  return rewrite_smart_rules(core, [&](const std::string& rule) { return rule_with_tag_renumbered(rule, from, to); });
}

}  // namespace orvane::domain::tags
