#pragma once
// The system's file and folder choosers, modal to a window of the program.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class PickKind { OneFile, Files, Folder };

struct PickRequest {
  PickKind kind = PickKind::Files;
  std::string title;
  std::string filter_name;              // file kinds only
  std::vector<std::string> extensions;  // without the dot; match in any letter case
  std::optional<std::filesystem::path> initial_dir;  // an existing folder, else none
  std::string owner_label;              // the calling window
  // The chooser's own buttons in the window's language; empty: GTK's, in the
  // system's language.
  std::string accept_label;
  std::string cancel_label;
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Shows the chooser and waits for the user. The chosen paths (one for
  // OneFile and Folder), or none when cancelled or the chooser cannot be
  // shown (no display, or called on the window thread, which must keep running).
  virtual std::optional<std::vector<std::filesystem::path>> pick(const PickRequest& request) = 0;
};

// GtkFileChooserNative on the window thread (the desktop portal's chooser
// where one runs). Requires an open display.
std::shared_ptr<FilePicker> make_gtk_file_picker();

// A glob matching `extension` in any letter case: "wav" -> "*.[wW][aA][vV]".
// GTK's patterns compare case-sensitively, so SOUND.WAV needs this to show.
std::string any_case_glob(std::string_view extension);

}  // namespace orvane::platform
