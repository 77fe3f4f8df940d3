#pragma once
// How large a smart collection's rule may be stored. A rule is something a
// person writes: a few dozen condition rows at most. One far larger (an
// assistant's or a script's hundred thousand rows) would be evaluated again
// at every look at the collection tree, every listing and every count, and
// hold each of them for seconds. Every path that stores a rule refuses one
// beyond these bounds before anything is written.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::domain::search {

inline constexpr std::size_t kSmartRuleMaxConditionRows = 200;
inline constexpr std::size_t kSmartRuleMaxBytes = std::size_t{1} << 20;

// The refusal of a rule text beyond the bounds; none for one within them (or
// one that is no JSON object, which the rule's own checks refuse).
std::optional<std::string> smart_rule_too_large(std::string_view rule_json);

}  // namespace orvane::domain::search
