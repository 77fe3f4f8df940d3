// Codex's configuration: home discovery and the entry edits.
#include "codex_config.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include <toml++/toml.h>

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;

// Edits one entry of `mcp_servers` in TOML text without rendering the whole document again: toml++
// parses the text for structure and source positions, and `Lines` applies the change to the raw
// lines at those positions. Both editing functions end in check_edit, which parses the result and
// compares it with the parsed original, so an edit that touched other settings comes back as an
// error and not as text. Positions describe the text as it was parsed, so they are read before
// lines are removed or inserted. The config file itself is neither read nor written here; callers
// pass text in and get text back.
constexpr std::string_view kNotToml = "既存の設定ファイルを解釈できませんでした (TOML 形式ではありません): ";
constexpr std::string_view kServersNotTable = "mcp_servers が TOML テーブルではありません";
constexpr std::string_view kRenderFailed = "設定の書き出しに失敗: ";

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// toml++ throws on bad input; the exception becomes an error text with the description and, in
// brackets, the position where parsing failed.
Result<toml::table, std::string> parse(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    std::ostringstream out;
    out << e.description() << " (" << e.source().begin << ")";
    return unexpected(std::string(kNotToml) + out.str());
  }
}

// Leaves quoting and escaping to the toml++ formatter, so a command holding quotes or backslashes
// is still written as valid TOML.
template <typename T>
std::string formatted(const T& value) {
  std::ostringstream out;
  out << toml::toml_formatter{value};
  return out.str();
}

std::string inline_entry(std::string_view command) {
  return "{ command = " + formatted(toml::value<std::string>(std::string(command))) + ", args = [] }";
}

// The name goes in unquoted and so has to be a valid bare key. With "a.b" the header would open a
// table b inside a, and check_edit would refuse the result.
std::string entry_block(std::string_view name, std::string_view command) {
  return "[mcp_servers." + std::string(name) + "]\ncommand = " +
         formatted(toml::value<std::string>(std::string(command))) + "\nargs = []\n";
}

