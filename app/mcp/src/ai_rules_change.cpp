// The text an assistant's rules edit replaced, kept for the user.
//
// ai-rules.md.previous holds one header line, "present" or "absent", then the
// replaced file's bytes exactly as they were.
#include "mcp/ai_rules_change.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/durable_file.h"
#include "base/unicode.h"
#include "mcp/ai_rules.h"

namespace orvane::mcp {
namespace {

namespace fs = std::filesystem;

// Holds on to the rules file as it was before an assistant edited it, so the user can compare,
// restore or accept. An edit writes the record first and the rules second; while a record exists,
// later edits leave it alone. Restoring or accepting ends that state by removing the record, after
// which the next edit starts a new one. The record's presence on disk is the whole state, so it
// outlasts the process.
constexpr std::string_view kPresent = "present\n";
constexpr std::string_view kAbsent = "absent\n";

fs::path rules_path(const fs::path& folder) { return folder / std::string(kAiRulesFileName); }
fs::path previous_path(const fs::path& folder) {
  return folder / std::string(kAiRulesPreviousFileName);
}

// A file's bytes; none when it does not exist; the system's reason otherwise.
Result<std::optional<std::string>, std::string> read_bytes(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Just ENOENT means absent. Another failure, such as a folder without search permission, must
    // stay an error: recorded as absent, it would make a later revert delete the rules file.
    if (errno == ENOENT) return std::optional<std::string>();
    return unexpected(std::string(std::strerror(errno)));
  }
  // Checked before opening, because opening a FIFO for reading waits for a writer.
  if (!S_ISREG(st.st_mode)) return unexpected(std::string("not a regular file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(std::string(std::strerror(errno)));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::optional<std::string>(bytes.str());
}

// The kept text: none inside when the rules file did not exist. Outer none: no change waits.
using Kept = std::optional<std::optional<std::string>>;

Result<Kept, std::string> read_kept(const fs::path& folder) {
  auto raw = read_bytes(previous_path(folder));
  if (!raw) return unexpected("変更前のルールの読み込みに失敗: " + raw.error());
  if (!*raw) return Kept();
  std::string_view text = **raw;
  // An empty rules file is kept as the "present" line with nothing after it, so it comes back as
  // empty text and not as absent.
  if (text.starts_with(kAbsent)) return Kept(std::optional<std::string>());
  if (text.starts_with(kPresent))
    return Kept(std::optional<std::string>(std::string(text.substr(kPresent.size()))));
  return unexpected(std::string("変更前のルールの読み込みに失敗: 形式が不正です"));
}

// Valid UTF-8 as it is; each byte that starts no valid character becomes U+FFFD.
std::string displayable(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t len = b < 0x80                  ? 1
                      : (b >= 0xC2 && b < 0xE0) ? 2
                      : (b >= 0xE0 && b < 0xF0) ? 3
                      : (b >= 0xF0 && b < 0xF5) ? 4
                                                : 0;
    // With E3 81 41 the lead byte asks for three bytes but the slice is invalid, so E3 and then 81
    // each become U+FFFD and the 41 survives as "A".
    if (len > 0 && i + len <= bytes.size() && is_valid_utf8(bytes.substr(i, len))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

Result<void, std::string> forget(const fs::path& folder) {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so forgetting twice succeeds.
  fs::remove(previous_path(folder), ec);
  if (ec) return unexpected("変更前のルールの削除に失敗: " + ec.message());
  return {};
}

}  // namespace

Result<std::string, std::string> update_ai_rules_by_assistant(const fs::path& data_folder,
                                                              std::string_view content) {
  // Too long is refused before anything is kept.
  if (sanitize_ai_rules(content).size() > kAiRulesMaxBytes)
    return unexpected(std::string(kRulesTooLong));
  auto kept = read_kept(data_folder);
  ORVANE_TRY(kept);
  // Two edits that take the rules from A to B to C leave A in the record, so a revert undoes both.
  bool keeping = !kept->has_value();
  if (keeping) {
    auto current = read_bytes(rules_path(data_folder));
    if (!current) return unexpected("ルールファイルの読み込みに失敗: " + current.error());
    std::string record = *current ? std::string(kPresent) + **current : std::string(kAbsent);
    if (auto written = write_file_atomically(previous_path(data_folder), record); !written)
      return unexpected("変更前のルールの保存に失敗: " + written.error().message);
  }
  auto stored = update_ai_rules(data_folder, content);
  // A record from an earlier edit stays, since that change is still waiting for the user.
  if (!stored && keeping) (void)forget(data_folder);  // nothing changed, nothing to show
  return stored;
}

Result<std::optional<AssistantRulesChange>, std::string> read_assistant_rules_change(
    const fs::path& data_folder) {
  auto kept = read_kept(data_folder);
  ORVANE_TRY(kept);
  if (!*kept) return std::optional<AssistantRulesChange>();
  auto current = read_bytes(rules_path(data_folder));
  if (!current) return unexpected("ルールファイルの読み込みに失敗: " + current.error());
  AssistantRulesChange change;
  if (**kept) change.previous = displayable(***kept);
  if (*current) change.current = displayable(**current);
  return std::optional<AssistantRulesChange>(std::move(change));
}

Result<void, std::string> revert_assistant_rules_change(const fs::path& data_folder) {
  auto kept = read_kept(data_folder);
  ORVANE_TRY(kept);
  if (!*kept) return {};
  if (**kept) {
    // The raw bytes go back, not the displayable form, in which some of them may have been
    // replaced.
    if (auto written = write_file_atomically(rules_path(data_folder), ***kept); !written)
      return unexpected(rules_write_failure(written.error()));
  } else {
    std::error_code ec;
    fs::remove(rules_path(data_folder), ec);
    if (ec) return unexpected("ルールファイルの削除に失敗: " + ec.message());
  }
  // The record goes last: if restoring fails it is still there, and the revert can be tried again.
  return forget(data_folder);
}

Result<void, std::string> keep_assistant_rules_change(const fs::path& data_folder) {
  return forget(data_folder);
}

}  // namespace orvane::mcp
