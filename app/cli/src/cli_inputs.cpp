// Client-side inputs: files, standard input, piped lists and paths.
#include "cli/cli_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/library_uuid.h"
#include "base/strict_json.h"
#include "base/unicode.h"
#include "cli/scratch_marks.h"
#include "cli/select_condition.h"
#include "item_frame_scan.h"
#include "sorted_json.h"
#include "text_lines.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

// Replaces what the user typed with what the program is sent: files and standard input are read
// in, JSON is checked and compacted, piped lists become references, and relative paths become
// absolute. read_cli_inputs drives it: one Pass goes over the parsed command, plans first, then
// rule options, then the references or paths, and remembers whether standard input is spent, as it
// can be read once. The finished command is then checked to be UTF-8. The functions
// written_argument_error, inline_json_error and json_file_error run parts of the same checks
// without touching standard input. The order of the keys here is their order of preference.
const std::vector<std::string> kSoundKeys{"id", "ref", "path"};
const std::vector<std::string> kPathKeys{"path"};

// Quotes and joins the keys for error messages: the sound keys come out as "id", "ref", "path".
std::string keys_text(const std::vector<std::string>& keys) {
  std::string t;
  for (const auto& k : keys) t += (t.empty() ? "\"" : ", \"") + k + "\"";
  return t;
}

// For messages only: a count that is missing, negative or not a number shows as "?", which
// count_matches refuses as well.
std::string count_text(const json::Json& line) {
  auto c = line.find("count");
  if (c != line.end() && c->is_number_unsigned()) return std::to_string(c->get<std::uint64_t>());
  return "?";
}

// A missing or malformed count is a mismatch, not a pass, so an end line cannot vouch for a list
// without giving its number.
bool count_matches(const json::Json& line, std::size_t items) {
  auto c = line.find("count");
  return c != line.end() && c->is_number_unsigned() && c->get<std::uint64_t>() == items;
}

// The first key that holds a string wins: {"id":5,"path":"/a.wav"} gives the path when the keys
// are id, ref, path, because the id is no string.
std::optional<std::string> item_of(const json::Json& line, const std::vector<std::string>& keys) {
  for (const auto& k : keys)
    if (auto it = line.find(k); it != line.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

const char* const kNoEndLine = "the ndjson input has no end line ({\"end\":true,\"count\":N}); the upstream command may have failed";

// The source that works on the real process: files by path, fd 0 for standard input. Errors come
// back as plain text, which Pass wraps into a CmdError naming the option.
class ProcessInputSource final : public CliInputSource {
 public:
  Result<std::string, std::string> read_file(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unexpected(std::string(std::strerror(errno)));
    // A failed read has put errno into words before close runs, so close cannot change the
    // message.
    auto text = read_fd(fd);
    ::close(fd);
    return text;
  }
  Result<std::string, std::string> read_stdin() override { return read_fd(0); }
  // The relay's word on the terminal counts only when ORVANE_CLI_RELAY is "1" and the other
  // variable is "1" or "0". In other cases fd 0 itself is asked.
  bool stdin_is_terminal() override {
    const char* relay = std::getenv("ORVANE_CLI_RELAY");
    const char* tty = std::getenv("ORVANE_CLI_STDIN_TTY");
    if (relay && std::string_view(relay) == "1" && tty) {
      if (std::string_view(tty) == "1") return true;
      if (std::string_view(tty) == "0") return false;
    }
    return ::isatty(0) == 1;
  }
  bool exists(const std::string& path) override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }

 private:
  static Result<std::string, std::string> read_fd(int fd) {
    std::string text;
    // A file handed in whole is read into room of its size, not grown as it comes.
    struct stat info {};
    // Only a hint for room: pipes and files that report size 0 skip it and grow as they are read.
    // The cap keeps a huge file from reserving its whole size before the limit below refuses it.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
      text.reserve(static_cast<std::size_t>(std::min<off_t>(info.st_size, static_cast<off_t>(kMaxInputBytes) + 1)));
    char buf[65536];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      // A read broken off by a signal has taken nothing, so it is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unexpected(std::string(std::strerror(errno)));
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      // Checked after each chunk, so an endless stream is stopped at most one buffer past the
      // limit. Exactly kMaxInputBytes bytes are still accepted.
      if (text.size() > kMaxInputBytes) return unexpected("larger than " + std::to_string(kMaxInputBytes) + " bytes");
    }
    // Checked on the whole text, since a character may be split between two chunks.
    if (!is_valid_utf8(text)) return unexpected(std::string("not UTF-8 text"));
    return text;
  }
};

