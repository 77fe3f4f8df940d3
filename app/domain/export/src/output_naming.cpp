// Export file names and publishing without replacing.
#include "domain_export/output_naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <array>
#include <cerrno>

#include "base/logging.h"
#include "domain_export/file_handle.h"
#include "domain_export/pending_output.h"
#include "domain_export/publish.h"

namespace orvane::domain::export_files {
namespace {

constexpr std::string_view kSinkLog = "orvane::domain::output_sink";

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
  // Below 0x80 is ASCII and 0x80 to 0xBF is a continuation byte out of place; both advance by one,
  // so a malformed name cannot stall the callers' loops.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// U+0000..U+001F, U+007F..U+009F and the nine characters Windows forbids.
bool is_forbidden(std::string_view ch) {
  // `ch` is one whole character as cut by sequence_length, so a multi-byte character is not tested
  // against the ASCII set byte by byte.
  if (ch.size() == 1) {
    const auto c = static_cast<unsigned char>(ch[0]);
    return c < 0x20 || c == 0x7F ||
           std::string_view("\"*/:<>?\\|").find(ch[0]) != std::string_view::npos;
  }
  // U+0080..U+009F are C2 80..C2 9F.
  return ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xC2 &&
         static_cast<unsigned char>(ch[1]) <= 0x9F;
}

// Changes a to z alone, independent of locale. Bytes of multi-byte characters pass through, so the
// superscript digits in the device list still compare equal.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Compares the whole base name without regard to ASCII case: "nul" and "Com1" match, "COM10" and
// "console" do not.
bool is_reserved_device(std::string_view base) {
  static const std::array<std::string_view, 32> kNames = {
      "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM0", "COM1", "COM2", "COM3", "COM4",
      "COM5", "COM6", "COM7", "COM8", "COM9",   "COM¹",    "COM²", "COM³", "LPT0", "LPT1", "LPT2",
      "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8",    "LPT9", "LPT¹", "LPT²", "LPT³"};
  const std::string upper = ascii_upper(base);
  for (const auto name : kNames) {
    if (upper == name) return true;
  }
  return false;
}

// Each random byte gives two digits, so 16 bytes cover at most 32 digits. The 12 asked for below
// come from the first six bytes, which lie before the fixed version bits of a random UUID.
std::string random_hex(std::size_t digits) {
  uuid_t raw;
  uuid_generate_random(raw);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 16 && out.size() < digits; ++i) {
    out.push_back(kHex[raw[i] >> 4]);
    out.push_back(kHex[raw[i] & 0xF]);
  }
  out.resize(digits);
  return out;
}

// Best effort: a folder that cannot be opened or synced does not undo a publish that already
// succeeded. An empty path stands for the current directory, which open() would otherwise reject.
void sync_folder(const std::filesystem::path& folder) {
  FileHandle dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.is_open()) (void)::fsync(dir.get());
}

std::error_code errno_code(int err) { return {err, std::generic_category()}; }

}  // namespace

// Works per character, so a two-byte control character becomes one underscore, not two. "a<b>.wav"
// gives "a_b_.wav".
std::string replace_forbidden_characters(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    // The clamp matters for a name cut in the middle of a character: the lead byte may promise
    // more bytes than are left.
    const std::size_t n =
        std::min(sequence_length(static_cast<unsigned char>(name[i])), name.size() - i);
    const std::string_view ch = name.substr(i, n);
    if (is_forbidden(ch)) {
      out.push_back('_');
    } else {
      out.append(ch);
    }
    i += n;
  }
  return out;
}

// The steps build on each other: replace forbidden characters, trim trailing dots and spaces, then
// test for device names. The result is not empty: "..." trims to nothing and becomes "_".
std::string safe_output_name(std::string_view name) {
  std::string out = replace_forbidden_characters(name);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return "_";
  // The first dot is used, not the last, because Windows reserves a device name whatever
  // extensions follow. "nul.tar.gz" has the base "nul" and becomes "nul_.tar.gz".
  const std::size_t dot = out.find('.');
  const std::string_view base = std::string_view(out).substr(0, dot);
  if (is_reserved_device(base)) {
    const std::string rest = dot == std::string::npos ? std::string() : out.substr(dot);
    return std::string(base) + "_" + rest;
  }
  return out;
}

