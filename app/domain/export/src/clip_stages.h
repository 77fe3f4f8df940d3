#pragma once
// The two ways of filling a clip's temporary file; write_clip picks one.
#include <atomic>
#include <optional>

#include "domain_export/clip_write.h"
#include "domain_export/file_handle.h"

namespace orvane::domain::export_files::detail {

// The source's header checked for a byte copy: its format chunk to carry
// over, the bytes per frame from its block align.
struct CopyHeader {
  std::string form;                 // "WAVE", "AIFF" or "AIFC"
  std::string fmt;                  // WAV: the fmt chunk body; AIFF: the COMM body
  std::optional<std::string> fver;  // AIFC: the FVER body
  std::uint64_t block_align = 0;
};

// Nothing when the header does not allow a byte copy (then the clip is
// decoded); an error only for read failures inside the chunk table.
Result<std::optional<CopyHeader>, ClipExportError> check_copy_header(const ClipPlan& plan);

Result<void, ClipExportError> copy_clip_bytes(const ClipPlan& plan, const CopyHeader& header,
                                              FileHandle out, const std::atomic<bool>& cancel,
                                              const ClipProgress& progress, ClipOutcome& outcome);

Result<void, ClipExportError> decode_clip(const ClipPlan& plan, FileHandle out,
                                          const std::atomic<bool>& cancel,
                                          const ClipProgress& progress, ClipOutcome& outcome);

}  // namespace orvane::domain::export_files::detail
