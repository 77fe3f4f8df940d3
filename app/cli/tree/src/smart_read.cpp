// A stored smart rule written back as --select JSON, --q-fields and --sort.
#include "cli_tree/smart_read.h"

#include <algorithm>
#include <limits>

#include "cli_queries/time_texts.h"
#include "cli_tree/smart_conditions.h"
#include "database/collections.h"
#include "database/libraries.h"
#include "domain_search/live_index.h"
#include "cli_tree/tree_rules.h"
#include "domain_search/smart_evaluation.h"
#include "domain_search/smart_query.h"
#include "search_index/tag_tree_access.h"

namespace orvane::cli::tree {
namespace {

namespace ds = domain::search;
using ds::SmartValueType;

// These texts are the reasons shown beside each part of a rule that could not be written back. An
// entry carrying one of them leaves the whole select null.
const std::string kBroken = "the saved rules cannot be read (the smart collection is broken; fix it in the app)";
const std::string kGone =
    "it points at something that no longer exists (the smart collection's references are broken; fix it in the app)";
const std::string kFilter =
    "a format filter kept from a saved search (32-bit float, other sample rates, or length ranges that are not next "
    "to each other) cannot be written in --where";
const std::string kMcp = "a rule made through MCP that the app's rule editor does not have";
const std::string kEmpty = "an empty range (it matches nothing)";

// A named length range in milliseconds. Both ends belong to the range; without an upper end it is
// open.
struct Bucket {
  std::string_view name;
  std::int64_t from;
  std::optional<std::int64_t> to;
};
// The order matters: each range starts one millisecond after the one before it ends (999, then
// 1000), so neighbours in this table can be merged into one range by position alone.
constexpr Bucket kBuckets[] = {{"short", 1, 999}, {"medium", 1000, 9999}, {"long", 10000, 59999}, {"veryLong", 60000, std::nullopt}};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

SortedJson where(const std::string& text) { return SortedJson{{"where", text}}; }
SortedJson all_of(SortedJson leaves) { return SortedJson{{"all", std::move(leaves)}}; }
// One line of not_expressed: which part of the saved rule it was, and why it could not be written.
SortedJson entry(std::string rule, const std::string& reason) { return SortedJson{{"rule", std::move(rule)}, {"reason", reason}}; }

// Puts commas without spaces between the values, as the "in" lists of --where are built here: 1, 2
// and 3 give "1,2,3".
template <typename T>
std::string joined(const std::vector<T>& values, const auto& text) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + text(values[i]);
  return out;
}

// Milliseconds as seconds: whole, else the shortest decimal (1.5, 0.001).
std::string length_text(std::int64_t ms) {
  // The size is held unsigned because the smallest 64-bit value has no positive counterpart;
  // negating it as a signed number would overflow.
  const bool negative = ms < 0;
  const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
  std::string out = (negative ? "-" : "") + std::to_string(m / 1000);
  if (m % 1000 != 0) {
    // Adding 1000 keeps the leading zeros of the fraction. For 1005 ms the rest is 5, 1005 loses
    // its first digit and leaves "005", so the text is 1.005; for 1500 ms "500" is shortened to
    // "5", giving 1.5. The loop below ends because the rest is not zero, so some digit other than
    // 0 remains.
    std::string fraction = std::to_string(1000 + m % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out;
}

// Rounds down for times before 1970 too, where plain division would round towards zero: -1 and
// -1000 both give -1, and -1001 gives -2. One is added before the sign is turned so that the
// smallest value does not overflow.
std::int64_t floor_seconds(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-(ms + 1)) / 1000) - 1; }
std::string utc_text(std::int64_t ms) { return queries::utc_time_text(floor_seconds(ms)); }

// A date opening a day (local midnight) or closing one (its last millisecond)
// as the local date alone; any other instant as UTC.
std::string date_text(std::int64_t ms, bool closing) {
  // The opening instant has to be a whole second, since the midnight test works in seconds and
  // would not see leftover milliseconds.
  if (!closing && ms % 1000 == 0 && queries::is_local_midnight(ms / 1000)) return queries::local_date_text(ms / 1000);
  // A closing instant is recognised by the next millisecond being a local midnight. The largest
  // value is ruled out first because adding one to it would overflow. The date is then taken from
  // the instant itself, which still lies in the day being closed.
  if (closing && ms < std::numeric_limits<std::int64_t>::max() && (ms + 1) % 1000 == 0 &&
      queries::is_local_midnight((ms + 1) / 1000))
    return queries::local_date_text(floor_seconds(ms));
  return utc_text(ms);
}

// Knows only the six comparisons with one value. The operators in, notIn and between give nothing
// here and are handled by the callers.
std::optional<std::string_view> op_text(std::string_view op) {
  static const std::pair<std::string_view, std::string_view> kOps[] = {
      {"eq", "="}, {"neq", "!="}, {"lt", "<"}, {"lte", "<="}, {"gt", ">"}, {"gte", ">="}};
  for (const auto& [name, text] : kOps)
    if (op == name) return text;
  return std::nullopt;
}

// One saved condition as --where leaves (a group for ranges and exclusions),
// or the reason it cannot be written.
struct Written {
  // Set when the condition could be written, with reason left empty; otherwise reason says why
  // not.
  std::optional<SortedJson> leaf;
  std::string reason;
};

// Writes a condition on a numeric field. The operator and the type of the stored value must agree;
// a pair that matches no branch is reported as broken instead of being guessed at.
Written number_condition(const ds::SmartConditionDto& c, const std::string& field) {
  const bool length = field == "length_s";
  // Durations are stored in milliseconds but length_s is in seconds, so 1500 is written as 1.5.
  // The other fields keep their number as it is.
  auto value = [&](std::int64_t v) { return length ? length_text(v) : std::to_string(v); };
  const auto& v = c.value;
  if (auto op = op_text(c.op); op && v.type == SmartValueType::Number) return {where(field + std::string(*op) + value(v.value)), ""};
  if (c.op == "in" && v.type == SmartValueType::NumberList && !v.numbers.empty() && !length)
    return {where(field + " in " + joined(v.numbers, value)), ""};
  // An exclusion list becomes one "not equal" test for each number, joined with AND: notIn 1,2 on
  // rating gives rating!=1 and rating!=2. An empty list is not accepted, as it would leave an
  // empty group.
  if (c.op == "notIn" && v.type == SmartValueType::NumberList && !v.numbers.empty()) {
    SortedJson leaves = SortedJson::array();
    for (auto n : v.numbers) leaves.push_back(where(field + "!=" + value(n)));
    return {all_of(std::move(leaves)), ""};
  }
  // Both ends belong to the range, hence >= and <=. The two tests stay in a group of their own so
  // that they hold together even inside an "any" list.
  if (c.op == "between" && v.type == SmartValueType::NumberRange)
    return {all_of(SortedJson::array({where(field + ">=" + value(v.min)), where(field + "<=" + value(v.max))})), ""};
  return {std::nullopt, kBroken};
}

// Writes a condition on a time field. Values are milliseconds since 1970, except for relative
// days, which are a count of days back from now.
Written date_condition(const ds::SmartConditionDto& c, const std::string& field) {
  const auto& v = c.value;
  const auto op = op_text(c.op);
  // Each of these four operators is also known to op_text, so op has a value wherever ordering is
  // true.
  const bool ordering = c.op == "lt" || c.op == "lte" || c.op == "gt" || c.op == "gte";
  // Relative days go only with the ordering operators and only from 1 to 36500. The value 30 with
  // gte on modified_at gives modified_at>=now-30d.
  if (v.type == SmartValueType::RelativeDays && ordering && v.value >= 1 && v.value <= 36500)
    return {where(field + std::string(*op) + "now-" + std::to_string(v.value) + "d"), ""};
  if (v.type == SmartValueType::Date && op) {
    // Equality is about one instant, so it is written as a UTC time and is not shortened to a
    // date.
    if (!ordering) return {where(field + std::string(*op) + utc_text(v.value)), ""};
    // The operator decides which edge of a day may be shortened. With gt and lte the stored value
    // can be the last millisecond of a day, with gte and lt the first one. So lte with
    // 23:59:59.999 local time becomes <= and that date, while other instants stay in UTC.
    return {where(field + std::string(*op) + date_text(v.value, c.op == "gt" || c.op == "lte")), ""};
  }
  // The lower end may be the start of a day and the upper end its last millisecond, so a range of
  // whole local days reads as two plain dates.
  if (c.op == "between" && v.type == SmartValueType::DateRange)
    return {all_of(SortedJson::array({where(field + ">=" + date_text(v.min, false)), where(field + "<=" + date_text(v.max, true))})), ""};
  if (c.op == "notIn" && v.type == SmartValueType::NumberList && !v.numbers.empty()) {
    SortedJson leaves = SortedJson::array();
    for (auto n : v.numbers) leaves.push_back(where(field + "!=" + utc_text(n)));
    return {all_of(std::move(leaves)), ""};
  }
  return {std::nullopt, kBroken};
}

// Picks the writer by the stored field name. A field or operator that is not known here comes back
// with a reason, and the caller adds it to not_expressed.
Written condition_leaves(const ds::SmartConditionDto& c) {
  const auto& v = c.value;
  // These two fields can be valid in a stored rule and still have no counterpart in the rule
  // editor, so they get a reason of their own and not the one for broken rules.
  if (c.field == "bitRate" || c.field == "ucsCategory") return {std::nullopt, kMcp};
  if (c.field == "untagged") {
    // The stored value is a list, but only a list of exactly one word, "all" or "ucs", has a
    // written form.
    if (c.op == "eq" && v.type == SmartValueType::StringList && v.strings.size() == 1) {
      if (v.strings[0] == "all") return {SortedJson{{"untagged", true}}, ""};
      if (v.strings[0] == "ucs") return {SortedJson{{"untagged", "ucs"}}, ""};
    }
    return {std::nullopt, kBroken};
  }
  if (c.field == "hasLoop") {
    if (v.type != SmartValueType::Boolean || (c.op != "eq" && c.op != "neq")) return {std::nullopt, kBroken};
    // "Not equal" is turned into the opposite value: neq true becomes loop=false.
    const bool wanted = c.op == "eq" ? v.flag : !v.flag;
    return {where(std::string("loop=") + (wanted ? "true" : "false")), ""};
  }
  if (c.field == "fileType") {
    std::vector<std::string> names;
    // One unknown format makes the whole condition unreadable. Leaving out just that name would
    // change what the rule matches.
    for (const auto& s : v.strings) {
      auto name = smart_format_name(s);
      if (!name) return {std::nullopt, kBroken};
      names.push_back(std::move(*name));
    }
    // Tested after the loop, so it covers an empty list as well as a value of another type.
    if (v.type != SmartValueType::StringList || names.empty()) return {std::nullopt, kBroken};
    auto same = [](const std::string& s) { return s; };
    // The number of names, not the stored operator, decides the form: "in" with a single format is
    // written as format=wav, and eq with two as format in wav,mp3.
    if (c.op == "eq" || c.op == "in")
      return {where(names.size() == 1 ? "format=" + names[0] : "format in " + joined(names, same)), ""};
    if (c.op == "neq" || c.op == "notIn") {
      if (names.size() == 1) return {where("format!=" + names[0]), ""};
      SortedJson leaves = SortedJson::array();
      for (const auto& n : names) leaves.push_back(where("format!=" + n));
      // Excluded formats are joined with AND, since a sound must differ from each of them.
      return {all_of(std::move(leaves)), ""};
    }
    return {std::nullopt, kBroken};
  }
  // Stored field names on the left, --where names on the right. All six go through
  // number_condition, which treats only length_s in a special way.
  static const std::pair<std::string_view, std::string_view> kNumbers[] = {
      {"size", "size_bytes"}, {"rating", "rating"},           {"bitDepth", "bit_depth"},
      {"channels", "channels"}, {"sampleRate", "sample_rate"}, {"duration", "length_s"}};
  for (const auto& [smart, cli] : kNumbers)
    if (c.field == smart) return number_condition(c, std::string(cli));
  if (c.field == "modifiedAt") return date_condition(c, "modified_at");
  if (c.field == "scannedAt") return date_condition(c, "scanned_at");
  return {std::nullopt, kBroken};
}

// Turns the filters kept from a saved search into leaves. Each filter adds its own leaf, and the
// leaves are joined with AND by the caller. A filter that cannot be written goes to not_expressed
// as a whole, never in part.
void read_format_filters(const ds::FormatFiltersDto& f, SortedJson& leaves, SortedJson& not_expressed) {
  auto numbers = [](const auto& values) {
    return joined(values, [](const auto& n) { return std::to_string(n); });
  };
  if (!f.formats.empty()) {
    // The position is the stored format code, from 0 for wav to 6 for m4a, so the order must not
    // change.
    static const char* kNames[] = {"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
    std::vector<std::string> names;
    for (auto code : f.formats)
      if (code <= 6) names.push_back(kNames[code]);
    // Codes above 6 were skipped in the loop, and a shorter name list shows that. The filter is
    // then reported, because writing only the known names would narrow it.
    if (names.size() != f.formats.size())
      not_expressed.push_back(entry("formatFilters formats", kFilter));
    else
      leaves.push_back(where(names.size() == 1 ? "format=" + names[0] : "format in " + joined(names, [](const std::string& s) { return s; })));
  }
  if (!f.channels.empty()) leaves.push_back(where("channels in " + numbers(f.channels)));
  if (!f.bit_depths.empty()) {
    // A bit depth is stored as text. Only plain digits can be written as a number; one text with
    // any other character makes the whole list unwritable.
    const bool digits = std::all_of(f.bit_depths.begin(), f.bit_depths.end(), [](const std::string& s) {
      return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
    if (digits) leaves.push_back(where("bit_depth in " + joined(f.bit_depths, [](const std::string& s) { return s; })));
    else not_expressed.push_back(entry("formatFilters bitDepths", kFilter));
  }
  // When other sample rates are included, the listed rates are not written either, since alone
  // they would match less than the saved filter.
  if (f.sample_rate_other) not_expressed.push_back(entry("formatFilters sampleRateOther", kFilter));
  else if (!f.sample_rates.empty()) leaves.push_back(where("sample_rate in " + numbers(f.sample_rates)));
  // The test is whether the filter is set, not whether it is true; a stored false is written as
  // loop=false.
  if (f.has_loop) leaves.push_back(where(std::string("loop=") + (*f.has_loop ? "true" : "false")));
  if (!f.length_buckets.empty()) {
    // Positions in kBuckets, used to see whether the chosen ranges lie side by side.
    std::vector<std::size_t> numbers_of;
    bool ok = true;
    for (const auto& name : f.length_buckets) {
      auto it = std::find_if(std::begin(kBuckets), std::end(kBuckets),
                             [&](const Bucket& b) { return ascii_lower(b.name) == ascii_lower(name); });
      if (it == std::end(kBuckets)) ok = false;
      else numbers_of.push_back(static_cast<std::size_t>(it - std::begin(kBuckets)));
    }
    // The saved order of the names carries no meaning, and the test for neighbours below needs
    // rising positions.
    std::sort(numbers_of.begin(), numbers_of.end());
    // Each position must be exactly one above the last. Short with medium (0, 1) passes; short
    // with long (0, 2) leaves a gap and fails, and so does a name given twice (0, 0).
    for (std::size_t i = 1; ok && i < numbers_of.size(); ++i) ok = numbers_of[i] == numbers_of[i - 1] + 1;
    if (!ok) {
      not_expressed.push_back(entry("formatFilters lengthBuckets", kFilter));
    } else {
      // There is at least one position here: the list of names was not empty, and a name without a
      // position would have cleared ok.
      const Bucket& first = kBuckets[numbers_of.front()];
      const Bucket& last = kBuckets[numbers_of.back()];
      // Short with medium gives length_s>=0.001 and length_s<=9.999. When the last range is open,
      // as in long with veryLong, only the lower limit is written: length_s>=10.
      if (last.to)
        leaves.push_back(all_of(SortedJson::array({where("length_s>=" + length_text(first.from)),
                                                   where("length_s<=" + length_text(*last.to))})));
      else
        leaves.push_back(where("length_s>=" + length_text(first.from)));
    }
  }
  if (!f.ratings.empty()) leaves.push_back(where("rating in " + numbers(f.ratings)));
}

// Turns a stored sort key into its --sort name. An unknown key gives nothing, which the caller
// reports as a warning and not as a rule that was lost.
std::optional<std::string> sort_field(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kSorts[] = {
      {"filename", "name"},       {"title", "title"},           {"artist", "producer"},   {"duration", "length_s"},
      {"fileSize", "size_bytes"}, {"modifiedAt", "modified_at"}, {"sampleRate", "sample_rate"}, {"format", "format"},
      {"bitRate", "bit_rate"},    {"channels", "channels"},     {"bitDepth", "bit_depth"}, {"library", "library"},
      {"hasLoop", "loop"},        {"description", "description"}, {"genre", "genre"},      {"ucs", "ucs"},
      {"rating", "rating"},       {"folder", "relative_path"}};
  for (const auto& [smart, cli] : kSorts)
    if (key == smart) return std::string(cli);
  return std::nullopt;
}

CmdError read_error(const std::string& text) { return CmdError::make("internal", text); }

}  // namespace

// Rebuilds the command-line form in the order scope, search text, tags, format filters,
// conditions. A part that cannot be written is noted and reading goes on, so the caller sees all
// such parts at once. Only a failed read of the database or the index ends the call with an error.
Result<SmartRulesReadBack, CmdError> read_smart_rules(infra::database::Db& db, search_index::SearchIndexState& index,
                                                      const std::optional<std::string>& saved) {
  SmartRulesReadBack out;
  // Stays null unless nothing at all was noted, so a partly written rule is never handed out as if
  // it were the whole one.
  out.select = nullptr;
  // A missing rule is given the same failed result as one that does not parse, so both are
  // reported as broken rules and not as an error of the command.
  auto parsed = saved ? ds::parse_smart_query(*saved) : Result<ds::SmartQuery, std::string>(unexpected(std::string()));
  if (!parsed) {
    out.not_expressed.push_back(entry("the saved rules", kBroken));
    return out;
  }
  const ds::SmartQuery& q = *parsed;
  SortedJson leaves = SortedJson::array();
  auto& notes = out.not_expressed;

  // The scope: libraries, then organising folders, then library subfolders.
  std::vector<std::uint32_t> dirs = ds::join_single_and_list_ids(q.scope_dir_id, q.scope_dir_ids);
  // Folders kept by library and path take precedence. As soon as that list is present, even empty,
  // the numbered folders are not looked at.
  const bool named_dirs = q.scope_dir_refs.has_value();
  // A library list counts even when it is empty, because an empty list means no library and not
  // every library. Empty folder lists do not count as a scope.
  const bool scoped = q.library_ids || q.library_id || !dirs.empty() || (named_dirs && !q.scope_dir_refs->empty()) ||
                      (q.scope_folder_ids && !q.scope_folder_ids->empty());
  if (scoped) {
    auto list = infra::database::load_library_list(db);
    if (!list) return unexpected(read_error(list.error().display()));
    const auto& libraries = list->entries;
    auto library = [&](std::uint32_t id) {
      auto it = std::find_if(libraries.begin(), libraries.end(), [&](const auto& l) { return l.id == id; });
      // Gives null for a library that is no longer listed; the callers turn that into a note.
      return it == libraries.end() ? nullptr : &*it;
    };
    SortedJson ranges = SortedJson::array();
    // The list wins over the single older field, which is read only when there is no list.
    std::vector<std::uint32_t> library_ids = q.library_ids ? *q.library_ids : std::vector<std::uint32_t>{};
    if (!q.library_ids && q.library_id) library_ids.push_back(*q.library_id);
    for (auto id : library_ids) {
      // Written by number and not by name, so the reference does not depend on names being unique
      // or unchanged.
      if (library(id)) ranges.push_back("library:#" + std::to_string(id));
      else notes.push_back(entry("library #" + std::to_string(id), kGone));
    }
    if (q.scope_folder_ids && !q.scope_folder_ids->empty()) {
      auto folders = infra::database::load_organizing_folders(db);
      if (!folders) return unexpected(read_error(folders.error().display()));
      for (auto id : *q.scope_folder_ids) {
        const bool there = std::any_of(folders->begin(), folders->end(), [&](const auto& f) { return f.id == id; });
        if (there) ranges.push_back("libfolder:#" + std::to_string(id));
        else notes.push_back(entry("library folder #" + std::to_string(id), kGone));
      }
    }
    // Adds a slash only when the root does not already end in one: root /snd and path rain give
    // dir:/snd/rain, and root / gives dir:/rain. An empty path stands for the library's root
    // itself.
    auto dir_text = [](const std::string& root, std::string_view path) {
      return path.empty() ? "dir:" + root : "dir:" + root + (root.ends_with('/') ? "" : "/") + std::string(path);
    };
    ds::LiveIndex live(index);
    if (named_dirs) {
      // Folders kept by library and path: they outlive a rebuild of the index.
      for (const auto& ref : *q.scope_dir_refs) {
        // The library is found by its uuid, and the path is then joined to the root the library
        // has now.
        auto it = std::find_if(libraries.begin(), libraries.end(), [&](const auto& l) { return l.uuid == ref.library_uuid; });
        std::optional<std::uint32_t> dir;
        // The index is asked only to learn whether the folder still exists; its number is not used
        // in the text. Each folder takes its own lease, released before the next one.
        if (it != libraries.end()) {
          auto lease = live.read_lease();
          if (!lease) return unexpected(read_error(lease.error()));
          auto found = live.dir_id_for_path(**lease, it->id, ref.path);
          if (!found) return unexpected(read_error(found.error()));
          dir = *found;
        }
        // A value in dir implies that the library was found, so reading through the iterator is
        // valid here.
        if (dir) ranges.push_back(dir_text(it->root_path, ref.path));
        else notes.push_back(entry("library subfolder " + ref.path, kGone));
      }
    } else if (!dirs.empty()) {
      // One lease covers all the numbered folders, so they are looked up in one state of the
      // index.
      auto lease = live.read_lease();
      if (!lease) return unexpected(read_error(lease.error()));
      for (auto id : dirs) {
        auto where_is = live.dir_location(**lease, id);
        if (!where_is) return unexpected(read_error(where_is.error()));
        // A folder may still be in the index while its library is no longer in the list. Without a
        // root no path can be written, so this also counts as gone.
        const auto* owner = *where_is ? library((*where_is)->first) : nullptr;
        if (owner) ranges.push_back(dir_text(owner->root_path, (*where_is)->second));
        else notes.push_back(entry("library subfolder #" + std::to_string(id), kGone));
      }
    }
    // All ranges share one "in" leaf, where they are joined with OR; separate leaves would be
    // joined with AND. A scope that gave neither a range nor a note is reported below as one that
    // matches nothing.
    if (!ranges.empty()) leaves.push_back(SortedJson{{"in", std::move(ranges)}});
    else if (notes.empty()) notes.push_back(entry("the range", kEmpty));
  }

  const std::string text = trim_unicode(q.query);
  // Empty text and "*" do not restrict anything, so no leaf is written for them.
  if (!text.empty() && text != "*") leaves.push_back(SortedJson{{"q", text}});

  // Tag numbers are turned into paths under the index's guard. Even if some tags are gone the leaf
  // is still built from the rest, but the notes then keep it out of the result.
  if (q.tag_ids && !q.tag_ids->empty()) {
    auto access = index.read();
    if (!access) return unexpected(read_error(access.error()));
    std::vector<std::string> paths;
    auto read = search_index::read_tag_tree(*access, [&](const search_index::TagIndex& tags) {
      for (auto id : *q.tag_ids) {
        if (const auto* node = tags.node(id)) paths.push_back(node->path);
        else notes.push_back(entry("tag #" + std::to_string(id), kGone));
      }
    });
    if (!read) return unexpected(read_error(read.error()));
    // Only "and", in any letter case, asks for all tags; a missing mode or another word means any
    // of them.
    const bool all = q.tag_mode && ascii_lower(*q.tag_mode) == "and";
    if (!paths.empty()) leaves.push_back(SortedJson{{"tags", paths}, {"mode", all ? "all" : "any"}});
  }

  if (q.format_filters) read_format_filters(*q.format_filters, leaves, notes);

  SortedJson conditions = SortedJson::array();
  for (const auto& c : q.conditions) {
    auto written = condition_leaves(c);
    if (written.leaf) conditions.push_back(std::move(*written.leaf));
    else notes.push_back(entry(c.field + " " + c.op, written.reason));
  }
  // A rule without a match mode is read as "all". Its conditions can then stand beside the scope
  // and the search text, because that list is joined with AND too.
  if (!q.match_mode || *q.match_mode == "all") {
    for (auto& c : conditions) leaves.push_back(std::move(c));
  } else if (*q.match_mode == "any") {
    // The OR group is kept as one leaf, so the scope, text, tags and format filters still apply to
    // every match. A range inside it remains an "all" group of its own.
    if (!conditions.empty()) leaves.push_back(SortedJson{{"any", std::move(conditions)}});
  } else {
    notes.push_back(entry("matchMode " + *q.match_mode, kBroken));
  }

  // An order that cannot be written is only a warning: it does not change which sounds match, so
  // select can still be given.
  if (q.sort) {
    if (auto field = sort_field(q.sort->key))
      out.sort = *field + (ascii_lower(q.sort->direction) == "desc" ? ":desc" : ":asc");
    else
      out.warnings.push_back("the saved order (" + q.sort->key + ") cannot be written as --sort; the list is shown in that "
                             "order in the app");
  }
  // A rule that restricts nothing is written as a search for "*", so that the outer "all" is not
  // an empty list.
  if (leaves.empty()) leaves.push_back(SortedJson{{"q", "*"}});
  if (notes.empty()) out.select = all_of(std::move(leaves));
  // Without stored fields the six names below are used; dir is not among them, so folder paths are
  // searched only when the rule says so.
  if (q.search_fields) {
    const auto& f = *q.search_fields;
    const std::pair<bool, const char*> kFields[] = {{f.file_name, "name"},        {f.folder_path, "dir"},
                                                    {f.title, "title"},           {f.artist, "producer"},
                                                    {f.description, "description"}, {f.genre, "genre"},
                                                    {f.ucs, "ucs"}};
    for (const auto& [on, name] : kFields)
      if (on) out.q_fields.push_back(name);
  } else {
    out.q_fields = {"name", "title", "producer", "description", "genre", "ucs"};
  }
  return out;
}

}  // namespace orvane::cli::tree