// Standard input's own names, read by the rules of "-". Any other name is a
// file, opened and read from its start, even when it is the file fd 0 was
// redirected from: fd 0 and what is left of it stay the caller's.
bool names_standard_input(const std::string& path) {
  for (const char* name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0", "/proc/thread-self/fd/0"})
    if (path == name) return true;
  // The process's own number spelled out is the same place as /proc/self. Another process's fd 0
  // is not matched and is opened as a file.
  return path == "/proc/" + std::to_string(::getpid()) + "/fd/0";
}

// A byte order mark would otherwise stand before the first { or the first path and make it
// something else.
void drop_bom(std::string& text) {
  if (text.size() > 2 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
}

// The state of one walk over a command. It holds references to the source and the folder, so both
// must outlive it, and all reads of standard input must go through the same Pass for stdin_used to
// mean anything.
struct Pass {
  CliInputSource& source;
  const fs::path& cwd;
  bool stdin_used = false;
  std::vector<std::string> notes;

  // Resolves the value first, so a relative path that leads to /dev/stdin is recognised too.
  bool is_stdin(std::string_view value) {
    return value == "-" || names_standard_input(resolve_cli_path(value, cwd));
  }

  Result<std::string, CmdError> file(const std::string& name, std::string_view value) {
    std::string path = resolve_cli_path(value, cwd);
    // A file name that means standard input takes the same road as "-", so it counts as the one
    // permitted use.
    if (names_standard_input(path)) return stdin("--" + name);
    auto text = source.read_file(path);
    if (!text)
      return unexpected(CmdError::make("badArgs", "could not read the file for --" + name + ": " + path + " (" + text.error() + ")"));
    drop_bom(*text);
    return std::move(*text);
  }

  Result<std::string, CmdError> stdin(const std::string& name) {
    if (stdin_used)
      return unexpected(CmdError::make("badArgs", "standard input (-) can be used only once (again for " + name + ")"));
    // Marked as used before the read, so a second use is refused even when the first one failed.
    stdin_used = true;
    // Refused here, as a read from a terminal would wait for someone to type.
    if (source.stdin_is_terminal())
      return unexpected(CmdError::make("badArgs", "standard input is a terminal, not a pipe or a file (for " + name + ")")
                            .with_hint(name == "--select" ? "pipe the JSON in (… | orvane … --select -), or pass a file: --select <file>"
                                                          : "pipe the list in (… | orvane … -), or use --from <file>"));
    auto text = source.read_stdin();
    if (!text) return unexpected(CmdError::make("badArgs", "could not read standard input for " + name + " (" + text.error() + ")"));
    drop_bom(*text);
    return std::move(*text);
  }
};

// Written back compactly, members in byte order, a repeated key's last value.
// Past the program's own bound of nesting it is refused before the writer,
// which recurses, meets it.
Result<std::string, std::string> compact_json(const std::string& text) {
  // For example {"b":1, "a":2, "b":3} comes back as {"a":2,"b":3}.
  if (json::nests_deeper_than(text, json::kMaxStrictNesting)) return unexpected(json::too_deep_text());
  auto value = read_given_json(trim_white(text));
  if (!value) return unexpected(std::move(value).error());
  return dump_compact(*value);
}

// A plan or a selector as the request carries it, or why it cannot be sent.
Result<std::string, CmdError> checked_plan(const std::string& text) {
  auto compact = compact_json(text);
  if (!compact)
    return unexpected(CmdError::make("badArgs", "--plan is not valid JSON (" + compact.error() + ")")
                          .with_hint("give the plan as JSON {\"ops\":[…]}, a file path, or - for standard input"));
  return std::move(*compact);
}

// The selector's own rules are checked first, so their more exact error is the one reported;
// compacting comes after.
Result<std::string, CmdError> checked_select(const std::string& text) {
  if (auto checked = parse_select_argument(text); !checked) return unexpected(checked.error());
  auto compact = compact_json(text);
  if (!compact) return unexpected(CmdError::make("badArgs", "--select is not valid JSON (" + compact.error() + ")"));
  return std::move(*compact);
}

}  // namespace

// At least two characters must stand before the colon, and just lower-case letters and hyphens:
// "tag:#12" passes, while "a:b", "Tag:#12" and "./tag:x" do not. Whether the word is a kind the
// program knows is not asked.
bool is_reference_scheme(std::string_view v) {
  auto colon = v.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  return std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// Makes a path absolute by its text alone, without looking at the disk, so links are not followed.
// In /music/kit, "../a.wav" becomes /music/a.wav, and an absolute path ignores the folder.
std::string resolve_cli_path(std::string_view path, const fs::path& current_folder) {
  fs::path p(path);
  if (p.is_relative()) p = current_folder / p;
  std::string text = p.string();
  bool dotted = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto slash = text.find('/', start);
    std::string_view part = std::string_view(text).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Only a whole part counts: "..a" or "a.b" is an ordinary name. A path without dot parts is
    // returned with its spelling untouched, doubled slashes included.
    if (part == "." || part == "..") dotted = true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!dotted) return text;
  std::string normal = p.lexically_normal().string();
  // Normalising "/a/b/.." leaves "/a/"; the slash is dropped to give "/a". The root "/" keeps its
  // own.
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

namespace {

// The word before the colon of a reference in any letter case ("Library" of
// "Library:Foley"), when lower-cased it is a kind the program reads.
bool names_a_reference_kind(std::string_view v) {
  // "Library:Foley" gives "library" and matches; "Foo:bar" gives a word not in the list, and "my
  // file:x" stops at the blank.
  auto colon = v.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  std::string kind(v.substr(0, colon));
  for (auto& c : kind) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != '-') return false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kKinds[] = {"library", "libfolder", "collection", "colfolder", "library-set", "dir",
                                                "home",    "scratch",   "tag",        "selection", "checked",     "result"};
  return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

}  // namespace

// Decides whether a typed or piped value is a reference or a path. The values in the first test
// pass unchanged and are never looked up on disk, so a file called tag:x must be written ./tag:x.
// What remains is a path, unless the later tests find a reference in it.
Result<std::string, CmdError> normalize_reference(std::string_view v, const fs::path& current_folder) {
  if (v.empty() || v == "-" || v.front() == '@' || is_reference_scheme(v) || split_sound_id(v))
    return std::string(v);
  std::string resolved = resolve_cli_path(v, current_folder);
  // A file of that name in the current folder is what the user meant; else
  // blanks around a reference are no part of it, and a reference whose kind
  // is written in capitals (Library:Foley, TAG:#12) goes as typed, for the
  // program to refuse: as a path it would match nothing, and --not nothing
  // would leave every sound in.
  std::error_code ec;
  // Asked only where the answer matters, so ordinary paths cost no look at the disk. An error
  // while looking counts as not there.
  auto there = [&] { return fs::exists(resolved, ec); };
  std::string room;
  // Bytes that are not UTF-8 are left untrimmed; the value then goes on as a path and is refused
  // with its own message later.
  const std::string_view trimmed = is_valid_utf8(v) ? trim_white_view(v, room) : v;
  // " tag:#12" becomes "tag:#12" here, unless a file whose name starts with that blank exists.
  if (trimmed != v && !trimmed.empty() && (is_reference_scheme(trimmed) || split_sound_id(trimmed)))
    return there() ? resolved : std::string(trimmed);
  std::string bare(trimmed);
  // Drops one colon so that "selection" and "Selection:" meet the same test. The correct
  // "selection:" has already been returned at the top.
  if (!bare.empty() && bare.back() == ':') bare.pop_back();
  std::string lower = bare;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "selection" || lower == "checked") {
    // Without this the bare word would become a path that matches nothing, and the mistake would
    // go unnoticed.
    if (!there())
      return unexpected(CmdError::make("badArgs", "no file named " + std::string(v) + " in the current folder: " + resolved)
                            .with_hint("if you meant the app's " + lower + ", write " + lower + ": (lowercase, with the colon)"));
    return resolved;
  }
  if (names_a_reference_kind(trimmed) && !there()) return std::string(trimmed);
  return resolved;
}

// The reader for commands that change nothing and for --from files. It takes plain lines, ndjson
// or both mixed; once a line is JSON, an end line with the right count is required. source only
// names the input in messages and picks the hint.
Result<std::vector<std::string>, CmdError> read_piped_list(std::string_view text, std::string_view source,
                                                           const std::vector<std::string>& keys) {
  auto fail = [&](const std::string& what) { return unexpected(CmdError::make("badArgs", std::string(source) + ": " + what)); };
  std::vector<std::string> items;
  // Counted apart from items, because plain lines are not part of the count the upstream command
  // wrote.
  std::size_t ndjson_items = 0;
  bool ndjson = false, ended = false;
  auto lines = split_line_views(text);
  std::string room;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    const std::string_view line = trim_white_view(lines[i], room);
    // Blank lines are skipped but still numbered, so the number in a message fits the input as the
    // user sees it. They may also follow the end line.
    if (line.empty()) continue;
    if (ended) return fail("line " + std::to_string(number) + " comes after the end line");
    if (line.front() != '{') {
      items.emplace_back(line);
      continue;
    }
    ndjson = true;
    // An item line as search sounds writes it is read without building it.
    if (auto item = scan_piped_item(line, keys)) {
      items.push_back(std::move(*item));
      ++ndjson_items;
      continue;
    }
    auto parsed = json::parse_strict(line);
    if (!parsed) return fail("line " + std::to_string(number) + " is not valid JSON (" + parsed.error() + ")");
    // Looked for before the end mark, so a line holding both counts as an error.
    if (parsed->contains("error")) return fail("the upstream command reported an error on line " + std::to_string(number));
    // Only the JSON value true ends the list; {"end":"true"} goes on to be read as an item.
    if (parsed->value("end", json::Json()) == true) {
      // With two items read and "count":3 the list was cut or altered on the way, and it is
      // refused whole.
      if (!count_matches(*parsed, ndjson_items))
        return fail("the end line says " + count_text(*parsed) + " items but " + std::to_string(ndjson_items) + " were read");
      ended = true;
      // The mark is known only from the end line, so it is put on the items already collected.
      if (auto mark = scratch_mark_of_end_line(*parsed))
        for (auto& item : items) item = with_scratch_mark(item, *mark);
      continue;
    }
    auto item = item_of(*parsed, keys);
    if (!item) return fail("line " + std::to_string(number) + " has none of " + keys_text(keys));
    items.push_back(std::move(*item));
    ++ndjson_items;
  }
  // The one sign that a pipe broke off early. A list of plain lines has no end line, so it cannot
  // be tested this way.
  if (ndjson && !ended) return fail(kNoEndLine);
  if (items.empty()) {
    std::string hint = ndjson ? "the ndjson input ended with no items; the command before it may have found nothing"
                       : source == "standard input"
                           ? "the input had no lines; check that the command before | prints file paths (or that the variable piped in is not empty)"
                           : "the input had no lines; check that the --from file lists file paths, one per line";
    return unexpected(CmdError::make("badArgs", std::string(source) + ": no references").with_hint(hint));
  }
  return items;
}

