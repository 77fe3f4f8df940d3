/*
 * Turns a command id into one of two requests to the Orvane launcher. The main thread checks the
 * selection, reads the item's values through the host API and finds the launcher path; a worker
 * then runs the launcher, since that call can block for up to 15 seconds. Workers bring their
 * messages, and the render that a similarity search may need, back to the main thread as posted
 * jobs. The item and take pointers in a request are only carried through the worker, which makes
 * no host API call with them.
 */
#include "library/actions.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "library/launcher.h"
#include "library/render.h"
#include "log.h"
#include "main_queue.h"
#include "private_dir.h"
#include "protocol/dispatch.h"
#include "state.h"

namespace orvane::reaper {
namespace {

constexpr const char* kNoPath = "The source file path cannot be passed to Orvane.";
constexpr const char* kAudioTake = "Select an audio take.";

// Prefers the path held in the extension state over the one in the settings file. When neither
// gives a path it tells the user why, so a caller just returns on empty. The message box means
// this belongs on the main thread.
std::optional<std::string> find_orvane_cli() {
  if (auto hello = extension_state().hello_cli_path.get()) return *hello;
  std::string reason;
  auto path = config_file_path();
  if (!path) {
    reason = "The REAPER resource folder is unknown.";
  } else {
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    // An empty file sets the fail state on text, not on in, so it goes on to read_orvane_cli and
    // is not reported as unreadable.
    if (!in) {
      reason = *path + " could not be read (" + os_error_text(errno) + ").";
    } else if (auto launcher = read_orvane_cli(text.str())) {
      return *launcher;
    } else {
      reason = *path + " does not contain the Orvane path.";
    }
  }
  show_user_message("Orvane is not set up yet.\n" + reason +
                    "\nOpen Orvane > Settings > DAW and install the REAPER extension again.");
  return std::nullopt;
}

void run_show_in_library(const std::string& launcher, const std::string& path) {
  const CliRun run = run_orvane_cli(launcher, {"show", "sound", path_argument(path)});
  if (run.exit_code == 0) return;
  // A notFound error with exit code 2 ends the action without a message. The null default keeps an
  // error object that has no code from throwing here; it is reported like other failures.
  if (run.exit_code == 2 && run.reply && run.reply->is_object()) {
    auto error = run.reply->find("error");
    if (error != run.reply->end() && error->is_object() && error->value("code", Json()) == Json("notFound")) return;
  }
  post_user_message(cli_failure_text(run));
}

// The probe's exit code picks the path. With 0, a take that plays the whole file unprocessed is
// searched by its file. With 0 and a partial or processed take, or with 4, a render is searched.
// Code 3 and other codes become messages, and an empty code means the run itself failed.
void run_find_similar(const FindSimilarRequest& request) {
  const CliRun probe = run_orvane_cli(request.launcher, {"probe", "files", path_argument(request.source_path)});
  if (probe.exit_code == 0 && !request.partial && !request.processing) {
    const CliRun shown = run_orvane_cli(request.launcher, {"show", "similar", path_argument(request.source_path)});
    if (shown.exit_code != 0) post_user_message(cli_failure_text(shown));
    return;
  }
  if (probe.exit_code == 0 || probe.exit_code == 4) {
    // What is heard is not the file as it lies on disk, or the program
    // cannot read that file: search a render of the item instead.
    if (extension_state().shutting_down.load()) return log_line("終了中のため書き出しを始めない");
    // Rendering is handed back to the main thread. The job copies the request because this worker
    // may have ended before the job runs.
    post_job([request] { render_for_similar(request); });
    return;
  }
  if (probe.exit_code == 3) return post_user_message("Orvane is not running.");
  if (probe.exit_code) {
    return post_user_message("Orvane could not check the file (exit code " + std::to_string(*probe.exit_code) + ").");
  }
  post_user_message(probe.failure.value_or("Orvane could not be started"));
}

void show_in_library(const RequiredApi& api) {
  auto selected = check_selected_take(api);
  if (auto* text = std::get_if<std::string>(&selected)) return show_user_message(*text);
  auto launcher = find_orvane_cli();
  if (!launcher) return;
  const std::string path = std::get<SelectedTake>(selected).source_path;
  log_line("show sound: " + path);
  start_worker([launcher = *launcher, path] { run_show_in_library(launcher, path); });
}

std::string four(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.4f", v);
  return b;
}

void find_similar(const RequiredApi& api) {
  auto selected = check_selected_take(api);
  if (auto* text = std::get_if<std::string>(&selected)) return show_user_message(*text);
  const SelectedTake& s = std::get<SelectedTake>(selected);
  SimilarInputs in;
  in.source_length = api.GetMediaSourceLength(s.root, nullptr);
  in.position = api.GetMediaItemInfo_Value(s.item, "D_POSITION");
  in.length = api.GetMediaItemInfo_Value(s.item, "D_LENGTH");
  in.start_offset = api.GetMediaItemTakeInfo_Value(s.take, "D_STARTOFFS");
  in.playrate = api.GetMediaItemTakeInfo_Value(s.take, "D_PLAYRATE");
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(in.playrate > 0)) return show_user_message("Unsupported take playrate.");
  // The first false makes this a read. Without a time selection both ends come back equal, which
  // decide_similar takes as no selection.
  api.GetSet_LoopTimeRange2(nullptr, false, false, &in.selection_start, &in.selection_end, false);
  const int effects = api.TakeFX_GetCount(s.take);
  for (int i = 0; i < effects && !in.effect_active; ++i) {
    in.effect_active = api.TakeFX_GetEnabled(s.take, i) && !api.TakeFX_GetOffline(s.take, i);
  }
  in.item_volume = api.GetMediaItemInfo_Value(s.item, "D_VOL");
  in.take_volume = api.GetMediaItemTakeInfo_Value(s.take, "D_VOL");
  in.take_pitch = api.GetMediaItemTakeInfo_Value(s.take, "D_PITCH");
  in.fade_in = api.GetMediaItemInfo_Value(s.item, "D_FADEINLEN");
  in.fade_out = api.GetMediaItemInfo_Value(s.item, "D_FADEOUTLEN");
  in.loop_source = api.GetMediaItemInfo_Value(s.item, "B_LOOPSRC");
  in.reversed = s.reversed;
  in.section_offset = s.section_offset;
  const SimilarDecision d = decide_similar(in);
  // Filled by position, so the values must follow the field order of FindSimilarRequest. The empty
  // first one is the launcher, set below once it is found.
  FindSimilarRequest request{{}, s.source_path, s.item, s.take, in.position, in.start_offset, in.playrate,
                             s.section_offset, d.range_start, d.range_end, d.trim, d.partial, d.processing};
  auto launcher = find_orvane_cli();
  if (!launcher) return;
  request.launcher = *launcher;
  bool qn = false;
  const double length = api.GetMediaSourceLength(s.root, &qn);
  const bool loop = api.GetMediaItemInfo_Value(s.item, "B_LOOPSRC") > 0.5;
  log_line("find similar: " + s.source_path + " trimmed=" + (d.partial ? "true" : "false") +
           " processed=" + (d.processing ? "true" : "false") + " (src_len=" + four(length) + (qn ? "qn" : "") +
           " loop=" + (loop ? "true" : "false") + " offs=" + four(in.start_offset) + " rate=" + four(in.playrate) +
           " from=" + four(d.range_start) + " to=" + four(d.range_end) + ")");
  start_worker([request = std::move(request)] { run_find_similar(request); });
}

}  // namespace

