/*
 * Renders the selected item to one sound file in a fresh folder and hands that file to the command
 * line program. render_for_similar runs the main-thread part: it checks the selection, makes the
 * folder, lets render_selected_item change, render and restore the project, then lists what
 * appeared in the folder. The render itself reports nothing, so the listing alone decides success,
 * and only exactly one file goes on. A worker then calls the program, which owns the file after a
 * successful call; after a failed one the worker deletes file and folder.
 */
#include "library/render.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "copy/arms.h"
#include "library/launcher.h"
#include "log.h"
#include "private_dir.h"
#include "state.h"
#include "utf8.h"

namespace orvane::reaper {
namespace {

constexpr const char* kSelectionChanged =
    "The selection changed while asking Orvane. Run Find similar sounds again.";
// Room for a project text in either direction; the host writes into the buffer when a value is
// read.
constexpr size_t kTextBuffer = 65536;

// What the render changes, saved first and written back afterwards.
constexpr const char* kProjectNumbers[] = {"RENDER_SETTINGS", "RENDER_BOUNDSFLAG", "RENDER_STARTPOS",
                                           "RENDER_ENDPOS",   "RENDER_ADDTOPROJ",  "RENDER_TAILFLAG"};
constexpr const char* kProjectTexts[] = {"RENDER_FILE", "RENDER_PATTERN", "RENDER_FORMAT", "RENDER_FORMAT2"};
// The restore writes these in list order: position and length first, then the fades, which are
// saved although the trim does not set them directly.
constexpr const char* kItemNumbers[] = {"D_POSITION",   "D_LENGTH",         "D_FADEINLEN",
                                        "D_FADEOUTLEN", "D_FADEINLEN_AUTO", "D_FADEOUTLEN_AUTO"};

void set_project_text(const RequiredApi& api, const char* key, const std::string& value) {
  // The host takes a writable pointer. At least one zero byte always follows the copied value, so
  // the text is terminated even when it is longer than the usual buffer.
  std::string buffer(std::max(kTextBuffer, value.size() + 1), '\0');
  std::memcpy(buffer.data(), value.data(), value.size());
  api.GetSetProjectInfo_String(nullptr, key, buffer.data(), true);
}

// The copy of the project the host may write beside a render, and its peaks.
bool is_side_file(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A leading dot is no extension: "a.RPP" and "kick.wav.reapeaks" count as side files, ".rpp"
  // does not.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  return ext == "rpp" || ext == "rpp-bak" || ext == "reapeaks";
}

std::string produced_text(size_t count, const std::string& folder) {
  return "Render produced " + std::to_string(count) + " file(s) in\n" + folder +
         "\nExpected exactly one. Check the project render format.";
}

// When reading stops halfway, error is set while rendered may already hold some names, so error
// has to be looked at first.
struct Listing {
  std::vector<std::string> rendered;
  std::string error;
};

// The rendered files of the folder, after the side files were deleted. The
// folder is opened without following a link in its place.
Listing list_rendered(const std::string& folder) {
  Listing out;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    out.error = os_error_text(errno);
    return out;
  }
  // On success the directory stream owns the descriptor and closedir closes it; only when this
  // fails must it be closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    out.error = os_error_text(errno);
    ::close(fd);
    return out;
  }
  for (;;) {
    // readdir gives null both at the end and on failure. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) out.error = os_error_text(errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (!is_side_file(name)) {
      // Deleted relative to the opened folder, so the name is resolved there even if the path now
      // leads elsewhere. A failure is only logged, and the side file still does not count as
      // rendered.
      out.rendered.push_back(path);
    } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
      log_line("書き出しの付属ファイル " + path + " を消せない: " + os_error_text(errno));
    }
  }
  ::closedir(dir);
  return out;
}

