#pragma once
// The errors in-app verbs answer with when a file is missing or locked, and
// the checks that choose between them (readiness: cli/ready_errors.h).
#include <optional>
#include <string>

#include "base/result.h"
#include "cli/cmd_error.h"

namespace orvane::cli {

// A file cut off with too little audio left (audio_core/cut_off.h), in every
// verb's answer.
inline constexpr const char* kCutOffReason = "the file is cut off and too little audio is left";

// What a refused access is told to look at: the Unix owner and permission bits.
inline constexpr const char* kPermissionHint =
    "the permissions of the file or its folder may be blocking Orvane; check the owner and permissions with "
    "ls -l, and let your user read the file and open its folders (chmod u+r, chmod u+x on each folder)";

// A file damaged after its first part, in every verb's words.
inline constexpr const char* kBreaksOffNote =
    "the file is damaged: its audio breaks off before the end of the file, and only the part before that plays";
// A file whose first audio frames are damaged, in every verb's words.
inline constexpr const char* kFirstFramesLostNote =
    "the file is damaged: its first audio frames cannot be decoded, and only the part after them plays";

// A FIFO, socket or device is NotRegular.
enum class FileState { RegularFile, Missing, AccessDenied, Folder, NotRegular };
FileState file_state(const std::string& path);
// notFound or unreadable; none for a regular file.
std::optional<CmdError> file_access_error(const std::string& path);
// Why the program cannot read the file as audio here, for probe files, a
// Scratch add and a similar search from a file alike: Scratch's own verdict,
// and a compressed file without the decoder library (nothing here could play
// or analyse it).
std::optional<std::string> probe_unfit_reason(const std::string& path);
// What is wrong with a file Orvane can read: a compressed file whose audio
// breaks off before its end (damaged after its first part, so only that part
// plays), or whose first frames cannot be decoded (it plays from the first
// that can); none for a sound file that is whole.
std::optional<std::string> probe_damage_note(const std::string& path);
// Why a scan leaves the file out of its library, by the same verdict; none
// when it takes it in (a compressed file is catalogued without the decoder
// libraries, to be analysed once they are there).
std::optional<std::string> scan_refusal_reason(const std::string& path);

}  // namespace orvane::cli