// Starts from the whole item and narrows it to the time selection where the two overlap. An item
// at 10 with length 4 and a selection from 11 to 20 gives 11 to 14 with trim set; a selection from
// 20 to 25 does not touch the item and leaves 10 to 14. Cuts of half a millisecond or less do not
// count as a trim.
SimilarDecision decide_similar(const SimilarInputs& in) {
  SimilarDecision d;
  const double end = in.position + in.length;
  d.range_start = in.position;
  d.range_end = end;
  if (in.selection_end > in.selection_start) {
    const double from = std::max(in.selection_start, in.position);
    const double to = std::min(in.selection_end, end);
    if (to > from) {
      d.range_start = from;
      d.range_end = to;
      d.trim = from > in.position + 0.0005 || to < end - 0.0005;
    }
  }
  const auto off = [](double v, double target) { return std::fabs(v - target) > 1e-6; };
  // Anything that makes the take sound unlike its file counts. Looping counts only when the item
  // runs past the source end: 10 seconds at rate 1 from offset 0 over a 4 second source repeats,
  // as 10 > 4.002.
  d.processing = in.effect_active || off(in.item_volume, 1) || off(in.take_volume, 1) || off(in.take_pitch, 0) ||
                 off(in.playrate, 1) || in.fade_in > 0 || in.fade_out > 0 || in.reversed ||
                 (in.loop_source > 0.5 && in.start_offset + in.length * in.playrate > in.source_length + 0.002);
  const double from_file = in.start_offset + in.section_offset;
  // Item length times playrate is the amount of source consumed. For a 5 second source from 0, 2.5
  // seconds at rate 2 reach 5 and cover the whole file, while 3 seconds at rate 1 do not. A whole
  // take is still partial when the selection trims it.
  const bool whole = from_file <= 0.002 && in.source_length - 0.002 <= from_file + in.length * in.playrate;
  d.partial = whole ? d.trim : true;
  return d;
}

