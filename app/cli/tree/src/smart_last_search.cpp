// --smart search-query: the window's last search saved as a smart
// collection, as the window's "Save search conditions" does; and the format
// filters of a saved search turned into conditions.
#include <algorithm>
#include <charconv>

#include "base/logging.h"
#include "cli_tree/smart_conditions.h"
#include "smart_last_search.h"

namespace orvane::cli::tree {
namespace {

// Builds a smart collection's query from the snapshot of the app's last search.
// smart_query_from_last_search refuses unsuitable calls, parses the snapshot, copies its text,
// scope, tags and sort into a new rule object and has check_built_query validate the result. When
// all conditions must match, rules_from_format_filters first turns the format filters into
// ordinary conditions. Filters it cannot express are not dropped but come back as a residual,
// which is stored beside the conditions.
constexpr std::string_view kLog = "orvane::cli";

struct Bucket {
  std::string_view name;
  std::int64_t from;
  // Last value that belongs to the bucket, itself included; nullopt means there is no upper end.
  std::optional<std::int64_t> to;
};
// Ordered and without gaps, each bucket starting one above the end of the one before. The merging
// of neighbours below depends on both.
constexpr Bucket kBuckets[] = {{"short", 1, 999}, {"medium", 1000, 9999}, {"long", 10000, 59999}, {"veryLong", 60000, std::nullopt}};

// A missing key, another type and an empty array all count as "no filter".
bool non_empty_array(const SortedJson& filters, const char* key) {
  auto it = filters.find(key);
  return it != filters.end() && it->is_array() && !it->empty();
}

// Each a non-empty text of ASCII digits that fits a signed 64-bit number.
std::optional<std::vector<std::int64_t>> digit_string_numbers(const SortedJson& values) {
  std::vector<std::int64_t> out;
  for (const auto& v : values) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    // from_chars accepts a leading minus, so this test is what refuses "-16". "24" passes and
    // becomes 24.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Reached with digits only, so a failure here means the number is too large for 64 bits.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    out.push_back(n);
  }
  return out;
}

SortedJson list_value(const char* type, SortedJson values) { return SortedJson{{"type", type}, {"value", std::move(values)}}; }

}  // namespace