// The stricter reader for changes: plain lines are refused, and the list must be whole before any
// of it is used. Damage in transit is reported as incompleteInput, while input of the wrong kind
// is badArgs. end may be null; it is filled in once the count has matched.
Result<std::vector<std::string>, CmdError> read_change_list(std::string_view text, const std::vector<std::string>& keys,
                                                            PipedListEnd* end) {
  auto incomplete = [](const std::string& what) {
    return unexpected(CmdError::make("incompleteInput", "standard input: " + what + "; nothing was changed")
                          .with_hint("pipe the complete ndjson of search sounds (--format ndjson) into the change command, or save "
                                     "it with --all and pass it again"));
  };
  std::vector<std::string> items;
  bool ended = false;
  auto lines = split_line_views(text);
  std::string room;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string_view line = trim_white_view(lines[i], room);
    if (line.empty()) continue;
    // A line starting with [ is refused here too, as an item has to be an object.
    if (line.front() != '{')
      return unexpected(CmdError::make("badArgs", "standard input: a change command takes only ndjson with its end line from "
                                                  "standard input (line " + n + " is not JSON)")
                            .with_hint("turn the list into a result token first: … | orvane search sounds - , then pass --in result:<token>"));
    if (ended) return incomplete("line " + n + " comes after the end line");
    if (auto item = scan_piped_item(line, keys)) {
      items.push_back(std::move(*item));
      continue;
    }
    auto parsed = json::parse_strict(line);
    if (!parsed) return incomplete("line " + n + " is not valid JSON (" + parsed.error() + ")");
    if (parsed->contains("error")) return incomplete("the upstream command reported an error on line " + n);
    if (parsed->value("end", json::Json()) == true) {
      // Plain lines never get this far, so items.size() is itself the number of ndjson items.
      if (!count_matches(*parsed, items.size()))
        return incomplete("the end line says " + count_text(*parsed) + " items but " + std::to_string(items.size()) + " were read");
      ended = true;
      if (end) {
        // Only a JSON true counts as capped, and a missing or malformed total leaves the caller's
        // value as it was.
        end->capped = parsed->value("capped", json::Json()) == true;
        if (auto total = parsed->find("total"); total != parsed->end() && total->is_number_unsigned())
          end->total = total->get<std::uint64_t>();
      }
      if (auto mark = scratch_mark_of_end_line(*parsed))
        for (auto& item : items) item = with_scratch_mark(item, *mark);
      continue;
    }
    auto item = item_of(*parsed, keys);
    if (!item) return unexpected(CmdError::make("badArgs", "standard input: line " + n + " has none of " + keys_text(keys)));
    items.push_back(std::move(*item));
  }
  // Input with no lines at all also ends here, as incompleteInput, because it has no end line
  // either. The check for no items below is for a complete list that is empty.
  if (!ended) return incomplete(kNoEndLine);
  if (items.empty())
    return unexpected(CmdError::make("badArgs", "standard input: no references")
                          .with_hint("the ndjson input ended with no items; the command before it may have found nothing"));
  return items;
}