// The document as lines, each with its own line ending, addressed by the
// parser's 1-based lines and code-point columns.
class Lines {
 public:
  // The line feed stays with its line, so text() gives back the input byte for byte, CRLF
  // included. "a\nb" becomes "a\n" and "b"; empty text gives no lines.
  explicit Lines(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
      lines_.emplace_back(text.substr(start, end - start));
      start = end;
    }
  }
  std::size_t size() const { return lines_.size(); }
  std::string& at(std::size_t line) { return lines_[line - 1]; }

  // The byte offset of a column within its line.
  std::size_t offset(std::size_t line, std::size_t column) const {
    // Columns count code points while strings count bytes, so UTF-8 continuation bytes are stepped
    // over. In `é = 1` column 2 is byte 2, because é takes two bytes. A column past the end gives
    // the line's length.
    const std::string& l = lines_[line - 1];
    std::size_t i = 0;
    for (std::size_t c = 1; c < column && i < l.size(); ++c) {
      ++i;
      while (i < l.size() && (static_cast<unsigned char>(l[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
  }
  // Replaces a region that starts and ends on one line.
  bool replace(const toml::source_region& r, std::string_view with) {
    // On false nothing has been changed, so the caller can still choose another way to write the
    // entry. The end column is taken as one past the last character.
    if (r.begin.line != r.end.line) return false;
    std::string& l = at(r.begin.line);
    std::size_t from = offset(r.begin.line, r.begin.column);
    std::size_t to = offset(r.end.line, r.end.column);
    l.replace(from, to - from, with);
    return true;
  }
  bool is_header(std::size_t line) const {
    const std::string& l = lines_[line - 1];
    std::size_t first = l.find_first_not_of(" \t");
    return first != std::string::npos && l[first] == '[';
  }
  // A header line and the lines of its table, without the blank and comment
  // lines that lead into the next header.
  std::pair<std::size_t, std::size_t> table_span(std::size_t header) const {
    std::size_t end = header + 1;
    while (end <= lines_.size() && !is_header(end)) ++end;
    while (end - 1 > header && is_filler(end - 1)) --end;
    return {header, end};  // [header, end)
  }
  void remove(const std::set<std::size_t>& lines) {
    // Goes from the last line to the first, so an erase does not shift the numbers still to be
    // handled.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) lines_.erase(lines_.begin() + static_cast<long>(*it - 1));
  }
  // The block becomes one element even when it holds several line feeds, so after an insertion
  // later line numbers no longer match the parser's.
  void insert(std::size_t before_line, std::string block) { lines_.insert(lines_.begin() + static_cast<long>(before_line - 1), std::move(block)); }
  void append_block(const std::string& block) {
    // A last line without a line feed gets one first, or the block's header would run on from it.
    // One blank line then separates the block from what precedes it.
    if (!lines_.empty() && !lines_.back().ends_with('\n')) lines_.back() += "\n";
    if (!lines_.empty() && !blank(lines_.back())) lines_.push_back("\n");
    lines_.push_back(block);
  }
  std::string text() const {
    std::string out;
    for (const auto& l : lines_) out += l;
    return out;
  }

 private:
  bool is_filler(std::size_t line) const {
    const std::string& l = lines_[line - 1];
    std::size_t first = l.find_first_not_of(" \t\r\n");
    return first == std::string::npos || l[first] == '#';
  }
  std::vector<std::string> lines_;
};

// Every line the entry occupies: the spans of its header tables and the lines
// of its key/value pairs written elsewhere (dotted keys, inline tables).
void entry_lines(const toml::node& node, const Lines& lines, std::set<std::size_t>& out) {
  const auto& src = node.source();
  if (auto* table = node.as_table(); table && !table->is_inline()) {
    // A table made by dotted keys has no header line of its own; its lines are found through its
    // children instead.
    if (src.begin.line > 0 && const_cast<Lines&>(lines).is_header(src.begin.line) &&
        const_cast<Lines&>(lines).at(src.begin.line).find('=') == std::string::npos) {
      auto [from, to] = lines.table_span(src.begin.line);
      for (std::size_t l = from; l < to; ++l) out.insert(l);
    }
    // Sub-tables such as `[mcp_servers.x.env]` can stand far from their parent's header, so the
    // children are walked as well; the set absorbs lines met twice.
    for (const auto& [key, child] : *table) entry_lines(child, lines, out);
    return;
  }
  for (auto l = src.begin.line; l > 0 && l <= src.end.line; ++l) out.insert(l);
}

// Checks that the edit changed the entry only: the two documents agree once
// the entry is taken out of both, and the entry is what was asked for.
Result<void, std::string> check_edit(const toml::table& before, std::string_view after_text, std::string_view name,
                                     std::optional<std::string_view> command) {
  auto after = parse(after_text);
  if (!after) return unexpected(std::string(kRenderFailed) + after.error());
  // Works on copies, because the entry is erased from both sides before they are compared and the
  // caller's document must stay whole.
  toml::table a = before, b = *after;
  if (command) {
    auto* entry = b["mcp_servers"][name].as_table();
    // The size test rejects leftovers of an older entry: one that still had an `env` key would
    // count three.
    bool exact = entry && entry->size() == 2 && (*entry)["command"].value<std::string>() == std::string(*command) &&
                 (*entry)["args"].as_array() && (*entry)["args"].as_array()->empty();
    if (!exact) return unexpected(std::string(kRenderFailed) + "the entry did not read back as written");
  }
  for (toml::table* t : {&a, &b}) {
    if (auto* servers = (*t)["mcp_servers"].as_table()) {
      servers->erase(name);
      if (servers->empty()) t->erase("mcp_servers");  // made for the entry, or left by its removal
    }
  }
  if (a != b) return unexpected(std::string(kRenderFailed) + "other settings would have changed");
  return {};
}

}  // namespace

ConfigDiscovery discover_codex_home() {
  // With neither variable usable the result goes back without a candidate or a folder.
  ConfigDiscovery d;
  fs::path home;
  if (const char* codex = std::getenv("CODEX_HOME"); codex && *codex) home = codex;
  else if (const char* user = std::getenv("HOME"); user && *user) home = fs::path(user) / ".codex";
  else return d;
  std::error_code ec;
  auto st = fs::status(home, ec);
  // A home that does not exist is an ordinary result. Other errors, such as a denied permission,
  // are reported as problems.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    d.problems.emplace_back(home, ec.message());
  bool found = !ec && fs::is_directory(st);
  d.candidates.emplace_back(home, found);
  // An existing directory fills config_dir; otherwise fallback_dir keeps the path where the home
  // would be.
  if (found) {
    d.config_dir = home;
    d.source = ConfigDiscovery::Source::Known;
  } else {
    d.fallback_dir = home;
  }
  return d;
}

Result<std::string, std::string> codex_config_with_entry(std::string_view text, std::string_view name,
                                                         std::string_view command) {
  toml::table doc;
  if (!blank(text)) {
    auto parsed = parse(text);
    ORVANE_TRY(parsed);
    doc = std::move(*parsed);
  }
  // Whitespace-only text is dropped, so the new block starts the document instead of following
  // blank lines.
  Lines lines(blank(text) ? std::string_view() : text);
  toml::node* servers = doc.get("mcp_servers");
  if (servers && !servers->is_table()) return unexpected(std::string(kServersNotTable));
  toml::table* table = servers ? servers->as_table() : nullptr;
  toml::node* entry = table ? table->get(name) : nullptr;

  // TOML does not let a `[mcp_servers.x]` header extend an inline table, so here the entry has to
  // go inside the braces.
  if (table && table->is_inline()) {
    bool done = false;
    if (entry) {
      done = lines.replace(entry->source(), inline_entry(command));
    } else {
      // Into the inline table, before its closing brace.
      const auto& r = table->source();
      if (r.begin.line == r.end.line) {
        std::string& l = lines.at(r.end.line);
        std::size_t close = lines.offset(r.end.line, r.end.column) - 1;
        // Finds the last character before the closing brace. `{ a = 1 }` becomes `{ a = 1, x =
        // {...} }`, while an empty `{}` takes the entry without a comma, as `{ x = {...} }`.
        std::size_t last = l.find_last_not_of(" \t", close - 1);
        std::string item = std::string(name) + " = " + inline_entry(command);
        if (last != std::string::npos && l[last] == '{') l.replace(last + 1, close - last - 1, " " + item + " ");
        else l.insert(last + 1, ", " + item);
        done = true;
      }
    }
    if (!done) {  // an inline table over several lines: written again whole
      toml::table replaced = *table;
      replaced.insert_or_assign(name, toml::table{{"command", std::string(command)}, {"args", toml::array{}}});
      std::set<std::size_t> span;
      for (auto l = table->source().begin.line; l <= table->source().end.line; ++l) span.insert(l);
      // Once the span is removed this number addresses the line that followed it, so inserting
      // there puts the table back where it stood.
      std::size_t at = table->source().begin.line;
      lines.remove(span);
      lines.insert(at, "mcp_servers = " + formatted(replaced) + "\n");
    }
  } else {
    std::set<std::size_t> old;
    if (entry) entry_lines(*entry, lines, old);
    std::size_t at = old.empty() ? 0 : *old.begin();
    // Asked before the removal, while the number still points at the entry. An entry written as
    // dotted keys is appended as a block at the end instead, since a header in the old place would
    // pull the keys after it into its own table. The test for 0 keeps is_header from indexing
    // before the first line.
    bool header_first = at > 0 && lines.is_header(at);
    lines.remove(old);
    if (header_first) lines.insert(at, entry_block(name, command));  // in the entry's own place
    else lines.append_block(entry_block(name, command));
  }
  std::string result = lines.text();
  if (auto checked = check_edit(doc, result, name, command); !checked) return unexpected(checked.error());
  return result;
}

Result<std::optional<std::string>, std::string> codex_config_without_entry(std::string_view text,
                                                                           std::string_view name) {
  auto doc = parse(text);
  ORVANE_TRY(doc);
  toml::table* table = (*doc)["mcp_servers"].as_table();
  toml::node* entry = table ? table->get(name) : nullptr;
  if (!entry) return std::optional<std::string>();
  Lines lines(text);
  if (table->is_inline()) {
    toml::table replaced = *table;
    replaced.erase(name);
    std::set<std::size_t> span;
    for (auto l = table->source().begin.line; l <= table->source().end.line; ++l) span.insert(l);
    const auto& r = table->source();
    if (r.begin.line == r.end.line) {
      // Only the braces and their content are replaced, so a comment after them on the same line
      // survives.
      lines.replace(r, formatted(replaced));
    } else {
      lines.remove(span);
      lines.insert(r.begin.line, "mcp_servers = " + formatted(replaced) + "\n");
    }
  } else {
    std::set<std::size_t> old;
    entry_lines(*entry, lines, old);
    lines.remove(old);
  }
  std::string result = lines.text();
  // Without a command the check covers the settings outside the entry.
  if (auto checked = check_edit(*doc, result, name, std::nullopt); !checked) return unexpected(checked.error());
  return std::optional<std::string>(std::move(result));
}

// A missing table, entry or command, a command that is not a string, and text that is not TOML all
// give nullopt, so the caller cannot tell these cases apart.
std::optional<std::string> codex_registered_command(std::string_view text, std::string_view name) {
  try {
    toml::table doc = toml::parse(text);
    return doc["mcp_servers"][name]["command"].value<std::string>();
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace orvane::commands::mcp
