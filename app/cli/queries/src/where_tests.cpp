// --where fields, matchers, numbers and dates.
#include "cli_queries/where_tests.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <set>

#include "audio_core/sound_length.h"
#include "base/unicode.h"
#include "cli/sound_fields.h"
#include "search_index/column_store.h"

namespace orvane::cli::queries {
namespace {

using search_index::CompareKind;
// Defines what a --where condition may say: which fields exist, which operators they take, and how
// the written values become tests. lookup_where_field gives a field its class and source, and the
// class decides which builder reads the values: text, format, flag, UCS, number or date. The
// builders return matchers and ValueTest objects that the evaluation applies to stored data, or a
// badArgs error with a hint. check_where_condition runs the same builders without data, so a
// condition can be refused before anything is read. Dates become Unix seconds, with local time
// assumed where no zone is written.
constexpr std::string_view kNumberOps = "= != < <= > >= in";

CmdError bad(std::string message, std::string hint) {
  return CmdError::make("badArgs", std::move(message)).with_hint(std::move(hint));
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The digit check comes first because from_chars would accept a minus sign for a signed type.
// Empty text and numbers beyond 64 bits give nullopt, so callers handle signs themselves and treat
// both as invalid.
std::optional<std::int64_t> digits_value(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct MemberText {
  std::string_view description;
  std::string_view example;
};
constexpr std::string_view kDateDescription =
    "an ISO 8601 date like 2026-01-31 or 2026-01-31T12:00:00Z, or now-<n>d (n days ago, as the app's \"within n days\")";
MemberText member_text(NumberMember m) {
  switch (m) {
    case NumberMember::SizeBytes: return {"a whole number of bytes", "<1000000"};
    case NumberMember::ModifiedAt: return {kDateDescription, ">=2026-01-31"};
    case NumberMember::SampleRate: return {"a whole number in Hz", "=48000"};
    case NumberMember::BitDepth: return {"a whole number of bits", ">=24"};
    case NumberMember::Channels: return {"a whole number", "=2"};
    case NumberMember::BitRate: return {"a whole number of bits per second", ">=320000"};
    case NumberMember::Length: return {"a number of seconds", "<2.5"};
    case NumberMember::Rating: return {"a whole number from 0 to 5", ">=3"};
    case NumberMember::ScannedAt: return {kDateDescription, ">=2026-01-31"};
  }
  return {"", ""};
}

// Shared by the number and date parsers, so the hint takes its wording and example from
// member_text. A new member needs an entry there, or its hint would have empty places.
CmdError invalid_value(std::string_view field, NumberMember member, std::string_view value) {
  auto text = member_text(member);
  return bad("--where " + std::string(field) + ": not a valid value: " + std::string(value),
             std::string(field) + " is written as " + std::string(text.description) + ", for example --where '" +
                 std::string(field) + std::string(text.example) + "'");
}

bool is_date(NumberMember m) { return m == NumberMember::ModifiedAt || m == NumberMember::ScannedAt; }

}  // namespace

// A plain number: seconds for lengths (to whole milliseconds, as a sound's
// length is held: audio_core::whole_ms_of_seconds), else a whole
// number with an optional sign.
Result<std::int64_t, CmdError> parse_where_number(std::string_view field, NumberMember member, std::string_view text) {
  if (member == NumberMember::Length) {
    std::string s(text);
    // Limits the characters before parsing, since from_chars on a double would also take "inf",
    // "nan" and exponents such as "1e3".
    bool ok = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; });
    double seconds = 0;
    if (ok) {
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
      // The end check refuses trailing text such as "2.5.1", where parsing stops after "2.5".
      ok = ec == std::errc() && end == s.data() + s.size() && std::isfinite(seconds) && !(seconds < 0);
    }
    if (!ok) return unexpected(invalid_value(field, member, text));
    // The test is made in milliseconds, so length<2.5 compares stored lengths with 2500.
    return audio_core::whole_ms_of_seconds(seconds);  // as the lengths are held
  }
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  auto v = digits_value(digits);
  if (!v) {
    // -9223372036854775808 does not fit as a positive number first.
    if (negative && digits == "9223372036854775808") return std::numeric_limits<std::int64_t>::min();
    return unexpected(invalid_value(field, member, text));
  }
  // Negating cannot overflow, because digits_value returns at most the largest positive value; the
  // one number below that range was handled above.
  return negative ? -*v : *v;
}

std::optional<std::int64_t> relative_days_of(std::string_view text) {
  text = trim_ascii(text);
  // Six characters is the shortest form, "now-7d". The length passed to substr drops the four
  // leading characters and the final d, leaving "7".
  if (text.size() < 6 || text.substr(0, 4) != "now-" || text.back() != 'd') return std::nullopt;
  auto n = digits_value(text.substr(4, text.size() - 5));
  // Zero days and more than 36500 are not relative dates. The caller then tries the text as a
  // calendar date, which also fails and yields the usual error.
  if (!n || *n < 1 || *n > 36500) return std::nullopt;
  return n;
}


std::string_view where_op_text(WhereOp op) {
  switch (op) {
    case WhereOp::Eq: return "=";
    case WhereOp::Ne: return "!=";
    case WhereOp::Lt: return "<";
    case WhereOp::Le: return "<=";
    case WhereOp::Gt: return ">";
    case WhereOp::Ge: return ">=";
    case WhereOp::Match: return "~";
    case WhereOp::In: return "in";
  }
  return "?";
}

Result<WhereField, CmdError> lookup_where_field(std::string_view name) {
  WhereField f;
  // Handled before find_sound_field is asked, so this name works in conditions whether or not it
  // is among the sound fields.
  if (name == "scanned_at") {
    f.cls = WhereField::Class::Number;
    f.name = "scanned_at";
    f.number = NumberMember::ScannedAt;
    return f;
  }
  // "length" is another spelling of length_s. The canonical name is what the tables below and the
  // later code see.
  std::string canonical = name == "length" ? "length_s" : std::string(name);
  if (!find_sound_field(canonical))
    return unexpected(CmdError::make("fieldNotAllowed", "--where: " + std::string(name) + " is not a field you can use")
                          .with_hint("run: orvane describe --json (the fields of search sounds are listed there)"));
  // id and tags are known sound fields, but they are refused here so that the hint can point to
  // the right option.
  if (canonical == "id")
    return unexpected(CmdError::make("fieldNotAllowed", "--where cannot use the field: id")
                          .with_hint("pass ids as references (<library_uuid>:<file_id>)"));
  if (canonical == "tags")
    return unexpected(CmdError::make("fieldNotAllowed", "--where cannot use the field: tags")
                          .with_hint("use --tag / --not-tag / --untagged for tags"));
  f.name = canonical;
  using C = WhereField::Class;
  // The second text is a column or metadata key that library_rows pastes into its SQL, so a new
  // row must name one that exists. Fields may differ from their source: producer reads the key
  // artist, and path and relative_path share a column.
  static const std::pair<std::string_view, std::pair<C, std::string_view>> kTexts[] = {
      {"name", {C::FileText, "file_name"}},         {"ext", {C::FileText, "extension"}},
      {"relative_path", {C::FileText, "relative_path"}}, {"path", {C::FileText, "relative_path"}},
      {"library", {C::LibraryText, "name"}},        {"library_uuid", {C::LibraryText, "uuid"}},
      {"title", {C::MetadataText, "title"}},        {"producer", {C::MetadataText, "artist"}},
      {"description", {C::MetadataText, "description"}}, {"genre", {C::MetadataText, "genre"}},
      {"ucs", {C::Ucs, "ucs"}},                     {"format", {C::Format, ""}},
  };
  for (const auto& [n, cs] : kTexts)
    if (canonical == n) {
      f.cls = cs.first;
      f.source = std::string(cs.second);
      return f;
    }
  static const std::pair<std::string_view, NumberMember> kNumbers[] = {
      {"size_bytes", NumberMember::SizeBytes}, {"modified_at", NumberMember::ModifiedAt},
      {"sample_rate", NumberMember::SampleRate}, {"bit_depth", NumberMember::BitDepth},
      {"channels", NumberMember::Channels},     {"bit_rate", NumberMember::BitRate},
      {"length_s", NumberMember::Length},       {"rating", NumberMember::Rating}};
  for (const auto& [n, m] : kNumbers)
    if (canonical == n) {
      f.cls = C::Number;
      f.number = m;
      return f;
    }
  static const std::pair<std::string_view, FlagMember> kFlags[] = {
      {"float", FlagMember::Float}, {"loop", FlagMember::Loop}, {"checked", FlagMember::Checked},
      {"in_play_history", FlagMember::InPlayHistory}};
  for (const auto& [n, m] : kFlags)
    if (canonical == n) {
      f.cls = C::Flag;
      f.flag = m;
      return f;
    }
  // Reached by a sound field that has no entry in the three tables. Adding a field to the sound
  // fields alone does not make it usable in conditions.
  return unexpected(CmdError::make("fieldNotAllowed", "--where cannot use the field: " + std::string(name)));
}

// Both sides of a text comparison go through this, so "É" matches "é" in either composed or
// decomposed form. Plain ASCII takes a shorter way, as it needs no normalization.
std::string fold_for_compare(std::string_view text) {
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // for ASCII.
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return ascii_lower(text);
  return to_nfc(to_lower(text));
}

CmdError operator_not_supported(std::string_view field, WhereOp op, std::string_view allowed) {
  return bad("--where " + std::string(field) + ": the operator " + std::string(where_op_text(op)) + " is not supported",
             std::string(field) + " takes " + std::string(allowed));
}

Result<TextMatcher, CmdError> build_text_matcher(const WhereCondition& c) {
  if (c.op != WhereOp::Eq && c.op != WhereOp::Ne && c.op != WhereOp::Match && c.op != WhereOp::In)
    return unexpected(operator_not_supported(c.field, c.op, "= != ~ in"));
  TextMatcher m;
  m.op = c.op;
  // Wanted values are folded once here, while text_matches folds the stored text on every call. A
  // matcher filled with unfolded values would miss matches.
  for (const auto& v : c.values) m.values.push_back(fold_for_compare(v));
  return m;
}

bool text_matches(const TextMatcher& m, std::string_view text) {
  auto folded = fold_for_compare(text);
  // The ~ operator passes when one of the values occurs anywhere in the text: "rain" matches
  // "Heavy Rain 01".
  if (m.op == WhereOp::Match)
    return std::any_of(m.values.begin(), m.values.end(), [&](const std::string& v) { return folded.find(v) != std::string::npos; });
  bool equal = std::find(m.values.begin(), m.values.end(), folded) != m.values.end();
  // != passes when the text equals none of the values; = and in pass when it equals one of them.
  return m.op == WhereOp::Ne ? !equal : equal;
}

Result<ValueTest, CmdError> build_format_test(const WhereCondition& c) {
  auto code_of = [&](const std::string& name) -> Result<std::int64_t, CmdError> {
    // Names are turned into the codes held in the index, so "WAV" and "wav" give the same test. An
    // unknown name is an error, not a test that matches nothing.
    auto code = search_index::format_code_from_ext(ascii_lower(name));
    if (code == search_index::kUnknownFormat)
      return unexpected(bad("--where format: unknown format: " + name, "formats: wav aiff mp3 flac aac ogg m4a"));
    return code;
  };
  ValueTest t;
  if (c.op == WhereOp::Eq || c.op == WhereOp::Ne) {
    auto code = code_of(c.values.at(0));
    ORVANE_TRY(code);
    t.kind = c.op == WhereOp::Eq ? CompareKind::Eq : CompareKind::Ne;
    t.a = *code;
    return t;
  }
  // One unknown name in the list refuses the whole condition.
  if (c.op == WhereOp::In) {
    t.kind = CompareKind::In;
    for (const auto& v : c.values) {
      auto code = code_of(v);
      ORVANE_TRY(code);
      t.list.push_back(*code);
    }
    return t;
  }
  return unexpected(operator_not_supported(c.field, c.op, "= != in"));
}

std::optional<bool> parse_bool_word(std::string_view text) {
  auto w = ascii_lower(text);
  if (w == "1" || w == "yes" || w == "true") return true;
  if (w == "0" || w == "no" || w == "false") return false;
  return std::nullopt;
}

Result<bool, CmdError> bool_condition_value(const WhereCondition& c) {
  // The word is checked before the operator, so loop>maybe is reported as a bad value and
  // loop>true as a bad operator.
  const std::string first = c.values.empty() ? std::string() : c.values[0];
  auto v = parse_bool_word(first);
  if (!v)
    return unexpected(bad("--where " + c.field + ": expects true or false, got: " + first,
                          "for example --where '" + c.field + "=true' or --where '" + c.field + "=false'"));
  if (c.op == WhereOp::Eq) return *v;
  // The operator is folded into the result, so callers get the wanted state of the flag:
  // loop!=true returns false, the same as loop=false.
  if (c.op == WhereOp::Ne) return !*v;
  return unexpected(operator_not_supported(c.field, c.op, "= or != with true / false"));
}

Result<bool, CmdError> ucs_value_matches(const WhereCondition& c, std::string_view stored) {
  // Must stay ahead of the empty check, because check_where_condition passes an empty value in
  // order to test the operator alone.
  if (c.op == WhereOp::Lt || c.op == WhereOp::Le || c.op == WhereOp::Gt || c.op == WhereOp::Ge)
    return unexpected(operator_not_supported(c.field, c.op, "= != ~ in"));
  auto value = trim_ascii(stored);
  // A sound with no UCS value passes no condition, != included.
  if (value.empty()) return false;
  if (c.op == WhereOp::Match) {
    auto m = build_text_matcher(c);
    ORVANE_TRY(m);
    return text_matches(*m, stored);
  }
  std::set<std::string> wanted;
  for (const auto& v : c.values) wanted.insert(ascii_lower(trim_ascii(v)));
  auto whole = ascii_lower(value);
  auto dash = value.find(" - ");
  // The category is the part before " - ". A stored "AMBIENCE - FOREST" is hit by "ambience" and
  // by "ambience - forest", but not by "forest".
  auto category = ascii_lower(trim_ascii(dash == std::string_view::npos ? value : value.substr(0, dash)));
  bool hit = wanted.count(whole) || wanted.count(category);
  return c.op == WhereOp::Ne ? !hit : hit;
}

// Counts days from 1970-01-01, with years starting in March. For 1970-01-01, y becomes 1969, era
// is 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0. The day is not checked
// against the month's length.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years, so yoe stays between 0 and 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Seconds to add to UTC to get local time at moment t, with daylight saving in force at that
// moment included. Zero can also mean that the conversion failed.
std::int64_t local_utc_offset(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  if (!localtime_r(&tt, &local)) return 0;
  return local.tm_gmtoff;
}

// The offset depends on the UTC moment, which is not known yet. The inner call treats the wall
// time as UTC for a first guess, and the outer one takes the offset at the corrected moment. At a
// steady +9 hours, wall 32400 gives 0.
std::int64_t local_wall_to_utc(std::int64_t wall) { return wall - local_utc_offset(wall - local_utc_offset(wall)); }

Result<WhereDate, CmdError> parse_where_date(std::string_view field, NumberMember member, std::string_view text,
                                             std::int64_t now) {
  // A relative date counts back from now in steps of 86400 seconds. It is an exact second, not a
  // whole day, so the rules for a date alone do not apply to it.
  if (auto n = relative_days_of(text)) return WhereDate{std::max<std::int64_t>(now, 0) - *n * 86400, false, 0};
  auto invalid = [&] { return unexpected(invalid_value(field, member, text)); };
  std::string_view s = trim_ascii(text);
  auto split = s.find_first_of(" Tt");
  std::string_view date = s.substr(0, split);
  std::optional<std::string_view> time;
  if (split != std::string_view::npos) time = s.substr(split + 1);
  // year-month-day, each a run of digits. A day past its month's end runs on
  // into the next month (February 30 is March 2), as the day count reads it.
  std::int64_t parts[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    auto dash = date.find('-', start);
    // The first two parts must be followed by a dash and the third must not, so "2026-01" and
    // "2026-01-31-5" are both invalid.
    if ((i < 2) == (dash == std::string_view::npos)) return invalid();
    auto v = digits_value(date.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (!v) return invalid();
    parts[i] = *v;
    start = dash + 1;
  }
  // The limit on the year also keeps the multiplication by 86400 below well within 64 bits.
  if (parts[0] > 999999 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return invalid();
  const std::int64_t day = days_from_civil(parts[0], static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2]));
  const std::int64_t midnight_wall = day * 86400;
  if (!time) {
    const std::int64_t start_t = local_wall_to_utc(midnight_wall);
    // The next midnight is converted on its own instead of adding 86400 to the start, because a
    // day on which the clocks change is not 24 hours long. The day's last second is one before it.
    const std::int64_t next_t = local_wall_to_utc(midnight_wall + 86400);
    return WhereDate{start_t, true, next_t - 1};
  }
  std::string_view t = *time;
  std::optional<std::int64_t> zone;  // seconds to subtract
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) {
    zone = 0;
    t.remove_suffix(1);
  } else if (auto sign = t.find_last_of("+-"); sign != std::string_view::npos) {
    auto zone_text = t.substr(sign + 1);
    auto colon = zone_text.find(':');
    std::optional<std::int64_t> hours, minutes = 0;
    // Zones may be written +09:00, +0900 or +9. Four characters without a colon are split in half;
    // otherwise what precedes the colon is the hours, and missing minutes count as 0.
    if (colon == std::string_view::npos && zone_text.size() == 4) {
      hours = digits_value(zone_text.substr(0, 2));  // +0900
      minutes = digits_value(zone_text.substr(2));
    } else {
      hours = digits_value(zone_text.substr(0, colon));
      if (colon != std::string_view::npos) minutes = digits_value(zone_text.substr(colon + 1));
    }
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return invalid();
    std::int64_t offset = *hours * 3600 + *minutes * 60;
    // The offset is later subtracted from the wall time: 12:00:00+09:00 has zone 32400 and means
    // 03:00:00 UTC.
    zone = t[sign] == '+' ? offset : -offset;
    t = t.substr(0, sign);
  }
  std::int64_t hms[3] = {0, 0, 0};
  std::size_t pos = 0;
  int count = 0;
  for (;;) {
    auto colon = t.find(':', pos);
    auto piece = t.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    // Refuses a fourth part before it could be written past the end of hms.
    if (count == 3) return invalid();
    // Fractions are dropped from the seconds alone: "12:00:30.5" reads as 30 seconds, while
    // "12:00.5" is invalid.
    if (count == 2) piece = piece.substr(0, piece.find('.'));
    auto v = digits_value(piece);
    if (!v) return invalid();
    hms[count++] = *v;
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  // Hours and minutes are required, seconds are optional. Second 60 is accepted and runs on into
  // the next minute.
  if (count < 2 || hms[0] > 23 || hms[1] > 59 || hms[2] > 60) return invalid();
  const std::int64_t wall = midnight_wall + hms[0] * 3600 + hms[1] * 60 + hms[2];
  // A time without a zone is local time, as a date alone is.
  return WhereDate{zone ? wall - *zone : local_wall_to_utc(wall), false, 0};
}

// Turns the operator and values into one ValueTest. The values are in the units the data is held
// in: milliseconds for lengths, Unix seconds for dates, and the written whole number for the rest.
Result<ValueTest, CmdError> build_value_test(const WhereCondition& c, NumberMember member, std::int64_t now) {
  if (c.op == WhereOp::Match) return unexpected(operator_not_supported(c.field, c.op, kNumberOps));
  ValueTest t;
  if (!is_date(member)) {
    if (c.op == WhereOp::In) {
      t.kind = CompareKind::In;
      for (const auto& v : c.values) {
        auto n = parse_where_number(c.field, member, v);
        ORVANE_TRY(n);
        t.list.push_back(*n);
      }
      return t;
    }
    auto n = parse_where_number(c.field, member, c.values.at(0));
    ORVANE_TRY(n);
    t.a = *n;
    switch (c.op) {
      case WhereOp::Eq: t.kind = CompareKind::Eq; break;
      case WhereOp::Ne: t.kind = CompareKind::Ne; break;
      case WhereOp::Lt: t.kind = CompareKind::Lt; break;
      case WhereOp::Le: t.kind = CompareKind::Le; break;
      case WhereOp::Gt: t.kind = CompareKind::Gt; break;
      // Match and In have been dealt with above, so >= is what remains here.
      default: t.kind = CompareKind::Ge; break;
    }
    return t;
  }
  // For = a whole day becomes one range, but != and in compare with single seconds, so they need a
  // date with a time.
  auto alone_error = [&] {
    return bad("--where " + c.field + ": " + std::string(where_op_text(c.op)) + " takes a date with a time",
               "a date alone means the whole day (local time); write " + c.field +
                   " with < and >, or add a time (2026-01-31T12:00:00Z)");
  };
  if (c.op == WhereOp::In) {
    t.kind = CompareKind::In;
    for (const auto& v : c.values) {
      auto d = parse_where_date(c.field, member, v, now);
      ORVANE_TRY(d);
      if (d->date_alone) return unexpected(alone_error());
      t.list.push_back(d->seconds);
    }
    return t;
  }
  auto d = parse_where_date(c.field, member, c.values.at(0), now);
  ORVANE_TRY(d);
  // For a moment with a time both ends are the same second. For a date alone they are the first
  // and last second of the local day, and the operators below pick the end that fits.
  const std::int64_t start = d->seconds, end = d->date_alone ? d->day_end : d->seconds;
  switch (c.op) {
    case WhereOp::Eq:
      if (d->date_alone) {
        t.kind = CompareKind::Between;
        t.a = start;
        t.b = end;
      } else {
        t.kind = CompareKind::Eq;
        t.a = start;
      }
      break;
    case WhereOp::Ne:
      if (d->date_alone) return unexpected(alone_error());
      t.kind = CompareKind::Ne;
      t.a = start;
      break;
    case WhereOp::Lt: t.kind = CompareKind::Lt; t.a = start; break;
    // <= and > use the end of the day, < and >= its start. So <=2026-01-31 includes that whole
    // day, and >2026-01-31 begins with the next one.
    case WhereOp::Le: t.kind = CompareKind::Le; t.a = end; break;
    case WhereOp::Gt: t.kind = CompareKind::Gt; t.a = end; break;
    default: t.kind = CompareKind::Ge; t.a = start; break;
  }
  return t;
}

// Builds the test the field's class calls for and throws it away, keeping just the error. A class
// added to WhereField needs a case here, or its conditions would be accepted unchecked.
Result<void, CmdError> check_where_condition(const WhereCondition& c, std::int64_t now) {
  auto field = lookup_where_field(c.field);
  ORVANE_TRY(field);
  using C = WhereField::Class;
  switch (field->cls) {
    case C::FileText:
    case C::LibraryText:
    case C::MetadataText: {
      auto m = build_text_matcher(c);
      ORVANE_TRY(m);
      return {};
    }
    case C::Ucs: {
      // The operator is checked before the value is looked at, so the empty text is enough to find
      // an unsupported one.
      auto m = ucs_value_matches(c, "");
      ORVANE_TRY(m);
      return {};
    }
    case C::Format: {
      auto t = build_format_test(c);
      ORVANE_TRY(t);
      return {};
    }
    case C::Flag: {
      auto v = bool_condition_value(c);
      ORVANE_TRY(v);
      return {};
    }
    case C::Number: {
      auto t = build_value_test(c, field->number, now);
      ORVANE_TRY(t);
      return {};
    }
  }
  return {};
}

}  // namespace orvane::cli::queries
