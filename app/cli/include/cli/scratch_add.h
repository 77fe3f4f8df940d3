#pragma once
// What the verbs that copy a file into the scratch area (or have the window
// copy it) share: recognising the request, the two delete options and their
// warnings, the result object, the copy error and the probe hint. Whether a source may be deleted is the scratch area's
// own fence; these only read the options and word its verdicts.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"

namespace orvane::cli {

struct DeleteSourceFlags {
  bool delete_source = false;
  bool delete_source_dir = false;
  std::string option = "--delete-source";  // as the user typed it: the warnings name it
};

// A switch counts as given when its first value is "true".
bool flag_is_true(const FlagMap& flags, const std::string& name);
// "scratch:" as the first reference and at least one --add.
bool is_scratch_add_request(const CmdRequest& request);
// `typed` is the request's: an old launch spelling the client rewrote names
// the option in the warnings; any other spelling is not taken.
Result<DeleteSourceFlags, CmdError> read_delete_source_flags(const FlagMap& flags, const TypedSpellings& typed = {});
// "{option}: {message}", `option` being DeleteSourceFlags::option.
std::string delete_source_warning(std::string_view option, std::string_view message);
// The warning for a fence verdict ("ライブラリルートの配下にある", ...): the file is kept.
std::string fence_warning(std::string_view option, std::string_view fence_reason);
bool has_warning_with_prefix(const std::vector<std::string>& warnings, std::string_view prefix);
SortedJson scratch_add_result_json(const std::optional<std::string>& id, std::string_view outcome, bool source_deleted,
                                   const std::vector<std::string>& warnings);
CmdError scratch_copy_error(std::string_view error);
// What to run to see why a file cannot be read as audio.
std::string probe_hint();

}  // namespace orvane::cli