void render_selected_item(const RequiredApi& api, const FindSimilarRequest& request, const std::string& folder,
                          const std::string& file_name) {
  // Everything is read before the first change below; reading later would save the render's own
  // values as the user's.
  double numbers[std::size(kProjectNumbers)];
  for (size_t i = 0; i < std::size(kProjectNumbers); ++i) {
    numbers[i] = api.GetSetProjectInfo(nullptr, kProjectNumbers[i], 0, false);
  }
  std::vector<std::string> texts;
  for (const char* key : kProjectTexts) {
    texts.emplace_back(kTextBuffer, '\0');
    api.GetSetProjectInfo_String(nullptr, key, texts.back().data(), false);
  }
  double item[std::size(kItemNumbers)];
  for (size_t i = 0; i < std::size(kItemNumbers); ++i) item[i] = api.GetMediaItemInfo_Value(request.item, kItemNumbers[i]);

  // Opened before the first change and closed at the end of restore, so changes and restoration
  // fall into the same undo block.
  api.Undo_BeginBlock2(nullptr);
  if (request.trim) {
    // Shortened to the range with the same sound kept under the new start.
    api.SetMediaItemInfo_Value(request.item, "D_POSITION", request.range_start);
    api.SetMediaItemInfo_Value(request.item, "D_LENGTH", request.range_end - request.range_start);
    // The offset counts in source time, hence the playrate. An item at 10 with rate 2, offset 1
    // and range 12 to 15 gets position 12, length 3 and offset (12 - 10) * 2 + 1 = 5.
    api.SetMediaItemTakeInfo_Value(request.take, "D_STARTOFFS",
                                   (request.range_start - request.item_position) * request.playrate +
                                       request.start_offset);
  }
  set_project_text(api, "RENDER_FILE", lossy_utf8(folder));
  set_project_text(api, "RENDER_PATTERN", file_name);
  set_project_text(api, "RENDER_FORMAT", kRenderFormatWav24);
  set_project_text(api, "RENDER_FORMAT2", "");
  api.GetSetProjectInfo(nullptr, "RENDER_SETTINGS", 32, true);   // the selected media items
  api.GetSetProjectInfo(nullptr, "RENDER_BOUNDSFLAG", 4, true);  // their bounds
  api.GetSetProjectInfo(nullptr, "RENDER_ADDTOPROJ", 0, true);
  api.GetSetProjectInfo(nullptr, "RENDER_TAILFLAG", 0, true);

  // Shared by the normal and the failing path. It refers to the local buffers above, so it must
  // run before this function returns.
  const auto restore = [&] {
    if (request.trim) {
      for (size_t i = 0; i < std::size(kItemNumbers); ++i) api.SetMediaItemInfo_Value(request.item, kItemNumbers[i], item[i]);
      // The take's offset is not among the saved item values; the request still holds the original
      // one.
      api.SetMediaItemTakeInfo_Value(request.take, "D_STARTOFFS", request.start_offset);
    }
    for (size_t i = 0; i < std::size(kProjectNumbers); ++i) {
      api.GetSetProjectInfo(nullptr, kProjectNumbers[i], numbers[i], true);
    }
    for (size_t i = 0; i < std::size(kProjectTexts); ++i) {
      api.GetSetProjectInfo_String(nullptr, kProjectTexts[i], texts[i].data(), true);
    }
    api.Undo_EndBlock2(nullptr, kRenderUndoText, -1);
    api.UpdateArrange();
  };
  try {
    api.Main_OnCommand(kRenderCommand, 0);
  } catch (...) {
    restore();
    // Passed on only after the project is back as it was; the caller then never reaches the
    // listing.
    throw;
  }
  restore();
}

}  // namespace

// "/a/kick.loop.wav" with 1.5 and 2.25 becomes "kick.loop [1.500-2.250 s]". Both kinds of slash
// end the folder part, and a name whose only dot comes first is kept whole.
std::string render_file_name(const std::string& source_path, double start, double end) {
  const size_t slash = source_path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? source_path : source_path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  // Characters the host reads as path parts or as wildcards of its pattern.
  for (char& c : name) {
    // strchr also finds the terminating zero of its list, so a zero character has to be excluded
    // separately.
    if (std::strchr("\\/:*?\"<>|$", c) != nullptr && c != '\0') c = '_';
  }
  char times[96];
  std::snprintf(times, sizeof times, " [%.3f-%.3f s]", start, end);
  return name + times;
}

std::string render_folder_name(std::chrono::system_clock::time_point now, int attempt) {
  const long long micros =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count());
  char name[64];
  // A reading of 1700000000123456 microseconds gives "1700000000-123456", and attempt 2 gives
  // "1700000000-123458". The modulo keeps the second part at six digits, so attempts on the same
  // reading differ from each other.
  std::snprintf(name, sizeof name, "%lld-%06lld", micros / 1'000'000, (micros + attempt) % 1'000'000);
  return name;
}

