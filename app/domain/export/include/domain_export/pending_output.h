#pragma once
// A new export file that has no name in its destination until it is whole,
// so a process killed while writing leaves nothing there. Where the file
// system allows, the file is created unnamed in the destination folder
// (O_TMPFILE) and linked under its final name when finished, never replacing
// a file. Where it does not (some network, FUSE and FAT file systems), a
// named temporary beside the final name is written instead, and its path is
// recorded in the in-progress list of the data folder until it is published
// or removed; the next start sweeps what the list still names.
//
// Values move, never copy; one thread at a time. Blocking.
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "domain_export/export_guard.h"
#include "domain_export/file_handle.h"
#include "domain_export/output_naming.h"

namespace orvane::domain::export_files {

// `<local data folder>/export-parts`, where named temporaries are recorded;
// none when the data folder cannot be determined.
std::optional<std::filesystem::path> export_parts_record_folder();

class PendingOutput {
 public:
  // A new file in `folder` (checked by the guard). `fallback_temp` (in
  // `folder`) is the name used where no unnamed file can be made: it is
  // created new, never reused. `records` is the in-progress list's folder;
  // none leaves a named temporary unrecorded. `allow_unnamed` false takes the
  // named way at once. Errors: the guard's, SameNameExists for the fallback
  // name, Io.
  [[nodiscard]] static Result<PendingOutput, DestinationError> create(
      const ExportGuard& guard, const std::filesystem::path& folder,
      const std::filesystem::path& fallback_temp,
      const std::optional<std::filesystem::path>& records = export_parts_record_folder(),
      bool allow_unnamed = true);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  // Discards an output that was never published.
  ~PendingOutput();

  // The descriptor to write through; it stays open until publish or discard.
  int fd() const { return file_.get(); }
  // Tests see with it which of the two ways the output took.
  bool is_unnamed_for_tests() const { return unnamed_; }
  // The named temporary, when there is one.
  const std::optional<std::filesystem::path>& temporary() const { return temp_; }

  // Gives the finished file the name `final_name` in the folder (with
  // `numbered`, the first free "name (n)" up to 9999), never replacing a
  // file; the folder is synced and the descriptor closed (a close failure
  // is Io, and the published file is removed again). On failure the output
  // stays pending, for discard.
  [[nodiscard]] Result<std::filesystem::path, OutputPublishError> publish(std::string_view final_name,
                                                                          bool numbered);
  // Drops the file (and its record); nothing of it stays. Idempotent.
  void discard();
  // As discard, but a named temporary that cannot be deleted is handed back
  // for the caller to tell in its own words (discard logs the shared text).
  struct LeftBehind {
    std::filesystem::path path;
    std::error_code error;
  };
  [[nodiscard]] std::optional<LeftBehind> discard_telling();

 private:
  PendingOutput() = default;

  FileHandle file_;
  std::filesystem::path folder_;
  bool unnamed_ = false;
  bool done_ = false;
  std::optional<std::filesystem::path> temp_;     // named way only
  std::optional<std::filesystem::path> records_;  // where its entry is kept
};

// The in-progress list's entry for the named temporary `temp`, written
// before the temporary is created and removed once it is published or gone.
// The shared temporary-file functions (create_file_guarded for a
// temp_output_name, publish_without_overwrite, remove_temp_output) keep it
// too, so copies written that way are swept after a kill as well. A failure
// to write the entry is logged; the export goes on.
void record_export_part(const std::filesystem::path& temp,
                        const std::optional<std::filesystem::path>& records = export_parts_record_folder());
void forget_export_part(const std::filesystem::path& temp,
                        const std::optional<std::filesystem::path>& records = export_parts_record_folder());
// ".{…}.orvane-part", as temp_output_name makes it.
bool is_temp_output_path(const std::filesystem::path& path);

// Removes each named temporary the in-progress list in `records` still
// names (a regular file of this user only), and the list's entries. Returns
// the files removed; each is logged.
std::uint32_t sweep_recorded_export_parts(const std::filesystem::path& records);

}  // namespace orvane::domain::export_files
