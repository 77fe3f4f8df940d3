// Probing candidate files and naming copies.
#include "domain_scratch/probe_naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "audio_core/cut_off.h"
#include "audio_core/probe.h"
#include "database/paths.h"
#include "domain_export/export_guard.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::domain::scratch {
namespace {

// Tests ASCII bytes directly, so the result does not depend on the locale and bytes of multi-byte
// UTF-8 characters never match.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The stem of a file name: without the part from its last '.', unless that
// dot is the first character (".hidden") or the name is "..".
std::string stem_of(const std::string& name) {
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Gives the extension in lower case: "Kick.WAV" gives "wav". ".wav" and "a." have none.
std::optional<std::string> extension_of(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& ch : ext) {
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    // One other character rejects the whole suffix. In "take 1. final" the part after the dot
    // holds a space, so the dot is taken as part of the title.
    if (!alnum) return std::nullopt;
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext;
}

// Linux file names hold at most 255 bytes, and the copy is first written as
// "<name>.part": names are cut to 250 bytes (at a UTF-8 character boundary,
// in the stem, so that the suffix that carries the format survives).
constexpr std::size_t kMaxNameBytes = 255 - 5;
std::string fit(std::string stem, std::string_view suffix) {
  if (stem.size() + suffix.size() <= kMaxNameBytes) return stem + std::string(suffix);
  // A 300-byte stem with ".wav" keeps 246 bytes: 250 in total, and 255 once ".part" is added. The
  // comparison keeps the unsigned subtraction from wrapping for a very long suffix. Since the
  // whole name was too long, `keep` lies inside the stem and stem[keep] can be read; a
  // continuation byte there means the cut would split a character, so it moves back.
  std::size_t keep = suffix.size() >= kMaxNameBytes ? 0 : kMaxNameBytes - suffix.size();
  while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  // The cut may expose a blank, which would otherwise stand right before the suffix.
  stem.resize(keep);
  while (!stem.empty() && is_blank(stem.back())) stem.pop_back();
  return stem + std::string(suffix);
}

}  // namespace

std::string_view abort_kind_text(ScratchAbortKind kind) {
  switch (kind) {
    case ScratchAbortKind::Io: return "io";
    case ScratchAbortKind::Db: return "db";
    case ScratchAbortKind::DiskFull: return "diskFull";
    case ScratchAbortKind::Other: return "other";
  }
  // Reached only by a value outside the enumerators; leaving `default` out of the switch lets the
  // compiler warn when a new kind has no text.
  return "other";
}

// Only the first three kinds print the id, and only Aborted prints its message and cause.
std::string ScratchAddOutcome::debug() const {
  switch (kind) {
    case Kind::Added: return fmt::format("Added({})", id);
    case Kind::Updated: return fmt::format("Updated({})", id);
    case Kind::Existing: return fmt::format("Existing({})", id);
    case Kind::SkippedInLibrary: return "SkippedInLibrary";
    case Kind::Failed: return "Failed";
    case Kind::FailedInUse: return "FailedInUse";
    case Kind::Capped: return "Capped";
    case Kind::Aborted:
      return fmt::format("Aborted(\"{}\", {})", message,
                         abort_kind == ScratchAbortKind::Io         ? "Io"
                         : abort_kind == ScratchAbortKind::Db       ? "Db"
                         : abort_kind == ScratchAbortKind::DiskFull ? "DiskFull"
                                                                    : "Other");
  }
  return "Failed";
}

// The sum is formed in 64 bits so that passing the 32-bit limit shows: 4294967290 plus 10 gives
// 4294967295 instead of wrapping to 4.
void add_saturating(std::uint32_t& counter, std::uint64_t by) {
  const std::uint64_t sum = std::uint64_t{counter} + by;
  counter = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

std::string_view probe_verdict_reason(ProbeVerdict v) {
  switch (v) {
    case ProbeVerdict::Accepted: return "";
    case ProbeVerdict::HeaderUnreadable: return "ヘッダを読めない / 未対応形式";
    case ProbeVerdict::ZeroRateOrChannels: return "サンプルレートまたはチャンネル数が 0";
    case ProbeVerdict::TooManyChannels: return "チャンネル数が上限 (64) を超えている";
    case ProbeVerdict::TruncatedTooShort: return audio_core::kTooLittleAudioReason;
    case ProbeVerdict::AccessDenied:
      return "ファイルを開けない (アクセスを拒否された。プライバシー設定かファイルの権限の可能性)";
  }
  return "";
}

// Decides whether a file can be taken, from the cheapest test to the full header parse.
// `reader_error` may be null and is set only together with HeaderUnreadable; for the other
// verdicts it keeps what the caller had in it.
ProbeVerdict probe_scratch_source(const std::filesystem::path& path, std::optional<audio_core::AudioParseError>* reader_error) {
  // This open only finds out whether access is denied, which the parser's error would not set
  // apart. O_NONBLOCK keeps it from waiting on a FIFO that has no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno == EACCES || errno == EPERM) {
    struct stat st {};
    struct stat lst {};
    // A real folder that refuses the open is not reported as denied but goes on to the parser. A
    // link, or a path that cannot be examined, stays AccessDenied. Other open errors, such as a
    // missing file, also go on.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::lstat(path.c_str(), &lst) != 0 ||
        S_ISLNK(lst.st_mode)) {
      return ProbeVerdict::AccessDenied;
    }
  }
  // Tested before the parse, so that an empty file is reported as too short and not as an
  // unreadable header.
  if (audio_core::is_empty_file(path)) return ProbeVerdict::TruncatedTooShort;
  auto info = audio_core::parse_audio_file(path);
  if (!info) {
    if (info.error().kind == audio_core::AudioParseErrorKind::CutOff) return ProbeVerdict::TruncatedTooShort;
    if (reader_error) *reader_error = info.error();
    return ProbeVerdict::HeaderUnreadable;
  }
  if (info->sample_rate == 0 || info->channels == 0) return ProbeVerdict::ZeroRateOrChannels;
  // 64 channels pass and 65 do not, the same limit that open_scratch_decoder applies.
  if (info->channels >= 65) return ProbeVerdict::TooManyChannels;
  // A file cut off (compressed or not) is taken with what it holds, unless
  // that is under a tenth of a second.
  return audio_core::too_little_audio(*info) ? ProbeVerdict::TruncatedTooShort : ProbeVerdict::Accepted;
}

