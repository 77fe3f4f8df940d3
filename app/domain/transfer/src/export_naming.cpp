/*
 * Builds names for exported files that do not clash with existing or reserved ones.
 * free_export_path checks the time stamp, cleans the display name with safe_export_base_name,
 * joins the two and tries numbered variants until is_free_export_path accepts one. Nothing is
 * created here, so a name is free only as of the moment it was looked up.
 */
#include "domain_transfer/export_naming.h"

#include <array>
#include <cctype>
#include <system_error>

#include "base/unicode.h"
#include "database/paths.h"

namespace orvane::domain::transfer {
namespace {

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Matches the whole name in any letter case: "con" and "Com1" are device names, "COM0" and
// "CONSOLE" are not.
bool is_device_name(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  std::string upper;
  for (char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  for (auto d : kPlain) {
    if (upper == d) return true;
  }
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::string safe_export_base_name(std::string_view name) {
  std::string nfc = to_nfc(name);
  std::string out;
  out.reserve(nfc.size());
  for (char c : nfc) {
    // Bytes of a multi-byte UTF-8 character are 0x80 or higher and never equal one of these ASCII
    // characters, so replacing byte by byte leaves such characters whole.
    auto b = static_cast<unsigned char>(c);
    bool forbidden = b < 0x20 || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' ||
                     c == '>' || c == '?' || c == '\\' || c == '|';
    out.push_back(forbidden ? '_' : c);
  }
  if (is_device_name(out)) out.push_back('_');
  // Whole characters only: find where the 64th character ends, then trim
  // characters until the byte limit holds.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < out.size(); i += sequence_length(static_cast<unsigned char>(out[i]))) {
    starts.push_back(i);
  }
  std::size_t chars = starts.size();
  std::size_t end = out.size();
  // With 64 four-byte characters, end starts at 256 and falls by 4 per round until 60 characters,
  // 240 bytes, remain.
  while (chars > 0 && (chars > 64 || end > 240)) {
    --chars;
    end = starts[chars];
  }
  out.resize(end);
  if (out.empty()) out = "untitled";
  return out;
}

Result<void, LibraryIoError> check_export_stamp(std::string_view stamp) {
  bool ok = stamp.size() == 17;
  // Checks the shape only, digits with dashes at positions 4, 7 and 10, so 0000-00-00-000000
  // passes.
  for (std::size_t i = 0; ok && i < stamp.size(); ++i) {
    bool dash = i == 4 || i == 7 || i == 10;
    ok = dash ? stamp[i] == '-' : (stamp[i] >= '0' && stamp[i] <= '9');
  }
  if (ok) return {};
  return unexpected(LibraryIoError::message(
      "日時スタンプの形式が不正です (yyyy-mm-dd-hhmmss): " + std::string(stamp)));
}

bool is_free_export_path(const std::vector<std::filesystem::path>& reserved,
                         const std::filesystem::path& candidate) {
  std::error_code ec;
  (void)std::filesystem::symlink_status(candidate, ec);
  // A missing path sets ec, so no error means an entry exists, be it a dangling link.
  if (!ec) return false;  // something is there
  // Ignores letter case, so A.ovlib and a.ovlib count as the same name among the reserved paths.
  std::string key = to_lower(infra::database::path_to_display_string(candidate));
  for (const auto& r : reserved) {
    if (to_lower(infra::database::path_to_display_string(r)) == key) return false;
  }
  return true;
}

Result<std::filesystem::path, LibraryIoError> free_export_path(
    const std::filesystem::path& folder, std::string_view base_name, std::string_view stamp,
    const std::vector<std::filesystem::path>& reserved, std::string_view extension) {
  if (auto ok = check_export_stamp(stamp); !ok) return unexpected(ok.error());
  std::string stem = safe_export_base_name(base_name) + "_" + std::string(stamp);
  auto first = folder / (stem + std::string(extension));
  if (is_free_export_path(reserved, first)) return first;
  // The plain name comes first, then " (1)", " (2)" and so on before the extension.
  for (std::uint64_t n = 1;; ++n) {
    auto candidate = folder / (stem + " (" + std::to_string(n) + ")" + std::string(extension));
    if (is_free_export_path(reserved, candidate)) return candidate;
  }
}

}  // namespace orvane::domain::transfer
