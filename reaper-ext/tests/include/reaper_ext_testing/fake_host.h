#pragma once
// A small REAPER-like host for tests: loads the real reaper_orvane.so, answers
// its look-ups, keeps a fake project (tracks, items, takes, undo blocks) and
// runs the extension's timer on the thread that calls tick(), which plays the
// host's main thread.
//
// Sources: a file opens when it exists; its length in seconds is its size in
// bytes divided by kBytesPerSecond.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reaper_orvane/host_interface.h"

namespace orvane::reaper_testing {

inline constexpr double kBytesPerSecond = 1000.0;

struct FakeSource {
  std::string file;
  double length = 0;
  bool destroyed = false;
  int peak_steps_left = 3;
};
struct FakeTake {
  FakeSource* source = nullptr;
  std::map<std::string, double> values;
  std::map<std::string, std::string> strings;
};
struct FakeTrack;
struct FakeItem {
  FakeTrack* track = nullptr;
  std::vector<std::unique_ptr<FakeTake>> takes;
  std::map<std::string, double> values;
  std::map<std::string, std::string> strings;
  bool selected = false;
};
struct FakeTrack {
  std::vector<std::unique_ptr<FakeItem>> items;
  bool selected = false;
};

struct FakeMenu;
struct FakeMenuItem {
  unsigned type = 0;
  unsigned state = 0;
  unsigned id = 0;
  FakeMenu* submenu = nullptr;
  std::uintptr_t data = 0;
  std::string text;
};
struct FakeMenu {
  std::vector<FakeMenuItem> items;
};

struct UndoBlock {
  std::string description;
  int items_before = 0;
  int items_after = 0;
};

struct HostConfig {
  int caller_version = reaper_host::kCallerVersion;
  std::set<std::string> missing;  // functions the host does not have
  std::string resource_dir;       // empty: GetResourcePath gives ""
  std::string project_media_dir;
  std::string app_version = "7.22/linux-x86_64";
  int max_tracks = 1 << 20;       // InsertTrackAtIndex does nothing beyond this
  bool undo_fails = false;        // Undo_DoUndo2 answers 0 and changes nothing
  bool redo_fails = false;        // Undo_DoRedo2 answers 0 and changes nothing
  bool undo_keeps_an_item = false;  // an undo leaves one item of the step behind
  int render_outputs = 1;           // files a render writes; 0 plays a cancelled render
  bool render_side_files = false;   // a render also writes a project copy and peaks
  bool main_window_enabled = true;  // false: a dialog of the host's is asking the user
  int peak_steps = 3;               // steps a source's peak building takes
};

// What the host's render command saw: the project's render settings and the
// selected item as they were while it ran.
struct RenderCall {
  std::map<std::string, double> numbers;
  std::map<std::string, std::string> texts;
  double item_position = 0, item_length = 0, take_offset = 0;
};

class FakeHost {
 public:
  explicit FakeHost(HostConfig config);
  ~FakeHost();  // unloads when loaded

  // Calls the entry point with the record; gives its answer.
  int load();
  void unload();

  // One host main-loop turn: the registered timer, when there is one.
  void tick();
  // Ticks until done() holds (or a generous safety bound passes).
  void pump_until(const std::function<bool()>& done);

