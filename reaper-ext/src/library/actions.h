#pragma once
// The two actions on the selected item: "Show in library" asks the program
// to show the file the item's active take plays, "Find similar sounds" asks
// it for sounds like it. Main thread; the launcher calls run on a worker
// thread of each action.
#include <string>
#include <variant>

#include "api.h"

namespace orvane::reaper {

// True for the two actions' ids (never for 0), whatever their outcome.
bool handle_library_command(int command, int show_in_library_command, int find_similar_command);

struct SelectedTake {
  std::string source_path;
  MediaItem* item = nullptr;
  MediaItem_Take* take = nullptr;
  PCM_source* root = nullptr;
  double section_offset = 0;
  bool reversed = false;
};
// The one selected audio take, or the text to show the user.
std::variant<SelectedTake, std::string> check_selected_take(const RequiredApi& api);

struct FindSimilarRequest {
  std::string launcher;
  std::string source_path;
  MediaItem* item = nullptr;
  MediaItem_Take* take = nullptr;
  double item_position = 0;
  double start_offset = 0;
  double playrate = 1;
  double section_offset = 0;
  double range_start = 0;
  double range_end = 0;
  bool trim = false;
  bool partial = false;
  bool processing = false;
};

// What Find similar decides from the item, its take and the time selection.
struct SimilarInputs {
  double source_length = 0;
  double position = 0, length = 0, start_offset = 0, playrate = 1;
  double selection_start = 0, selection_end = 0;
  double section_offset = 0;
  bool effect_active = false, reversed = false;
  double item_volume = 1, take_volume = 1, take_pitch = 0, fade_in = 0, fade_out = 0, loop_source = 0;
};
struct SimilarDecision {
  double range_start = 0, range_end = 0;
  bool trim = false, partial = false, processing = false;
};
SimilarDecision decide_similar(const SimilarInputs& in);

}  // namespace orvane::reaper
