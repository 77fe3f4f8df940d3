// Sound references and ranges.
#include "cli_queries/refs.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/library_uuid.h"
#include "cli/scratch_marks.h"
#include "text_trim.h"

namespace orvane::cli::queries {
namespace {

// Turns typed text into a sound reference or a range, and both back into text. Nothing is looked
// up here: whether a name, id, position or path exists is settled at evaluation, so a parsed value
// is merely well formed. Both parsers split off a kind word at the first colon and know some of
// each other's kinds, so a range given as a sound, or a set given to --in, is refused with the
// right spelling as a hint. parse_range_value takes out result tokens and the app's sets, then
// hands the rest to parse_range_ref. The order of the checks decides which message a wrong text
// gets.
constexpr std::string_view kSoundHint =
    "a sound is <library_uuid>:<file_id>, scratch:#<n>, an absolute path, selection:, checked: or result:<token>";
constexpr std::string_view kRangeHint =
    "--in takes library:<name|#id>, libfolder:\u2026, collection:\u2026, colfolder:\u2026, library-set:\u2026, "
    "dir:<path>, scratch:, home: or result:<token>";

CmdError bad(std::string message) { return CmdError::make("badArgs", std::move(message)); }
CmdError bad(std::string message, std::string_view hint) { return bad(std::move(message)).with_hint(std::string(hint)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_';
}

// Digits only (no sign, no space); leading zeros allowed.
template <typename T>
std::optional<T> parse_unsigned_digits(std::string_view s) {
  // The digit check does work from_chars would not: for a signed type from_chars takes a leading
  // minus. The empty test is separate because all_of is true for an empty range.
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit)) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A value too large for T is refused, not clipped: "4294967296" gives nothing as a uint32_t but
  // parses as an int64_t.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The kind word: the bytes before the first colon when it is at position 2
// or later and they are all lower-case ASCII letters or '-'.
std::optional<std::pair<std::string_view, std::string_view>> kind_word(std::string_view text) {
  auto colon = text.find(':');
  // The lower bound keeps a single letter before a colon, as in "C:/x", from being read as a kind.
  if (colon == std::string_view::npos || colon < 2) return std::nullopt;
  auto kind = text.substr(0, colon);
  if (!std::all_of(kind.begin(), kind.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
    return std::nullopt;
  // Later colons stay in the second part: "library:a:b" gives "library" and "a:b". Both views
  // point into the caller's text, which must outlive them.
  return std::make_pair(kind, text.substr(colon + 1));
}

// These words must match the kNamed table in parse_range_ref. One missing here would make
// parse_sound_ref report an unknown reference type where it should point to --in.
bool is_named_range_kind(std::string_view kind) {
  for (auto k : {"library", "libfolder", "collection", "colfolder", "library-set"})
    if (kind == k) return true;
  return false;
}

// Expects text to start with '@', which callers check first; substr(1) would throw on an empty
// text.
CmdError at_reference_error(std::string_view text) {
  auto name = text.substr(1);
  std::optional<std::string> suggestion;
  if (name == "checked" || name == "selection") {
    suggestion = std::string(name) + ":";
  } else if (name.size() >= 7 && name.substr(0, 7) == "result:") {
    auto token = name.substr(7);
    // The bounds are the 7 bytes of "result:" plus a token of 1 to 128, the same limit as in
    // parse_result_token, so a suggestion made here is one the parser accepts.
    if (name.size() >= 8 && name.size() <= 135 && std::all_of(token.begin(), token.end(), is_token_char))
      suggestion = std::string(name);
    else
      suggestion = "result:<token> with the \"token\" field of a search sounds answer";
  }
  if (suggestion)
    return bad("references are written without @: " + std::string(text),
               "write " + *suggestion + " instead (PowerShell drops a bare @name from the command line)");
  return bad("unknown reference: " + std::string(text), kSoundHint);
}

std::string set_hint(std::string_view word) {
  return std::string(word) + ": is a set of sounds, not a range; pass " + std::string(word) +
         ": as a sound reference (an argument without --in)";
}

Result<NameOrId, CmdError> parse_name_or_id(std::string_view whole, std::string_view kind, std::string_view rest) {
  if (rest.empty()) return unexpected(bad(std::string(kind) + ": needs a name or #<id>: " + std::string(whole)));
  // A leading '#' decides between the two: "#12" is the id 12, while "12" is a name. A name that
  // itself starts with '#' therefore cannot be typed and has to be given by its id.
  if (rest.front() != '#') return NameOrId{std::string(rest)};
  auto id = parse_unsigned_digits<std::int64_t>(rest.substr(1));
  if (!id || *id < 1) return unexpected(bad("#<id> must be a positive integer: " + std::string(whole)));
  return NameOrId{*id};
}

}  // namespace

bool is_absolute_path(std::string_view text) { return !text.empty() && text.front() == '/'; }

// Recognises a near miss of the two app sets: "Checked", "checked" and "CHECKED:" all give
// "checked:". The exact spelling gives nothing, as there is nothing to correct.
std::optional<std::string> mark_ref_suggestion(std::string_view text) {
  std::string_view stem = text;
  if (!stem.empty() && stem.back() == ':') stem.remove_suffix(1);
  std::string lower(stem);
  // ASCII letters alone are folded, so the result does not depend on the locale.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (lower != "checked" && lower != "selection") return std::nullopt;
  std::string suggestion = lower + ":";
  if (text == suggestion) return std::nullopt;
  return suggestion;
}

// `whole` serves the error message; `token` is the part that is judged and returned.
Result<std::string, CmdError> parse_result_token(std::string_view whole, std::string_view token) {
  if (token.empty() || token.size() > 128 || !std::all_of(token.begin(), token.end(), is_token_char))
    return unexpected(bad("not a valid result token: " + std::string(whole),
                          "use the \"token\" field of a search sounds answer (result:<token>)"));
  return std::string(token);
}

Result<SoundRef, CmdError> parse_sound_ref(std::string_view text) {
  const std::string whole(text);
  if (text.empty()) return unexpected(bad("empty sound reference"));
  if (text == "-") return unexpected(bad("standard input (-) must be read by the CLI, not sent as a reference"));
  if (text.front() == '@') return unexpected(at_reference_error(text));
  // Tried before kind_word, which turns down a word with a digit in it: an id whose uuid has one
  // would otherwise end up reported as not an absolute path.
  if (auto file = split_sound_id(text)) {
    auto id = parse_unsigned_digits<std::int64_t>(file->second);
    if (!id) return unexpected(bad("the file id after the library uuid must be a number: " + whole));
    std::string uuid(file->first);
    // Evaluation looks the uuid up by exact bytes among the libraries' own, so the case typed must
    // not matter from here on.
    std::transform(uuid.begin(), uuid.end(), uuid.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return SoundRef{FileRef{std::move(uuid), *id}};
  }
  if (auto kw = kind_word(text)) {
    auto [kind, rest] = *kw;
    if (kind == "tag") return unexpected(bad(whole + " is a tag, not a sound", "use --tag " + std::string(rest)));
    if (kind == "dir" || kind == "home" || is_named_range_kind(kind))
      return unexpected(bad(whole + " is a range, not a sound", "use --in " + whole));
    if (kind == "scratch") {
      if (rest.empty())
        return unexpected(bad("scratch: alone is a range, not a sound", "use --in scratch: for every scratch sound"));
      std::string mark;
      // An optional mark ties the position to the list it was read from. The mark is cut off
      // before the number is parsed, and evaluation refuses the reference if the scratch list has
      // a different mark by then.
      if (auto at = rest.find('@'); at != std::string_view::npos) {
        mark = std::string(rest.substr(at + 1));
        rest = rest.substr(0, at);
        if (!is_scratch_list_mark(mark))
          return unexpected(bad("expected scratch:#<n>@<16 hex digits of the scratch list>: " + whole,
                                "write scratch:#<n> alone; the mark after @ comes from a piped list"));
      }
      std::optional<std::uint32_t> n;
      if (!rest.empty() && rest.front() == '#') n = parse_unsigned_digits<std::uint32_t>(rest.substr(1));
      // Zero must not get through: evaluation compares the number with the list's size and then
      // reads element number - 1, which would wrap around.
      if (!n || *n == 0) return unexpected(bad("expected scratch:#<n> with n from 1 (the # column): " + whole));
      return SoundRef{ScratchRef{*n, std::move(mark)}};
    }
    if (kind == "selection" || kind == "checked") {
      if (!rest.empty()) return unexpected(bad(whole + " takes nothing after the colon", kSoundHint));
      return SoundRef{AppSetRef{kind == "checked"}};
    }
    if (kind == "result") {
      auto token = parse_result_token(text, rest);
      ORVANE_TRY(token);
      return SoundRef{ResultRef{std::move(*token)}};
    }
    // Text with a well-formed but unknown kind word stops here and is never tried as a path. A
    // path such as "/a:b" is not caught, because '/' cannot be part of a kind word.
    return unexpected(bad("unknown reference type: " + std::string(kind) + ":", kSoundHint));
  }
  if (is_absolute_path(text)) return SoundRef{PathRef{whole}};
  // The correct "checked:" has already returned above, so what arrives here is a spelling without
  // the colon or with capitals.
  if (auto suggestion = mark_ref_suggestion(text)) {
    std::string word = *suggestion;
    while (!word.empty() && word.back() == ':') word.pop_back();
    return unexpected(bad("not an absolute path: " + whole,
                          "if you meant the app's " + word + ", write " + *suggestion + " (lowercase, with the colon)"));
  }
  return unexpected(bad("not an absolute path: " + whole,
                        "the CLI makes relative paths absolute; inside --select write absolute paths"));
}

Result<RangeValue, CmdError> parse_range_value(std::string_view typed) {
  // Blanks around a reference are no part of it, as for a tree reference.
  const std::string whole = trim_white(typed);
  // A view into the trimmed copy, so `whole` has to stay alive and unchanged while `text`, `kind`
  // and `rest` are in use.
  const std::string_view text = whole;
  if (!text.empty() && text.front() == '@') {
    if (text == "@checked" || text == "@selection")
      return unexpected(bad("--in does not take " + whole, set_hint(text.substr(1))));
    if (text.size() >= 8 && text.substr(1, 7) == "result:") return unexpected(at_reference_error(text));
    return unexpected(bad("--in does not take " + whole, "ranges are written without @; " + std::string(kRangeHint)));
  }
  if (auto kw = kind_word(text)) {
    auto [kind, rest] = *kw;
    // Caught before parse_range_ref, which would call these an unknown range type and give no hint
    // on how to pass them.
    if (kind == "checked" || kind == "selection") return unexpected(bad("--in does not take " + whole, set_hint(kind)));
    if (kind == "result") {
      auto token = parse_result_token(text, rest);
      ORVANE_TRY(token);
      return RangeValue{ResultRef{std::move(*token)}};
    }
  }
  // Covers what the kind branch lets by, such as "checked" or "Selection:". The suggestion ends in
  // exactly one colon, and set_hint adds its own, hence the pop_back.
  if (auto suggestion = mark_ref_suggestion(text)) {
    std::string word = *suggestion;
    word.pop_back();
    return unexpected(bad("--in does not take " + whole, set_hint(word)));
  }
  auto range = parse_range_ref(text);
  ORVANE_TRY(range);
  return RangeValue{std::move(*range)};
}

Result<RangeRef, CmdError> parse_range_ref(std::string_view typed) {
  const std::string whole = trim_white(typed);
  const std::string_view text = whole;
  auto kw = kind_word(text);
  if (!kw) return unexpected(bad("expected <kind>:<name> for a range, got: " + whole, kRangeHint));
  auto [kind, rest] = *kw;
  RangeRef range;
  if (kind == "dir") {
    // An empty path fails this test too. The rest is kept whole, so a folder path may contain
    // colons.
    if (!is_absolute_path(rest)) return unexpected(bad("dir: needs an absolute folder path: " + whole));
    range.kind = RangeRef::Kind::Dir;
    range.path = std::string(rest);
    return range;
  }
  if (kind == "tag") return unexpected(bad("a range does not take tags: " + whole, "use --tag " + std::string(rest)));
  if (kind == "home") {
    if (!rest.empty()) return unexpected(bad("home: takes no name (it is the app's search scope), got: " + whole));
    range.kind = RangeRef::Kind::Home;
    return range;
  }
  if (kind == "scratch") {
    if (!rest.empty())
      return unexpected(bad("a range takes scratch: (every scratch sound), got: " + whole,
                            "pass scratch:#<n> as a sound reference"));
    range.kind = RangeRef::Kind::Scratch;
    return range;
  }
  static const std::pair<std::string_view, RangeRef::Kind> kNamed[] = {
      {"library", RangeRef::Kind::Library},       {"libfolder", RangeRef::Kind::LibFolder},
      {"collection", RangeRef::Kind::Collection}, {"colfolder", RangeRef::Kind::ColFolder},
      {"library-set", RangeRef::Kind::LibrarySet}};
  for (const auto& [word, k] : kNamed)
    if (kind == word) {
      auto name = parse_name_or_id(text, kind, rest);
      ORVANE_TRY(name);
      range.kind = k;
      range.name = std::move(*name);
      return range;
    }
  return unexpected(bad("unknown range type: " + std::string(kind) + ":", kRangeHint));
}

// The scratch list mark is dropped: "scratch:#3" followed by a mark comes back as "scratch:#3".
// The visitor needs an overload for each alternative of SoundRef, so a new one without it does not
// compile.
std::string sound_ref_text(const SoundRef& ref) {
  struct Visitor {
    std::string operator()(const FileRef& f) const { return f.library_uuid + ":" + std::to_string(f.file_id); }
    std::string operator()(const ScratchRef& s) const { return "scratch:#" + std::to_string(s.number); }
    std::string operator()(const PathRef& p) const { return p.path; }
    std::string operator()(const AppSetRef& a) const { return a.checked ? "checked:" : "selection:"; }
    std::string operator()(const ResultRef& r) const { return "result:" + r.token; }
  };
  return std::visit(Visitor{}, ref);
}

// evaluate_range uses this text as the key of range_reach, so different ranges must give different
// texts. The same library named once by name and once by id gets two entries.
std::string range_ref_text(const RangeRef& range) {
  using K = RangeRef::Kind;
  switch (range.kind) {
    case K::Dir: return "dir:" + range.path;
    case K::Scratch: return "scratch:";
    case K::Home: return "home:";
    default: break;
  }
  // The last branch takes every kind not tested before it, so a new kind needs its own case or it
  // would be written as "library-set:".
  const char* kind = range.kind == K::Library       ? "library:"
                     : range.kind == K::LibFolder   ? "libfolder:"
                     : range.kind == K::Collection  ? "collection:"
                     : range.kind == K::ColFolder   ? "colfolder:"
                                                     : "library-set:";
  // The '#' keeps an id apart from a name made of digits: id 12 gives "library:#12", the name "12"
  // gives "library:12".
  if (auto* id = std::get_if<std::int64_t>(&range.name.value)) return kind + ("#" + std::to_string(*id));
  return kind + std::get<std::string>(range.name.value);
}

}  // namespace orvane::cli::queries
