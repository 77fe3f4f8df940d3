#pragma once
// Keeping smart collection rules free of deleted tags: a rule naming a tag
// that is gone would otherwise stay silently narrowed to nothing, or, before
// tag ids were made unique for ever, pick up a new tag that got the old id.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::tags {

// The rule text without `deleted` in its "tagIds"; unchanged when it names
// none of them, is not JSON, or would be left with no tag at all (that rule
// keeps its ids and shows as broken rather than widening to every sound).
std::string rule_without_tags(const std::string& rule, const std::vector<std::int64_t>& deleted);

// Rewrites every smart collection's rule that way, inside the caller's core
// transaction (the one that deletes the tags). Errors: the database error.
[[nodiscard]] Result<void, infra::database::DbError> drop_tags_from_smart_rules(
    infra::database::Connection& core, const std::vector<std::int64_t>& deleted);

// The rule text with `id` added to its "tagIds" (a restored tag that its
// deletion took out); unchanged when it names it already, has no tag list or
// is not JSON.
std::string rule_with_tag(const std::string& rule, std::int64_t id);

// The rule text with `from` in its "tagIds" replaced by `to` (a deleted tag
// that came back under another id), `to` kept once; unchanged when it does
// not name `from` or is not JSON.
std::string rule_with_tag_renumbered(const std::string& rule, std::int64_t from, std::int64_t to);

// Rewrites every smart collection's rule that way, inside the caller's core
// transaction (the one that restores the tag). Errors: the database error.
[[nodiscard]] Result<void, infra::database::DbError> renumber_tag_in_smart_rules(
    infra::database::Connection& core, std::int64_t from, std::int64_t to);

}  // namespace orvane::domain::tags