// The base is split at its last slash into parent and name, so it has to contain one.
RenderFolder make_render_folder(const std::string& base,
                                const std::function<std::chrono::system_clock::time_point()>& now) {
  const size_t slash = base.rfind('/');
  for (int attempt = 0; attempt < kRenderFolderAttempts; ++attempt) {
    const auto reading = now();
    const DirResult made = private_subdir(base.substr(0, slash), base.substr(slash + 1));
    if (!made.error.empty()) return {{}, "Could not create the temp folder:\n" + base + " (" + made.error + ")"};
    const std::string folder = base + "/" + render_folder_name(reading, attempt);
    // Made, never found: a name that exists is someone else's.
    if (::mkdir(folder.c_str(), 0700) == 0) return {folder, {}};
    // Only a taken name is worth another attempt; any other error would come back each time, so it
    // is reported at once.
    if (errno != EEXIST) return {{}, "Could not create the temp folder:\n" + folder + " (" + os_error_text(errno) + ")"};
  }
  return {{}, "Could not pick a new temp folder name."};
}

void remove_temp_folder(const std::string& folder) {
  if (::rmdir(folder.c_str()) != 0) log_line("一時フォルダを消せない " + folder + ": " + os_error_text(errno));
}

void render_for_similar(FindSimilarRequest request) {
  const RequiredApi* api = required_api();
  if (!api) return;
  // The probe took time: the item may be gone or another one selected.
  if (!api->ValidatePtr2(nullptr, request.item, "MediaItem*") ||
      !api->ValidatePtr2(nullptr, request.take, "MediaItem_Take*") || api->CountSelectedMediaItems(nullptr) != 1 ||
      api->GetSelectedMediaItem(nullptr, 0) != request.item) {
    return show_user_message(kSelectionChanged);
  }
  const std::string base = private_runtime_path() + "/orvane-render";
  if (const DirResult runtime = private_runtime_dir(); !runtime.error.empty()) {
    return show_user_message("Could not create the temp folder:\n" + base + " (" + runtime.error + ")");
  }
  const RenderFolder folder = make_render_folder(base, [] { return std::chrono::system_clock::now(); });
  if (!folder.error.empty()) return show_user_message(folder.error);

  // These times only label the file. They are positions in the source file: section offset 30,
  // start offset 1, item at 10, rate 2 and range 12 to 15 give 35 and 41.
  const double from_file = request.section_offset + request.start_offset;
  const double start = (request.range_start - request.item_position) * request.playrate + from_file;
  const double end = (request.range_end - request.item_position) * request.playrate + from_file;
  render_selected_item(*api, request, folder.path, render_file_name(request.source_path, start, end));

  const Listing listing = list_rendered(folder.path);
  if (!listing.error.empty()) {
    return show_user_message("Could not read the render folder:\n" + folder.path + " (" + listing.error + ")");
  }
  if (listing.rendered.size() == 1) {
    const std::string& file = listing.rendered.front();
    log_line("find similar: rendered " + file);
    // The launcher and path are captured as copies, because request and listing are gone once this
    // function returns while the worker is still running.
    start_worker([launcher = request.launcher, file] { run_show_similar_rendered(launcher, file); });
    return;
  }
  // With several files the folder is left in place, and the message names it so that the user can
  // look inside.
  if (listing.rendered.empty()) remove_temp_folder(folder.path);
  show_user_message(produced_text(listing.rendered.size(), folder.path));
}

void run_show_similar_rendered(const std::string& launcher, const std::string& file) {
  const CliRun run =
      run_orvane_cli(launcher, {"show", "similar", path_argument(file), "--delete-source", "--delete-source-dir"});
  if (run.exit_code == 0) {
    std::vector<std::string> warnings;
    // The reply comes from another process, so each level is checked for its type; one of another
    // shape simply counts as having no warnings.
    if (run.reply && run.reply->is_object()) {
      auto result = run.reply->find("result");
      if (result != run.reply->end() && result->is_object()) {
        auto list = result->find("warnings");
        if (list != result->end() && list->is_array()) {
          for (const Json& w : *list) warnings.push_back(w.is_string() ? w.get<std::string>() : w.dump());
        }
      }
    }
    if (warnings.empty()) return;
    std::string text = "Orvane: find similar\n  render: " + lossy_utf8(file) + "\n";
    for (const auto& w : warnings) text += "  " + w + "\n";
    log_line(text);
    post_console_message(std::move(text));
    return;
  }
  // This runs on a worker, so the message is posted instead of shown directly as in
  // render_for_similar.
  post_user_message(cli_failure_text(run));
  // The program did not take the file over: nothing else will remove it.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    log_line("書き出したファイルを消せない " + file + ": " + os_error_text(errno));
  }
  remove_temp_folder(file.substr(0, file.rfind('/')));
}

}  // namespace orvane::reaper