// Each filter goes either to the conditions or to the residual as a whole, so a partly understood
// list is never split. Input that is not an object gives an empty result.
FormatFilterRules rules_from_format_filters(const SortedJson& filters) {
  FormatFilterRules out;
  if (!filters.is_object()) return out;
  SortedJson residual = SortedJson::object();
  if (non_empty_array(filters, "formats")) {
    static const char* kNames[] = {"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
    const auto& formats = filters["formats"];
    SortedJson names = SortedJson::array();
    bool known = true;
    for (const auto& f : formats) {
      // The range test guards the index into kNames below: one entry such as 7 sends the complete
      // formats list to the residual, and the names gathered so far are discarded.
      if (!f.is_number_integer() || f.get<std::int64_t>() < 0 || f.get<std::int64_t>() > 6) {
        known = false;
        break;
      }
      names.push_back(kNames[f.get<std::int64_t>()]);
    }
    if (known) out.conditions.push_back(condition_json("fileType", "in", list_value("stringList", std::move(names))));
    else residual["formats"] = formats;
  }
  if (non_empty_array(filters, "channels"))
    out.conditions.push_back(condition_json("channels", "in", list_value("numberList", filters["channels"])));
  if (non_empty_array(filters, "bitDepths")) {
    if (auto depths = digit_string_numbers(filters["bitDepths"]))
      out.conditions.push_back(condition_json("bitDepth", "in", list_value("numberList", *depths)));
    else
      residual["bitDepths"] = filters["bitDepths"];
  }
  const auto other = filters.find("sampleRateOther");
  // With this flag on, no sampleRate condition is made. The listed rates and the flag stay
  // together in the residual, because a condition with the rates alone would lose the flag.
  if (other != filters.end() && other->is_boolean() && other->get<bool>()) {
    if (non_empty_array(filters, "sampleRates")) residual["sampleRates"] = filters["sampleRates"];
    residual["sampleRateOther"] = true;
  } else if (non_empty_array(filters, "sampleRates")) {
    out.conditions.push_back(condition_json("sampleRate", "in", list_value("numberList", filters["sampleRates"])));
  }
  // Both true and false are real choices here; a value that is not a boolean means no filter.
  if (auto loop = filters.find("hasLoop"); loop != filters.end() && loop->is_boolean())
    out.conditions.push_back(condition_json("hasLoop", "eq", SortedJson{{"type", "boolean"}, {"value", loop->get<bool>()}}));
  if (non_empty_array(filters, "lengthBuckets")) {
    const auto& given = filters["lengthBuckets"];
    std::vector<std::size_t> numbers;
    bool ok = true;
    for (const auto& b : given) {
      auto it = std::find_if(std::begin(kBuckets), std::end(kBuckets),
                             [&](const Bucket& k) { return b.is_string() && b.get_ref<const std::string&>() == k.name; });
      if (it == std::end(kBuckets)) {
        ok = false;
        break;
      }
      numbers.push_back(static_cast<std::size_t>(it - std::begin(kBuckets)));
    }
    // Sorting lets the selection order be ignored and makes neighbours easy to test.
    std::sort(numbers.begin(), numbers.end());
    // Numbers must rise by exactly 1. "long" and "medium" sort to 1, 2 and pass; "short" and
    // "long" give 0, 2 and fail, as does the same bucket given twice.
    for (std::size_t i = 1; ok && i < numbers.size(); ++i) ok = numbers[i] == numbers[i - 1] + 1;
    if (ok) {
      const Bucket& first = kBuckets[numbers.front()];
      const Bucket& last = kBuckets[numbers.back()];
      // Neighbouring buckets join into one span: medium and long give between 1000 and 59999. If
      // the last is veryLong there is no upper end, so long and veryLong give gte 10000.
      if (last.to)
        out.conditions.push_back(condition_json("duration", "between",
                                                SortedJson{{"type", "numberRange"}, {"min", first.from}, {"max", *last.to}}));
      else
        out.conditions.push_back(condition_json("duration", "gte", SortedJson{{"type", "number"}, {"value", first.from}}));
    } else {
      residual["lengthBuckets"] = given;
    }
  }
  if (non_empty_array(filters, "ratings"))
    out.conditions.push_back(condition_json("rating", "in", list_value("numberList", filters["ratings"])));
  // Left unset when empty, so the caller does not store an empty formatFilters object.
  if (!residual.empty()) out.residual = std::move(residual);
  return out;
}

Result<SmartRulesText, CmdError> smart_query_from_last_search(const SmartRulesContext& context,
                                                              const std::vector<std::string>& q_fields,
                                                              const std::optional<std::string>& saved_query) {
  // The presence of a saved query marks an update, even if its text is empty; creation has to pass
  // nullopt.
  if (saved_query)
    return unexpected(bad_args_error("update collection --smart takes the conditions as JSON; search-query: is only for "
                                     "create collection")
                          .with_hint("the app's rule editor has no \"use the current search\" for an existing smart "
                                     "collection; read the rules with orvane get collections --smart <collection>, "
                                     "change them, and pass the JSON"));
  if (!q_fields.empty())
    return unexpected(bad_args_error("--smart search-query: saves the app's last search with its own search fields, so it "
                                     "does not take --q-fields"));
  if (!context.last_search)
    return unexpected(CmdError::make("notFound", "no search to save: run a search in the app first (searches run with "
                                                 "orvane search sounds do not count)")
                          .with_hint("or give the conditions as JSON: --smart '{\"q\":\"rain\"}'"));
  SortedJson snapshot;
  try {
    snapshot = SortedJson::parse(*context.last_search);
  } catch (const SortedJson::parse_error& e) {
    logging::record(logging::Level::Warn, kLog, "CLI: 画面の検索のスナップショットを読めない", {{"error", e.what()}});
    return unexpected(bad_args_error("the last search in the app could not be read")
                          .with_hint("run the search in the app again, then retry"));
  }
  const bool object = snapshot.is_object();
  // Returns a copy, and null for a missing key, so the code below treats absent and null alike. A
  // snapshot that is not an object yields null for everything and ends at the check for search
  // text.
  auto member = [&](const char* key) -> SortedJson {
    if (!object) return SortedJson(nullptr);
    auto it = snapshot.find(key);
    return it == snapshot.end() ? SortedJson(nullptr) : *it;
  };
  const SortedJson query = member("query");
  const std::string text = query.is_string() ? trim_unicode(query.get<std::string>()) : std::string();
  // The text is trimmed first, so a search of blanks alone is refused too.
  if (text.empty())
    return unexpected(bad_args_error("the last search in the app has no search text, and the app's rule editor saves a "
                                     "smart collection only with one")
                          .with_hint("search with * in the app for every sound, or give the conditions as JSON: --smart "
                                     "'{\"all\":[\u2026]}'"));
  SortedJson rule = SortedJson::object();
  rule["version"] = 2;
  rule["query"] = text;
  SortedJson conditions = member("conditions").is_array() ? member("conditions") : SortedJson::array();
  const bool any = member("matchMode") == SortedJson("any");
  const SortedJson filters = member("formatFilters");
  // Under "any", a filter added as a condition would become one more alternative and widen the
  // result, so the filters are kept whole beside the conditions. Under "all" they can join the
  // list without changing what matches.
  if (any) {
    if (!filters.is_null()) rule["formatFilters"] = filters;
  } else if (!filters.is_null()) {
    auto derived = rules_from_format_filters(filters);
    for (auto& c : derived.conditions) conditions.push_back(std::move(c));
    if (derived.residual) rule["formatFilters"] = std::move(*derived.residual);
  }
  rule["matchMode"] = any ? "any" : "all";
  SortedJson libraries = SortedJson::array();
  // An array in libraryIds wins even when empty: [] with libraryId 4 stores no library
  // restriction. The single libraryId counts only when libraryIds is null or absent.
  if (const SortedJson ids = member("libraryIds"); ids.is_array())
    libraries = ids;
  else if (ids.is_null() && !member("libraryId").is_null())
    libraries.push_back(member("libraryId"));
  if (!libraries.empty()) rule["libraryIds"] = std::move(libraries);
  SortedJson dirs = SortedJson::array();
  // The list and the single scopeDirId are merged without repeats, in order of first appearance:
  // [3,5] and 5 give [3,5].
  auto add_dir = [&](const SortedJson& v) {
    if (std::find(dirs.begin(), dirs.end(), v) == dirs.end()) dirs.push_back(v);
  };
  if (member("scopeDirIds").is_array())
    for (const auto& v : member("scopeDirIds")) add_dir(v);
  if (!member("scopeDirId").is_null()) add_dir(member("scopeDirId"));
  if (!dirs.empty()) rule["scopeDirIds"] = std::move(dirs);
  if (member("scopeFolderIds").is_array() && !member("scopeFolderIds").empty()) rule["scopeFolderIds"] = member("scopeFolderIds");
  // tagMode is written only along with tags, and "OR" stands in when the snapshot has none.
  if (member("tagIds").is_array() && !member("tagIds").empty()) {
    rule["tagIds"] = member("tagIds");
    rule["tagMode"] = member("tagMode").is_null() ? SortedJson("OR") : member("tagMode");
  }
  if (!member("searchFields").is_null()) rule["searchFields"] = member("searchFields");
  if (!member("sort").is_null()) rule["sort"] = member("sort");
  if (!conditions.empty()) rule["conditions"] = std::move(conditions);
  // Runs last, on the finished object, so the check covers the derived conditions and the residual
  // as well; its text is what gets stored, not the local rule.
  auto checked = check_built_query(context, rule);
  ORVANE_TRY(checked);
  SmartRulesText out;
  out.query = std::move(*checked);
  return out;
}

}  // namespace orvane::cli::tree