std::variant<SelectedTake, std::string> check_selected_take(const RequiredApi& api) {
  const int count = api.CountSelectedMediaItems(nullptr);
  if (count == 0) return std::string("Select an item first.");
  if (count > 1) return std::string("Select exactly one item.");
  SelectedTake s;
  s.item = api.GetSelectedMediaItem(nullptr, 0);
  if (!s.item) return std::string(kAudioTake);
  s.take = api.GetActiveTake(s.item);
  if (!s.take || api.TakeIsMIDI(s.take)) return std::string(kAudioTake);
  PCM_source* source = api.GetMediaItemTake_Source(s.take);
  if (!source) return std::string(kNoPath);
  // Climbs from the take's source to the one without a parent, whose file name is asked for below.
  // Section offsets add up on the way, so nested sections at 2 and 3 give 5, and one reversed
  // layer sets the flag. The cap of 64 ends the climb even if the parents formed a loop.
  for (int depth = 0; depth < 64; ++depth) {
    PCM_source* parent = api.GetMediaSourceParent(source);
    if (!parent) break;
    double offset = 0, length = 0;
    bool reverse = false;
    if (api.PCM_Source_GetSectionInfo(source, &offset, &length, &reverse)) s.section_offset += offset;
    if (reverse) s.reversed = true;
    source = parent;
  }
  s.root = source;
  std::string buffer(4096, '\0');
  api.GetMediaSourceFileName(source, buffer.data(), 4096);
  // The buffer starts as all NULs, so a name the call left unwritten shows as a NUL at 0, and no
  // NUL at all means the name has no end in the buffer. Both are refused.
  const auto nul = buffer.find('\0');
  if (nul == std::string::npos || nul == 0) return std::string(kNoPath);
  s.source_path = buffer.substr(0, nul);
  return s;
}

bool handle_library_command(int command, int show_in_library_command, int find_similar_command) {
  if (command == 0) return false;
  const bool show = command == show_in_library_command;
  if (!show && command != find_similar_command) return false;
  try {
    const RequiredApi* api = required_api();
    if (!api) return true;
    if (show) {
      show_in_library(*api);
    } else {
      find_similar(*api);
    }
  } catch (...) {
    // Stops exceptions from reaching the host, including the one start_worker throws when no
    // thread can be started. The command still counts as handled.
    log_line("action: panic を止めた: " + panic_message(std::current_exception()));
  }
  return true;
}

}  // namespace orvane::reaper