// A path as text that can be shown and sent: each byte that is not part of
// valid UTF-8 as \xNN.
std::string shown_bytes(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The length the first byte announces: 110xxxxx starts two bytes, 1110xxxx three, 11110xxx
    // four. 0 marks a byte that can start nothing.
    const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // The length is checked against the end before the bytes are judged: a last byte E9 announces
    // three, has no followers, and comes out as \xE9.
    if (n > 0 && i + n <= bytes.size() && is_valid_utf8(bytes.substr(i, n))) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[lead >> 4];
    out += kHex[lead & 15];
    // Moves on by one byte only, so the text after a bad byte survives: E9 followed by ".wav"
    // shows as \xE9.wav.
    ++i;
  }
  return out;
}

// Leaves the code alone and rewrites only message and hint. Text that is valid already stays the
// same, so a second pass changes nothing.
CmdError shown_as_typed(CmdError error) {
  error.message = shown_bytes(error.message);
  if (error.hint) error.hint = shown_bytes(*error.hint);
  return error;
}

// Looks at the first character only, so callers trim first; whether the JSON is well formed is
// found out later.
bool is_inline_json(std::string_view value) { return !value.empty() && (value.front() == '{' || value.front() == '['); }

std::unique_ptr<CliInputSource> make_process_input_source() { return std::make_unique<ProcessInputSource>(); }

