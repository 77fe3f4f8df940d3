#pragma once
// Smart collection rules and restored tags. A deletion leaves the rules that
// name the tag as stored (they select nothing and say why until the tag comes
// back); a restore under another id, or of a tag a deletion from before took
// out of a rule, writes the rule to name it again.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::tags {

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