std::string trim_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(s);
}

// Drops what a file name cannot or should not hold instead of replacing it: "a/b" becomes "ab". An
// empty result means nothing usable was left, and the caller must choose another name.
std::string sanitize_scratch_name(std::string_view text) {
  std::string kept;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0 || c == '/' || c == '\\' || c < 0x20 || c == 0x7F) continue;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        // Skips the second byte as well, since a lone continuation byte would be invalid UTF-8.
        // Other characters that begin with C2, such as C2 A9, are kept.
        ++i;
        continue;
      }
    }
    kept.push_back(static_cast<char>(c));
  }
  // Blanks are trimmed again because removing dots can uncover them: ".. name" becomes " name" and
  // then "name".
  std::string out = trim_blanks(trim_dots(trim_blanks(kept)));
  // Still possible after the trimming: ". . ." loses its outer dots and blanks and leaves ".",
  // which names a folder.
  if (out == "." || out == "..") return "";
  return out;
}

// Chooses the name in order: an excerpt is named after its source and times, then comes the
// caller's `name`, then the source's own name, then "scratch_" with the stamp. Each candidate is
// cleaned first, and one that cleans to nothing gives way to the next.
std::string scratch_copy_name(const std::optional<ClampedRange>& range, const std::optional<std::string>& name,
                              const std::filesystem::path& source, std::string_view stamp) {
  const std::string file_name = source.filename().string();
  if (range) {
    // An excerpt ignores `name`. For kick.mp3 from 1500 to 2750 ms the result is "kick
    // [1.500-2.750s].wav"; the suffix is .wav for any source because excerpts are written as WAV.
    std::string stem = file_name.empty() ? "" : sanitize_scratch_name(stem_of(file_name));
    if (stem.empty()) stem = fmt::format("scratch_{}", stamp);
    return fit(stem, fmt::format(" [{:.3f}-{:.3f}s].wav", static_cast<double>(range->start_ms) / 1000.0,
                                 static_cast<double>(range->end_ms) / 1000.0));
  }
  const auto ext = extension_of(file_name);
  if (name) {
    std::string cleaned = sanitize_scratch_name(*name);
    if (!cleaned.empty()) {
      // The window passes a dropped file's own name ("a.wav"): appending the
      // extension again would name the copy "a.wav.wav".
      if (ext && extension_of(cleaned) == ext) {
        const std::size_t dot = cleaned.rfind('.');
        // The suffix comes from `ext`, which is lower case, so "A.WAV" becomes "A.wav".
        return fit(cleaned.substr(0, dot), "." + *ext);
      }
      // A different extension in the given name counts as part of the stem: "loop.mp3" for a WAV
      // source becomes "loop.mp3.wav", so the last suffix still tells the real format.
      return fit(cleaned, ext ? "." + *ext : "");
    }
  }
  std::string own = sanitize_scratch_name(file_name);
  if (!own.empty()) {
    const auto own_ext = extension_of(own);
    if (!own_ext) return fit(own, "");
    const std::size_t dot = own.rfind('.');
    // The suffix is taken from the name itself, so its case is kept here: "Kick.WAV" stays as it
    // is.
    return fit(own.substr(0, dot), own.substr(dot));
  }
  std::string fallback = fmt::format("scratch_{}", stamp);
  return fit(fallback, ext ? "." + *ext : "");
}

std::string scratch_stamp_now() { return export_files::format_export_timestamp(unix_now()); }

// Resolves links and relative parts, so two routes to one file give the same text. nullopt when
// the file is missing or cannot be reached.
std::optional<std::string> canonical_path_text(const std::filesystem::path& path) {
  std::error_code ec;
  auto c = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return infra::database::path_to_display_string(c);
}

}  // namespace orvane::domain::scratch