namespace {

// --plan values: inline JSON, a file, or - for standard input; kept compact.
Result<void, CmdError> read_plans(Pass& pass, ParsedCommand& command) {
  // Each value is overwritten in place, so from here on the plan is compact JSON wherever it came
  // from.
  auto& flags = command.flags;
  if (auto plan = flags.find("plan"); plan != flags.end())
    for (auto& value : plan->second) {
      std::string trimmed = trim_white(value);
      Result<std::string, CmdError> text = is_inline_json(trimmed) ? Result<std::string, CmdError>(trimmed)
                                           : trimmed == "-"           ? pass.stdin("--plan")
                                                                      : pass.file("plan", trimmed);
      ORVANE_TRY(text);
      auto compact = checked_plan(*text);
      ORVANE_TRY(compact);
      value = *compact;
    }
  return {};
}

// The rule and item options of collection commands: "-" is standard input,
// a name of something that is there is a file, and any other value (a word,
// a misspelt marker, JSON with blanks before it) goes as typed, so the
// program answers it in its own words. scratch:'s --add names an audio file.
Result<void, CmdError> read_rule_files(Pass& pass, ParsedCommand& command) {
  auto& flags = command.flags;
  // Only the first reference is looked at, and it must be exactly "scratch:".
  const bool scratch = !command.refs.empty() && command.refs.front() == "scratch:";
  for (std::string name : {"smart", "add", "remove", "keep"}) {
    auto it = flags.find(name);
    if (it == flags.end()) continue;
    for (auto& value : it->second) {
      std::string trimmed = trim_white(value);
      if (trimmed.empty() || is_inline_json(trimmed) || trimmed == "search-query:") continue;
      if (name == "add" && scratch) {
        // Made absolute but not opened: here the value is the name of a file to add, not a file
        // holding rules.
        if (trimmed != "-") value = resolve_cli_path(value, pass.cwd);
        continue;
      }
      // Must come before the read. A word that names no file would otherwise fail as unreadable
      // instead of reaching the program as typed.
      if (trimmed != "-" && !pass.source.exists(resolve_cli_path(trimmed, pass.cwd))) continue;
      auto text = trimmed == "-" ? pass.stdin("--" + name) : pass.file(name, trimmed);
      ORVANE_TRY(text);
      value = trim_white(*text);
    }
  }
  return {};
}

// The request is JSON text: a name that is not UTF-8 would arrive as another
// name (U+FFFD in place of its bytes), and the file would be reported missing.
CmdError not_utf8_name_error(std::string_view path) {
  return CmdError::make("unreadable", "the file name is not valid UTF-8, so Orvane cannot read or catalogue the file by "
                                      "that name: " + shown_bytes(path))
      .with_hint("rename it to UTF-8 (for example: convmv -f <old encoding> -t utf8 --notest <file>), then scan its "
                 "library again");
}

// Every text the request carries, as read here: one that is not UTF-8 is
// refused, not sent as a name or value the user never typed.
std::optional<CmdError> refs_text_error(const std::vector<std::string>& refs) {
  for (const auto& ref : refs) {
    // A bad reference and a bad file name need different advice: the first can be typed again, the
    // second means renaming the file.
    if (is_valid_utf8(ref)) continue;
    if (is_reference_scheme(ref) || split_sound_id(ref))
      return CmdError::make("badArgs", "the reference is not UTF-8 text: " + shown_bytes(ref))
          .with_hint("write it in UTF-8, as the app shows it");
    return not_utf8_name_error(ref);
  }
  return std::nullopt;
}

// Runs after the inputs are read, so it also covers references from pipes and values that came out
// of files.
Result<void, CmdError> check_sent_texts(const ParsedCommand& command) {
  if (auto e = refs_text_error(command.refs)) return unexpected(std::move(*e));
  for (const auto& [name, values] : command.flags)
    for (const auto& value : values)
      if (!is_valid_utf8(value))
        return unexpected(CmdError::make("badArgs", "--" + name + " is not UTF-8 text: " + shown_bytes(value))
                              .with_hint("write it in UTF-8 (a terminal or script in another encoding sends other bytes)"));
  return {};
}

// A change takes what it was given; a page of a longer search is said to
// be one, as a script that meant every match would not see it otherwise.
Result<std::vector<std::string>, CmdError> change_list(Pass& pass, std::string_view text, const std::vector<std::string>& keys) {
  PipedListEnd end;
  auto items = read_change_list(text, keys, &end);
  // Only said when the list was accepted. A page of 50 from 1200 matches reads "50 of 1200 taken";
  // without a total the middle part is left out.
  if (items && end.capped)
    pass.notes.push_back("note: standard input held one page of its search (\"capped\":true): " + std::to_string(items->size()) +
                         (end.total ? " of " + std::to_string(*end.total) : std::string()) +
                         " taken; search sounds --all takes every match");
  return items;
}

Result<std::vector<std::string>, CmdError> piped(Pass& pass, const CommandSpec& spec, const std::string& name,
                                                 const std::vector<std::string>& keys) {
  auto text = pass.stdin(name);
  ORVANE_TRY(text);
  // The place where a changing command gets the strict reader and the others the lenient one.
  return spec.changes_data ? change_list(pass, *text, keys) : read_piped_list(*text, "standard input", keys);
}

// The items of the --from files (taken off the client flags), as paths or
// as references. --from - is standard input, read as a - argument is.
Result<std::vector<std::string>, CmdError> from_files(Pass& pass, ParsedCommand& command,
                                                      const std::vector<std::string>& keys, bool as_paths) {
  std::vector<std::string> out;
  auto from = command.client_flags.find("from");
  if (from == command.client_flags.end()) return out;
  auto values = std::move(from->second);
  // Taken out of the map after its values were moved away, so the emptied option is not left on
  // the command.
  command.client_flags.erase(from);
  for (const auto& value : values) {
    Result<std::vector<std::string>, CmdError> items = std::vector<std::string>{};
    // Standard input goes through piped and so falls under the strict rules for a changing
    // command; a named file is read by read_piped_list in either case.
    if (pass.is_stdin(value)) {
      items = piped(pass, *command.spec, "--from " + value, keys);
    } else {
      auto text = pass.file("from", value);
      ORVANE_TRY(text);
      items = read_piped_list(*text, "--from " + value, keys);
    }
    ORVANE_TRY(items);
    for (const auto& item : *items) {
      if (as_paths) {
        out.push_back(resolve_cli_path(item, pass.cwd));
        continue;
      }
      // Items are treated like typed arguments, so a relative path in a list is resolved against
      // the current folder, not the folder of the list.
      auto ref = normalize_reference(item, pass.cwd);
      ORVANE_TRY(ref);
      out.push_back(*ref);
    }
  }
  return out;
}

// One of these options is enough to send the command down the sound query road in read_each_input.
bool takes_sound_query(const CommandSpec& spec) {
  return std::any_of(spec.options.begin(), spec.options.end(), [](const OptionSpec& o) {
    for (auto n : {"in", "q", "select", "similar-to", "where"})
      if (o.name == n) return true;
    return false;
  });
}

// A sound query's --select, references (piped and from files) and the
// options that name sounds or folders.
Result<void, CmdError> read_sound_query(Pass& pass, ParsedCommand& command) {
  const CommandSpec& spec = *command.spec;
  auto& flags = command.flags;
  const fs::path& cwd = pass.cwd;
  if (auto select = flags.find("select"); select != flags.end())
    for (auto& value : select->second) {
      const std::string trimmed = trim_white(value);
      // "-" is compared as typed, without trimming, and json_file_error follows the same rule;
      // change them together.
      auto text = is_inline_json(trimmed) ? Result<std::string, CmdError>(trimmed)
                  : value == "-"          ? pass.stdin("--select")
                                          : pass.file("select", value);
      ORVANE_TRY(text);
      auto compact = checked_select(*text);
      ORVANE_TRY(compact);
      value = *compact;
    }
  std::vector<std::string> refs;
  for (const auto& value : command.refs) {
    if (value == "-") {
      auto items = piped(pass, spec, "references (-)", kSoundKeys);
      ORVANE_TRY(items);
      // Piped items take the place of the "-", so "a - b" keeps a before them and b after; those
      // from --from come last.
      for (const auto& item : *items) {
        auto ref = normalize_reference(item, cwd);
        ORVANE_TRY(ref);
        refs.push_back(*ref);
      }
      continue;
    }
    auto ref = normalize_reference(value, cwd);
    ORVANE_TRY(ref);
    refs.push_back(*ref);
  }
  auto from = from_files(pass, command, kSoundKeys, false);
  ORVANE_TRY(from);
  refs.insert(refs.end(), from->begin(), from->end());
  command.refs = std::move(refs);
  for (std::string name : {"not", "similar-to", "not-similar-to"})
    if (auto it = flags.find(name); it != flags.end())
      for (auto& value : it->second) {
        // Checked as typed, because the next step may turn the value into an absolute path.
        if (name == "not") ORVANE_TRY(check_not_value(value));
        auto ref = normalize_reference(value, cwd);
        ORVANE_TRY(ref);
        value = *ref;
      }
  // normalize_reference leaves dir: values alone, so their folder is resolved here: "dir:foley" in
  // /music becomes "dir:/music/foley". A bare "dir:" has no folder and stays as it is.
  for (std::string name : {"in", "not"})
    if (auto it = flags.find(name); it != flags.end())
      for (auto& value : it->second)
        if (const std::string ref = trim_white(value); ref.rfind("dir:", 0) == 0 && ref.size() > 4)
          value = "dir:" + resolve_cli_path(ref.substr(4), cwd);
  return {};
}

// Path arguments (piped and from files), at least as many as the command
// takes, each a UTF-8 name.
Result<void, CmdError> read_paths(Pass& pass, ParsedCommand& command) {
  const CommandSpec& spec = *command.spec;
  const fs::path& cwd = pass.cwd;
  std::vector<std::string> paths;
  for (const auto& value : command.refs) {
    if (value != "-") {
      paths.push_back(resolve_cli_path(value, cwd));
      continue;
    }
    auto items = piped(pass, spec, "paths (-)", kPathKeys);
    ORVANE_TRY(items);
    for (const auto& item : *items) paths.push_back(resolve_cli_path(item, cwd));
  }
  auto from = from_files(pass, command, kPathKeys, true);
  ORVANE_TRY(from);
  paths.insert(paths.end(), from->begin(), from->end());
  // Counted after pipes and --from files are unfolded, so "-" stands for as many paths as it
  // brought, not for one.
  if (paths.size() < spec.min) {
    const std::string name = spec.words();
    return unexpected(CmdError::make("badArgs", name + " takes at least " + std::to_string(spec.min) + " path (got " +
                                                    std::to_string(paths.size()) + ")")
                          .with_hint("see: orvane " + name + " --help"));
  }
  for (const auto& path : paths)
    if (!is_valid_utf8(path)) return unexpected(not_utf8_name_error(path));
  command.refs = std::move(paths);
  return {};
}

// The references a changing command acts on, - replaced by the piped list.
Result<void, CmdError> read_changed_refs(Pass& pass, ParsedCommand& command) {
  if (std::find(command.refs.begin(), command.refs.end(), "-") != command.refs.end()) {
    // Read once before the loop, since Pass refuses a second read; the loop then puts the items
    // where "-" stood.
    auto text = pass.stdin("references (-)");
    ORVANE_TRY(text);
    auto items = change_list(pass, *text, kSoundKeys);
    ORVANE_TRY(items);
    std::vector<std::string> refs;
    for (const auto& value : command.refs) {
      if (value == "-") refs.insert(refs.end(), items->begin(), items->end());
      else refs.push_back(value);
    }
    command.refs = std::move(refs);
  }
  // Typed and piped references go through the same step, so both end up in the same form.
  for (auto& value : command.refs) {
    auto ref = normalize_reference(value, pass.cwd);
    ORVANE_TRY(ref);
    value = *ref;
  }
  return {};
}

// The order decides who gets standard input: with "--plan - -" the plan takes it, and the "-"
// among the references is refused as a second use. After the plans and rules exactly one branch
// applies, and a sound query comes before plain paths.
Result<void, CmdError> read_each_input(Pass& pass, ParsedCommand& command) {
  const CommandSpec& spec = *command.spec;
  // 1. plans
  ORVANE_TRY(read_plans(pass, command));
  // 2. the rule and item options of collection commands
  if (spec.changes_data && spec.target == "collection") ORVANE_TRY(read_rule_files(pass, command));
  if (takes_sound_query(spec)) return read_sound_query(pass, command);
  if (spec.positional == PositionalKind::Path) return read_paths(pass, command);
  if (spec.changes_data && !command.refs.empty()) return read_changed_refs(pass, command);
  return {};
}

// Notes reach the command only when the whole pass succeeded; an error drops them.
Result<ParsedCommand, CmdError> read_inputs(ParsedCommand command, const fs::path& cwd, CliInputSource& source) {
  Pass pass{source, cwd, false, {}};
  if (auto ok = read_each_input(pass, command); !ok) return unexpected(ok.error());
  command.notes = std::move(pass.notes);
  return command;
}

}  // namespace

