// Reading the options of the sound updates.
#include "cli_verbs/sound_update_options.h"

#include <algorithm>
#include <limits>
#include <set>

#include "domain_search/text_util.h"

namespace orvane::cli_verbs {
namespace {

CmdError bad_args(std::string message) { return CmdError::make("badArgs", std::move(message)); }

// Null stands for both a flag that was not given and one given with an empty list, so callers may
// call front() on a non-null result. The pointer looks into `flags` and lasts no longer than that
// map.
const std::vector<std::string>* values_of(const FlagMap& flags, const std::string& name) {
  auto it = flags.find(name);
  return it == flags.end() || it->second.empty() ? nullptr : &it->second;
}

// An optional leading "+", then decimal digits only, at most `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
  // A lone "+" leaves nothing and is refused by the next line, as an empty text is.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is tested after each digit, so a long number stops early and cannot wrap. With max
    // 255, "300" goes 3, 30, 300 and is refused at the last digit.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}


}  // namespace

// An option that was not given yields an empty list, not an error. Values are compared after
// trimming and the first spelling keeps its place, so "A", " A " and "B" give A, B.
Result<std::vector<std::string>, CmdError> read_tag_option_values(const FlagMap& flags, const std::string& option) {
  std::vector<std::string> out;
  const auto* values = values_of(flags, option);
  if (!values) return out;
  for (const auto& raw : *values) {
    std::string text(domain::search::trim_unicode_whitespace(raw));
    if (text.empty()) return unexpected(bad_args("--" + option + " needs a tag (\"Parent/Child\" or tag:#<id>)"));
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

// Checks what the options alone can tell, without the tag tree, so both prepare functions call it
// before they ask for the services.
Result<SoundUpdateFlags, CmdError> sound_update_flags(const FlagMap& flags) {
  SoundUpdateFlags out;
  if (const auto* rating = values_of(flags, "rating")) {
    if (rating->size() > 1) return unexpected(bad_args("--rating can be given only once"));
    // Read as an 8-bit number first, so 300 and 6 are refused alike.
    auto value = read_unsigned(rating->front(), 255);
    if (!value || *value > 5) return unexpected(bad_args("--rating expects 0 to 5 (0 = no rating), got: " + rating->front()));
    out.has_rating = true;
    out.rating = static_cast<std::uint8_t>(*value);
  }
  auto add = read_tag_option_values(flags, "add-tag");
  ORVANE_TRY(add);
  auto remove = read_tag_option_values(flags, "remove-tag");
  ORVANE_TRY(remove);
  out.add_tags = std::move(*add);
  out.remove_tags = std::move(*remove);
  // has_rating is tested rather than the rating's value, because --rating 0 is a real request that
  // clears the rating.
  if (!out.has_rating && out.add_tags.empty() && out.remove_tags.empty())
    return unexpected(bad_args("nothing to change: give --rating, --add-tag or --remove-tag")
                          .with_hint("e.g. --rating 4 --add-tag \"Delivery/Approved\""));
  // This compares the texts as typed. One tag given as a path here and as tag:#<id> there passes,
  // and is caught by resolve_plan_tags once both are ids.
  for (const auto& tag : out.add_tags)
    if (std::find(out.remove_tags.begin(), out.remove_tags.end(), tag) != out.remove_tags.end())
      return unexpected(tag_added_and_removed_error(tag));
  return out;
}

Result<TakeOption, CmdError> read_take_option(const FlagMap& flags, bool similar_given) {
  const auto* values = values_of(flags, "take");
  if (!values) {
    if (similar_given)
      return unexpected(bad_args("--similar-to needs --take n with a change command")
                            .with_hint("similar sounds are a ranking cut at " + std::to_string(kSimilarRankingCut) +
                                       "; say how many of the closest to change, e.g. --take 50"));
    return TakeOption{};
  }
  if (values->size() > 1) return unexpected(bad_args("--take can be given only once"));
  auto value = read_unsigned(values->front(), std::numeric_limits<std::uint32_t>::max());
  if (!value || *value == 0) return unexpected(bad_args("--take expects a number from 1, got: " + values->front()));
  // Zero and non-numbers are refused above for every query, while this upper bound holds just for
  // a similarity ranking. A plain condition may take up to the 32-bit maximum.
  if (similar_given && *value > kSimilarRankingCut)
    return unexpected(bad_args("--take is at most " + std::to_string(kSimilarRankingCut) + " with --similar-to, got " +
                               std::to_string(*value)));
  return TakeOption{true, static_cast<std::uint32_t>(*value)};
}

Result<UpdateSoundsQuery, CmdError> sound_update_query(const std::vector<std::string>& refs, const FlagMap& flags) {
  auto query = queries::build_sound_query(refs, flags);
  ORVANE_TRY(query);
  const bool similar = !query->similar_to.empty();
  // A command with options but no selection, such as a bare --rating 4, ends here instead of
  // reaching the evaluation with nothing to narrow it.
  if (!query->condition && !similar)
    return unexpected(bad_args("give the sounds to change: references or conditions")
                          .with_hint("e.g. --in library:<name>, --in result:<token>, or --in home: for the home libraries"));
  auto take = read_take_option(flags, similar);
  ORVANE_TRY(take);
  // For a similarity query the take also becomes the page limit. For plain conditions the limit
  // stays as built, and resolve_sound_update_targets cuts the matches afterwards.
  if (similar && take->given) query->paging.limit = take->take;
  // Always from the first match; --all would rank 5000 deep.
  query->paging.all = false;
  query->paging.cursor.reset();
  return UpdateSoundsQuery{std::move(*query), *take};
}

CmdError tag_added_and_removed_error(const std::string& text) {
  return bad_args("the same tag is both added and removed: " + text)
      .with_hint("give each tag to only one of --add-tag and --remove-tag");
}

CmdError add_tag_lineage_error() {
  return bad_args("--add-tag has both a tag and its parent (or child); a sound cannot have both")
      .with_hint("adding a tag removes its parent and child tags from the sound; add only one of them");
}

// Gives each added tag its relatives, which the preview uses to take them off a sound. An empty
// result means two of the given tags are related: with 7 a child of 3, adding both 3 and 7 finds 7
// among the relatives of 3. No tags at all give an empty map, which is not a refusal.
std::optional<TagRelatives> check_tag_lineage(const search_index::TagIndex& tags, const std::vector<std::uint32_t>& ids) {
  const std::set<std::uint32_t> given(ids.begin(), ids.end());
  TagRelatives out;
  for (auto id : ids) {
    auto relatives = tags.lineage_ids(id);
    // lineage_ids must not list the tag itself, or every added tag would clash with its own entry
    // in `given`.
    for (auto r : relatives)
      if (given.count(r)) return std::nullopt;
    out[id] = std::move(relatives);
  }
  return out;
}

}  // namespace orvane::cli_verbs
