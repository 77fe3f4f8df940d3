#pragma once
// The window's answer to "what is selected": the rows of its active list in
// the list's order, the span picked on the current row's waveform, and the
// playback speed. selection: references and get selection read it.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "cli/cmd_error.h"
#include "shell/app_handle.h"

namespace orvane::cli_verbs {

struct SelectedEntry {
  std::uint32_t library_id = 0;  // 0: a scratch item
  std::int64_t file_id = 0;      // a scratch item's own id, not its place in the list
  std::optional<double> start_s, end_s;
  bool operator==(const SelectedEntry&) const = default;
};

struct SelectionAnswer {
  std::vector<SelectedEntry> items;
  double rate = 1.0;
};

struct SelectionKey {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const SelectionKey&) const = default;
};

// An object (keys in any order, unknown keys ignored, optional ones missing or
// null) or an array in field order. The error names the record that did not fit.
Result<SelectionAnswer, std::string> read_selection_answer(const json::Json& answer);

// Asks the main window; notReady when it cannot answer, internal for its error
// or an answer of the wrong shape. Blocks up to the question's 3 s.
Result<SelectionAnswer, cli::CmdError> ask_selection_answer(const shell::AppHandle& app);
Result<std::vector<SelectionKey>, cli::CmdError> ask_screen_selection(const shell::AppHandle& app);

}  // namespace orvane::cli_verbs