// Looks only at what stands on the command line, so it opens no file and leaves standard input
// unread.
std::optional<CmdError> written_argument_error(const ParsedCommand& command) {
  if (auto e = refs_text_error(command.refs)) return e;
  return inline_json_error(command);
}

std::optional<CmdError> inline_json_error(const ParsedCommand& command) {
  for (const char* name : {"plan", "select"}) {
    auto values = command.flags.find(name);
    if (values == command.flags.end()) continue;
    for (const auto& value : values->second) {
      const std::string trimmed = trim_white(value);
      // Values that name a file or "-" are passed over here; json_file_error looks into the files.
      if (!is_inline_json(trimmed)) continue;
      auto checked = std::string_view(name) == "plan" ? checked_plan(trimmed) : checked_select(trimmed);
      if (!checked) return shown_as_typed(std::move(checked.error()));
    }
  }
  return std::nullopt;
}

// Tries the files behind --plan and --select without changing the command; the first failure is
// returned. Values meant for standard input are skipped, since reading them here would leave
// nothing for the real pass.
std::optional<CmdError> json_file_error(const ParsedCommand& command, const fs::path& cwd, CliInputSource& source) {
  Pass pass{source, cwd, false, {}};
  for (const std::string name : {"plan", "select"}) {
    auto values = command.flags.find(name);
    if (values == command.flags.end()) continue;
    for (const auto& value : values->second) {
      // As the pass reads them: a plan's name trimmed, a selection's as typed.
      const std::string trimmed = trim_white(value);
      const std::string& file = name == "plan" ? trimmed : value;
      if (is_inline_json(trimmed) || pass.is_stdin(file)) continue;
      auto text = pass.file(name, file);
      if (!text) return shown_as_typed(std::move(text.error()));
      auto checked = name == "plan" ? checked_plan(*text) : checked_select(*text);
      if (!checked) return shown_as_typed(std::move(checked.error()));
    }
  }
  return std::nullopt;
}

// Errors from the pass may quote raw bytes from a name, so they go through shown_as_typed. Those
// of check_sent_texts are returned directly, as the offending text in them has already been
// through shown_bytes.
Result<ParsedCommand, CmdError> read_cli_inputs(ParsedCommand command, const fs::path& cwd, CliInputSource& source) {
  auto read = read_inputs(std::move(command), cwd, source);
  if (!read) return unexpected(shown_as_typed(std::move(read.error())));
  if (auto sent = check_sent_texts(*read); !sent) return unexpected(sent.error());
  return read;
}

}  // namespace orvane::cli