// Attempt 1 is the plain name, so numbering starts at 2. The number goes before the last
// extension: "clip.wav" gives "clip (2).wav" and "a.tar.gz" gives "a.tar (2).gz".
std::string numbered_output_name(std::string_view name, std::uint32_t attempt) {
  if (attempt <= 1) return std::string(name);
  const std::size_t dot = name.rfind('.');
  // A dot in first place is not an extension: ".hidden" becomes ".hidden (2)".
  if (dot != std::string_view::npos && dot != 0) {
    return std::string(name.substr(0, dot)) + " (" + std::to_string(attempt) + ")" +
           std::string(name.substr(dot));
  }
  return std::string(name) + " (" + std::to_string(attempt) + ")";
}

// Counts characters, not bytes, so the cut does not split a UTF-8 sequence. Text shorter than
// `count` comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t taken = 0; i < text.size() && taken < count; ++taken) {
    i += std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
  }
  return std::string(text.substr(0, i));
}

// Forty characters are at most 160 bytes; with the two dots, 12 digits and the 12-byte suffix the
// name stays within 186 bytes, under the usual 255-byte limit. The leading dot and the suffix are
// what is_temp_output_path looks for.
std::string temp_output_name(std::string_view final_name) {
  return "." + first_characters(final_name, 40) + "." + random_hex(12) + ".orvane-part";
}

// Gives a finished temporary its final name without replacing anything. Each candidate is claimed
// by the linking call itself, not by a check beforehand, so two exports racing for one name cannot
// both get it. Numbered mode walks on to the next free name; otherwise the first collision is the
// answer.
Result<std::filesystem::path, OutputPublishError> publish_without_overwrite(
    const std::filesystem::path& temporary, const std::filesystem::path& folder,
    std::string_view final_name, bool numbered) {
  const std::uint32_t last = numbered ? 9999 : 1;
  for (std::uint32_t n = 1; n <= last; ++n) {
    const std::filesystem::path candidate = folder / numbered_output_name(final_name, n);
    bool taken = false;
    // link() fails when the name exists, and on success the full content appears under it at once.
    // Removing the temporary afterwards drops one of two names for the same file. A failed removal
    // is logged and does not fail the publish.
    if (::link(temporary.c_str(), candidate.c_str()) == 0) {
      remove_temp_output(temporary);
      sync_folder(folder);
      return candidate;
    }
    const int link_err = errno;
    if (link_err == EEXIST) {
      taken = true;
    } else {
      // link() can fail for a reason other than EEXIST although the name is in use, so the
      // candidate is looked up. lstat is used so that a dangling symbolic link counts as taken.
      struct stat st {};
      if (::lstat(candidate.c_str(), &st) == 0) {
        taken = true;
      } else if (errno != ENOENT) {
        return unexpected(
            OutputPublishError{OutputPublishErrorKind::Io, candidate, errno_code(errno)});
      } else {
        // No hard links here (some network and FUSE file systems): a move that never replaces.
        auto moved = publish_without_replace(temporary, candidate);
        // The move has already consumed the temporary, so its record is dropped here; the link
        // branch does that through remove_temp_output.
        if (moved) {
          if (is_temp_output_path(temporary)) forget_export_part(temporary);
          return candidate;
        }
        // A name that appeared between the lstat and the move counts as a collision like any
        // other. Other errors would repeat for each number, so they end the search.
        if (moved.error().kind != PublishErrorKind::Exists) {
          return unexpected(
              OutputPublishError{OutputPublishErrorKind::Io, candidate, moved.error().io});
        }
        taken = true;
      }
    }
    if (taken && !numbered) {
      return unexpected(OutputPublishError{OutputPublishErrorKind::NameTaken, candidate, {}});
    }
  }
  // Reached in numbered mode once all 9999 names are taken. The error names the plain file, not
  // the last numbered candidate.
  return unexpected(
      OutputPublishError{OutputPublishErrorKind::NameTaken, folder / std::string(final_name), {}});
}

// A temporary that is already gone counts as removed, so repeated calls succeed. The record is
// dropped in that case too, but kept when the removal fails.
std::error_code try_remove_temp_output(const std::filesystem::path& temporary) {
  if (::unlink(temporary.c_str()) == 0 || errno == ENOENT) {
    if (is_temp_output_path(temporary)) forget_export_part(temporary);
    return {};
  }
  return errno_code(errno);
}

// For callers that have no use for the error: the leftover is logged and the work goes on.
void remove_temp_output(const std::filesystem::path& temporary) {
  if (const std::error_code err = try_remove_temp_output(temporary)) {
    logging::warn(kSinkLog, "書き出しの一時ファイルを消せませんでした (残ります): {}: {}",
                  temporary.string(), err.message());
  }
}

}  // namespace orvane::domain::export_files
