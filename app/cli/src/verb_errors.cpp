// File errors of in-app verbs.
#include "cli/verb_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "audio_core/decoder_library.h"
#include "audio_core/probe.h"
#include "audio_core/stream_damage.h"
#include "cli/parse_args.h"
#include "cli_verbs/reader_words.h"
#include "domain_scratch/probe_naming.h"

namespace orvane::cli {
namespace {

const std::string kAccessRefused = std::string("access to the file was refused; ") + kPermissionHint;


}  // namespace

// stat follows symbolic links: a link to a sound file counts as a regular file, and a dangling one
// as missing.
FileState file_state(const std::string& path) {
  struct stat st;
  // Refusal here concerns reaching the path, such as a parent folder that may not be searched. A
  // file that merely lacks read permission still passes as regular. Any other errno is reported as
  // missing.
  if (::stat(path.c_str(), &st) != 0) return errno == EACCES || errno == EPERM ? FileState::AccessDenied : FileState::Missing;
  if (S_ISDIR(st.st_mode)) return FileState::Folder;
  return S_ISREG(st.st_mode) ? FileState::RegularFile : FileState::NotRegular;
}

// An empty result means only that a regular file is there; its contents are not opened or judged.
std::optional<CmdError> file_access_error(const std::string& path) {
  switch (file_state(path)) {
    case FileState::RegularFile:
      return std::nullopt;
    case FileState::Missing:
      return CmdError::make("notFound", "the file does not exist on disk: " + path)
          .with_hint("it may have been moved or deleted; check the path, or rescan the library in the app");
    case FileState::AccessDenied:
      return CmdError::make("unreadable", "access to the file was refused: " + path)
          .with_hint(kPermissionHint);
    case FileState::Folder:
      return CmdError::make("unreadable", "the path is a folder, not a file: " + path)
          .with_hint("give the path of a sound file inside it");
    case FileState::NotRegular:
      return CmdError::make("unreadable", "not a regular file: " + path);
  }
  return std::nullopt;
}

namespace {

// Returns the first reason found, or nullopt for a fit file. The checks run from cheap to costly:
// file kind, the probe's verdict, a full parse, then the decoder library. The file kind must come
// first, as it keeps the later steps from opening a FIFO or device.
std::optional<std::string> unfit_reason(const std::string& path, bool decoding_here) {
  switch (file_state(path)) {
    case FileState::Missing: return "the file does not exist";
    case FileState::Folder: return "the path is a folder, not a file";
    case FileState::AccessDenied: return kAccessRefused;
    // A FIFO or device is never opened: reading one could wait for ever.
    case FileState::NotRegular: return kHeaderUnreadable;
    case FileState::RegularFile: break;
  }
  // The verdict Scratch takes too, so that every face accepts and refuses alike.
  std::optional<audio_core::AudioParseError> unread;
  switch (domain::scratch::probe_scratch_source(path, &unread)) {
    case domain::scratch::ProbeVerdict::Accepted: break;
    case domain::scratch::ProbeVerdict::AccessDenied: return kAccessRefused;
    case domain::scratch::ProbeVerdict::HeaderUnreadable:
      // The verdict can come without a detailed error, so unread is tested before it is
      // dereferenced.
      if (!unread) return kHeaderUnreadable;
      return unreadable_audio_reason(*unread);
    case domain::scratch::ProbeVerdict::ZeroRateOrChannels: return "the sample rate or the channel count is 0";
    case domain::scratch::ProbeVerdict::TooManyChannels: return "more than 64 channels";
    case domain::scratch::ProbeVerdict::TruncatedTooShort: return kCutOffReason;
  }
  auto info = audio_core::parse_audio_file(path);
  if (!info) return kHeaderUnreadable;  // changed since the probe
  // Matters only when this process is to decode. For a format that needs an absent library,
  // probe_unfit_reason gives a reason while scan_refusal_reason gives none.
  if (decoding_here && audio_core::needs_decoder_library(info->format_type)) {
    if (auto missing = audio_core::decoder_library_missing())
      return reader_reason({audio_core::AudioParseErrorKind::DecoderMissing, *missing});
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> probe_unfit_reason(const std::string& path) { return unfit_reason(path, true); }

// Damage is a note, not a refusal. A file that cannot be parsed gets no note, because
// probe_unfit_reason is what explains it.
std::optional<std::string> probe_damage_note(const std::string& path) {
  auto info = audio_core::parse_audio_file(path);
  if (!info) return std::nullopt;
  switch (audio_core::audio_damage(path, *info)) {
    case audio_core::AudioDamage::None: return std::nullopt;
    case audio_core::AudioDamage::BreaksOff: return std::string(kBreaksOffNote);
    case audio_core::AudioDamage::FirstFramesLost: return std::string(kFirstFramesLostNote);
  }
  return std::nullopt;
}

// Passes false, so a missing decoder library does not keep a file out of a scan.
std::optional<std::string> scan_refusal_reason(const std::string& path) { return unfit_reason(path, false); }

}  // namespace orvane::cli