  HostConfig& config() { return config_; }
  std::vector<std::unique_ptr<FakeTrack>>& tracks() { return tracks_; }
  std::vector<FakeItem*> all_items() const;
  std::vector<UndoBlock>& undo_blocks() { return undo_; }
  double cursor() const { return cursor_; }
  void set_cursor(double c) { cursor_ = c; }
  int open_undo_blocks() const { return open_blocks_; }
  int peak_builds_finished() const { return peaks_finished_; }
  const std::map<std::string, void*>& registrations() const { return registered_; }
  int live_sources() const;
  // An item on the first track (made when there is none) whose one take
  // plays `file`, as the host's own import would leave it.
  FakeItem* add_item(const std::string& file);
  std::string next_guid();
  // The host's own drop: one undo step "Insert media items" adding an item
  // per file on track `track` (0-based, made when missing) from `position`.
  void drop_files(const std::vector<std::string>& files, int track, double position);
  // Undo and redo of whole steps: the tracks as they were before or after.
  int undo();
  int redo();
  int state_changes() const { return state_changes_; }
  // The command id the host gave a custom action, 0 when none was registered.
  int command_of(const std::string& action_id) const;
  // Runs the registered "hookcommand" for a command id.
  bool run_command(int command);
  // The host's Extensions menu, with one item of another extension in it;
  // `show` runs the registered menu hook as the host does when it builds
  // (flag 0) or opens (flag 1) the menu, under the identifier given.
  FakeMenu& extensions_menu() { return *menus_.front(); }
  void run_menu_hook(int flag, const char* id = "Main extensions");
  FakeMenu* new_menu();
  // The texts of the message boxes shown, in order.
  std::vector<std::string>& messages() { return messages_; }
  // The texts printed in the host's console, in order.
  std::vector<std::string>& console() { return console_; }
  // The project's time selection (start equal to end: none).
  void set_time_selection(double start, double end) { selection_ = {start, end}; }
  std::pair<double, double> time_selection() const { return selection_; }
  // The project's numbers and texts of GetSetProjectInfo(_String).
  std::map<std::string, double>& project_numbers() { return project_numbers_; }
  std::map<std::string, std::string>& project_texts() { return project_texts_; }
  // The host's render of the selected items with the most recent settings:
  // writes `render_outputs` files "<RENDER_PATTERN>[-n].wav" into RENDER_FILE,
  // each holding the item's position, length and take offset as text.
  void render();
  const std::vector<RenderCall>& renders() const { return renders_; }
  // Runs inside each render, after its files were written.
  std::function<void(const std::string& folder)> during_render;

  // Implementation of the host functions (used by the look-up table).
  static FakeHost& current();
  void* find(const std::string& name);
  int on_register(const std::string& name, void* info);
  FakeSource* open_source(const char* file);
  void insert_track(int index);
  void begin_block();
  void end_block(const char* description);
  void finish_peak() { ++peaks_finished_; }
  void* library_handle() const { return library_; }

 private:
  HostConfig config_;
  void* library_ = nullptr;
  reaper_host::PluginRecord record_{};
  bool loaded_ = false;
  std::map<std::string, void*> registered_;
  std::vector<std::unique_ptr<FakeTrack>> tracks_;
  std::vector<std::unique_ptr<FakeSource>> sources_;
  std::vector<UndoBlock> undo_;
  int open_blocks_ = 0;
  int items_at_begin_ = 0;
  double cursor_ = 0;
  int peaks_finished_ = 0;
  int next_command_ = 40000;
  int guids_ = 0;
  int state_changes_ = 0;
  std::map<std::string, int> command_ids_;
  std::vector<std::string> messages_;
  std::vector<std::string> console_;
  std::pair<double, double> selection_{0, 0};
  std::map<std::string, double> project_numbers_;
  std::map<std::string, std::string> project_texts_;
  std::vector<RenderCall> renders_;
  std::vector<std::unique_ptr<FakeMenu>> menus_;
  struct Snapshot {
    std::vector<std::unique_ptr<FakeTrack>> before, after;
  };
  std::vector<Snapshot> undo_shots_;
  std::vector<std::pair<UndoBlock, Snapshot>> redo_;
  std::vector<std::unique_ptr<FakeTrack>> at_begin_;
};

// One raw exchange on the extension's socket: writes `request` as given and
// reads until the server closes. Empty when nothing came back.
std::string raw_exchange(const std::string& socket_path, const std::string& request);

// A private temporary folder for one test, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes a file of `seconds` of fake audio; gives its path.
  std::string write_sound(const std::string& name, double seconds, char fill = 'a') const;

 private:
  std::string path_;
};

// Points the extension's socket and runtime folder into `dir` for this process.
void use_private_socket(const TempDir& dir);
std::string socket_path_in(const TempDir& dir);

}  // namespace orvane::reaper_testing
