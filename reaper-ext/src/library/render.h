#pragma once
// Find similar for what the take really plays: when only a piece of the file
// is heard, or the take changes its sound, or the program cannot read the
// file, the selected item is rendered as it sounds into a new private folder
// and that one file is handed to the program, which removes it once used.
// The project's render settings and the item are restored whatever the
// render did, all inside one undo step.
#include <chrono>
#include <functional>
#include <string>

#include "api.h"
#include "library/actions.h"

namespace orvane::reaper {

inline constexpr int kRenderCommand = 42230;  // render with the most recent settings
inline constexpr const char* kRenderUndoText = "Orvane: render for similar search (item restored)";
inline constexpr const char* kRenderFormatWav24 = "ZXZhdxgA";
inline constexpr int kRenderFolderAttempts = 20;

// Main-thread job: checks the selection again, renders the item and starts
// the call that hands the file over.
void render_for_similar(FindSimilarRequest request);

// "<file name without extension> [<start>-<end> s]", with the characters the
// host treats as path parts or wildcards made "_".
std::string render_file_name(const std::string& source_path, double start, double end);

// "<seconds>-<six digits>" for the clock reading and attempt 0..19.
std::string render_folder_name(std::chrono::system_clock::time_point now, int attempt);

struct RenderFolder {
  std::string path;   // set when made
  std::string error;  // else the text to show the user
};
// A new folder below `base` (made 0700 with its missing parents); a name that
// exists is never reused, the next attempt is taken instead.
RenderFolder make_render_folder(const std::string& base, const std::function<std::chrono::system_clock::time_point()>& now);

// Worker thread: hands the rendered file to the program, which removes it and
// its folder once used; after a failed call both are removed here.
void run_show_similar_rendered(const std::string& launcher, const std::string& file);

// Removes an empty folder; logs when it cannot.
void remove_temp_folder(const std::string& folder);

}  // namespace orvane::reaper
