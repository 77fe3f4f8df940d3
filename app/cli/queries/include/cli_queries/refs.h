#pragma once
// The short texts that name sounds and ranges of sounds on the command line,
// read into typed values. Pure functions of their text: nothing is looked up;
// whether a name, a path or a token exists is settled when the query runs.
// Every refusal has code "badArgs"; its message quotes the text whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.h"
#include "cli/cmd_error.h"

namespace orvane::cli::queries {

// <library_uuid>:<file_id>, uuid lower-cased.
struct FileRef {
  std::string library_uuid;
  std::int64_t file_id = 0;
  bool operator==(const FileRef&) const = default;
};
// scratch:#<n>, the # column of the scratch list (from 1). A position read
// from a reply's piped lines carries the mark of the list it was counted in
// (scratch:#<n>@<mark>, added by the client).
struct ScratchRef {
  std::uint32_t number = 0;
  std::string list_mark;  // empty: typed by hand, counted in the current list
  bool operator==(const ScratchRef&) const = default;
};
// An absolute POSIX path, exactly as written (a backslash is a name character).
struct PathRef {
  std::string path;
  bool operator==(const PathRef&) const = default;
};
// selection: (checked false) or checked: (the app's Checked list).
struct AppSetRef {
  bool checked = false;
  bool operator==(const AppSetRef&) const = default;
};
// result:<token>
struct ResultRef {
  std::string token;
  bool operator==(const ResultRef&) const = default;
};
using SoundRef = std::variant<FileRef, ScratchRef, PathRef, AppSetRef, ResultRef>;

// A name taken exactly as written (spaces and slashes kept), or #<id> from 1.
struct NameOrId {
  std::variant<std::string, std::int64_t> value;
  bool is_id() const { return std::holds_alternative<std::int64_t>(value); }
  bool operator==(const NameOrId&) const = default;
};

struct RangeRef {
  enum class Kind { Library, LibFolder, Collection, ColFolder, LibrarySet, Dir, Scratch, Home };
  Kind kind = Kind::Library;
  NameOrId name;     // the five named kinds
  std::string path;  // Dir: an absolute folder path
  bool operator==(const RangeRef&) const = default;
};

// What a --in value is: a range, or an earlier result to narrow within.
using RangeValue = std::variant<RangeRef, ResultRef>;

Result<SoundRef, CmdError> parse_sound_ref(std::string_view text);
// --in values and range-shaped --not values. Both read the text trimmed of
// Unicode white space at both ends, as every tree reference is.
Result<RangeValue, CmdError> parse_range_value(std::string_view text);
// The bare range grammar, without the @, app-set and token checks.
Result<RangeRef, CmdError> parse_range_ref(std::string_view text);

// "checked:" or "selection:" when the text looks like one written wrongly.
std::optional<std::string> mark_ref_suggestion(std::string_view text);
// 1 to 128 bytes of A-Z a-z 0-9 - _; `whole` is quoted in the refusal.
Result<std::string, CmdError> parse_result_token(std::string_view whole, std::string_view token);
// A POSIX absolute path: it begins with "/".
bool is_absolute_path(std::string_view text);

// The written form of a reference ("scratch:#3", a path, ...).
std::string sound_ref_text(const SoundRef& ref);
// The written form of a range ("dir:/a/b", "collection:Rain", "libfolder:#4", ...).
std::string range_ref_text(const RangeRef& range);

}  // namespace orvane::cli::queries
