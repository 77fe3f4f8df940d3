#include "reaper_ext_testing/fake_host.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace orvane::reaper_testing {
namespace {

using namespace reaper_host;
FakeHost* g_host = nullptr;

FakeTrack* T(MediaTrack* t) { return reinterpret_cast<FakeTrack*>(t); }
FakeItem* I(MediaItem* i) { return reinterpret_cast<FakeItem*>(i); }
FakeTake* K(MediaItem_Take* k) { return reinterpret_cast<FakeTake*>(k); }
FakeSource* S(PCM_source* s) { return reinterpret_cast<FakeSource*>(s); }
FakeMenu* M(void* m) { return static_cast<FakeMenu*>(m); }
ReaProject* project_handle() { return reinterpret_cast<ReaProject*>(g_host); }

void copy_text(const std::string& text, char* out, int size) {
  if (!out || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

FakeTrack* track_at(int index) {
  auto& tracks = g_host->tracks();
  if (index < 0 || index >= static_cast<int>(tracks.size())) return nullptr;
  return tracks[static_cast<size_t>(index)].get();
}

std::map<std::string, void*> function_table() {
  std::map<std::string, void*> f;
#define FN(name, ...) f[#name] = reinterpret_cast<void*>(+[](__VA_ARGS__)
  FN(PCM_Source_CreateFromFile, const char* file) -> PCM_source* {
    return reinterpret_cast<PCM_source*>(g_host->open_source(file));
  });
  FN(PCM_Source_Destroy, PCM_source* s) { if (s) S(s)->destroyed = true; });
  FN(GetMediaSourceLength, PCM_source* s, bool* qn) -> double {
    if (qn) *qn = false;
    return s ? S(s)->length : 0;
  });
  FN(AddMediaItemToTrack, MediaTrack* t) -> MediaItem* {
    auto item = std::make_unique<FakeItem>();
    item->track = T(t);
    item->strings["GUID"] = g_host->next_guid();
    T(t)->items.push_back(std::move(item));
    return reinterpret_cast<MediaItem*>(T(t)->items.back().get());
  });
  FN(AddTakeToMediaItem, MediaItem* i) -> MediaItem_Take* {
    I(i)->takes.push_back(std::make_unique<FakeTake>());
    return reinterpret_cast<MediaItem_Take*>(I(i)->takes.back().get());
  });
  FN(DeleteTrackMediaItem, MediaTrack* t, MediaItem* i) -> bool {
    auto& items = T(t)->items;
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (it->get() == I(i)) { items.erase(it); return true; }
    }
    return false;
  });
  FN(SetMediaItemTake_Source, MediaItem_Take* k, PCM_source* s) -> bool { K(k)->source = S(s); return true; });
  FN(GetSetMediaItemTakeInfo_String, MediaItem_Take* k, const char* key, char* buf, bool set) -> bool {
    if (set) K(k)->strings[key] = buf; else copy_text(K(k)->strings[key], buf, 4096);
    return true;
  });
  FN(GetSetMediaItemInfo_String, MediaItem* i, const char* key, char* buf, bool set) -> bool {
    if (set) I(i)->strings[key] = buf; else copy_text(I(i)->strings[key], buf, 4096);
    return true;
  });
  FN(SetMediaItemTakeInfo_Value, MediaItem_Take* k, const char* key, double v) -> bool { K(k)->values[key] = v; return true; });
  FN(GetMediaItemTakeInfo_Value, MediaItem_Take* k, const char* key) -> double { return K(k)->values[key]; });
  FN(SetMediaItemInfo_Value, MediaItem* i, const char* key, double v) -> bool { I(i)->values[key] = v; return true; });
  FN(GetMediaItemInfo_Value, MediaItem* i, const char* key) -> double { return I(i)->values[key]; });
  FN(SetMediaItemSelected, MediaItem* i, bool on) { I(i)->selected = on; });
  FN(SelectAllMediaItems, ReaProject*, bool on) { for (auto* i : g_host->all_items()) i->selected = on; });
  FN(GetSelectedTrack, ReaProject*, int index) -> MediaTrack* {
    int seen = 0;
    for (auto& t : g_host->tracks()) {
      if (t->selected && seen++ == index) return reinterpret_cast<MediaTrack*>(t.get());
    }
    return nullptr;
  });
  FN(GetMediaTrackInfo_Value, MediaTrack* t, const char* key) -> double {
    if (std::string(key) != "IP_TRACKNUMBER") return 0;
    auto& tracks = g_host->tracks();
    for (size_t n = 0; n < tracks.size(); ++n) if (tracks[n].get() == T(t)) return static_cast<double>(n + 1);
    return 0;
  });
  FN(CountTracks, ReaProject*) -> int { return static_cast<int>(g_host->tracks().size()); });
  FN(InsertTrackAtIndex, int index, bool) { g_host->insert_track(index); });
  FN(GetTrack, ReaProject*, int index) -> MediaTrack* { return reinterpret_cast<MediaTrack*>(track_at(index)); });
  FN(GetCursorPosition) -> double { return g_host->cursor(); });
  FN(SetEditCurPos, double t, bool, bool) { g_host->set_cursor(t); });
  FN(Undo_BeginBlock2, ReaProject*) { g_host->begin_block(); });
  FN(Undo_EndBlock2, ReaProject*, const char* d, int) { g_host->end_block(d); });
  FN(PreventUIRefresh, int) {});
  FN(UpdateArrange) {});
  // One open project: the current one (-1) is also the first.
  FN(EnumProjects, int index, char* out, int size) -> ReaProject* {
    copy_text("", out, size);
    return index == -1 || index == 0 ? project_handle() : nullptr;
  });
  FN(GetProjectPathEx, ReaProject*, char* out, int size) { copy_text(g_host->config().project_media_dir, out, size); });
  FN(Main_OnCommand, int command, int) {
    if (command == 42230) g_host->render();
  });
  FN(NamedCommandLookup, const char*) -> int { return 0; });
  FN(CountSelectedMediaItems, ReaProject*) -> int {
    int n = 0;
    for (auto* i : g_host->all_items()) n += i->selected ? 1 : 0;
    return n;
  });
  FN(GetSelectedMediaItem, ReaProject*, int index) -> MediaItem* {
    int seen = 0;
    for (auto* i : g_host->all_items()) if (i->selected && seen++ == index) return reinterpret_cast<MediaItem*>(i);
    return nullptr;
  });
  FN(GetActiveTake, MediaItem* i) -> MediaItem_Take* {
    return I(i)->takes.empty() ? nullptr : reinterpret_cast<MediaItem_Take*>(I(i)->takes[0].get());
  });
  FN(TakeIsMIDI, MediaItem_Take*) -> bool { return false; });
  FN(GetMediaItemTake_Source, MediaItem_Take* k) -> PCM_source* { return reinterpret_cast<PCM_source*>(K(k)->source); });
  FN(GetMediaSourceParent, PCM_source*) -> PCM_source* { return nullptr; });
  FN(GetMediaSourceFileName, PCM_source* s, char* out, int size) { copy_text(S(s)->file, out, size); });
  FN(PCM_Source_GetSectionInfo, PCM_source*, double*, double*, bool*) -> bool { return false; });
  FN(GetSet_LoopTimeRange2, ReaProject*, bool set, bool, double* start, double* end, bool) {
    if (set && start && end) g_host->set_time_selection(*start, *end);
    if (!set && start) *start = g_host->time_selection().first;
    if (!set && end) *end = g_host->time_selection().second;
  });
  FN(TakeFX_GetCount, MediaItem_Take*) -> int { return 0; });
  FN(TakeFX_GetEnabled, MediaItem_Take*, int) -> bool { return false; });
  FN(TakeFX_GetOffline, MediaItem_Take*, int) -> bool { return false; });
  FN(GetSetProjectInfo, ReaProject*, const char* key, double value, bool set) -> double {
    if (set) g_host->project_numbers()[key] = value;
    return g_host->project_numbers()[key];
  });
  // The host fills a caller's buffer it assumes large enough for any setting.
  FN(GetSetProjectInfo_String, ReaProject*, const char* key, char* buf, bool set) -> bool {
    if (set) g_host->project_texts()[key] = buf; else copy_text(g_host->project_texts()[key], buf, 65536);
    return true;
  });
  FN(ValidatePtr2, ReaProject* p, void* ptr, const char* type) -> bool {
    const std::string t = type;
    if (t == "ReaProject*") return ptr == project_handle();
    if (t == "MediaItem*") {
      for (auto* i : g_host->all_items()) if (i == ptr) return true;
    }
    if (t == "MediaItem_Take*") {
      for (auto* i : g_host->all_items()) for (auto& k : i->takes) if (k.get() == ptr) return true;
    }
    (void)p;
    return false;
  });
  FN(ShowMessageBox, const char* text, const char*, int) -> int {
    g_host->messages().push_back(text ? text : "");
    return 1;
  });
  FN(ShowConsoleMsg, const char* text) { g_host->console().push_back(text ? text : ""); });
  FN(GetAppVersion) -> const char* { return g_host->config().app_version.c_str(); });
  FN(GetResourcePath) -> const char* { return g_host->config().resource_dir.c_str(); });
  FN(CountMediaItems, ReaProject*) -> int { return static_cast<int>(g_host->all_items().size()); });
  FN(GetMediaItem, ReaProject*, int index) -> MediaItem* {
    auto items = g_host->all_items();
    return index >= 0 && index < static_cast<int>(items.size()) ? reinterpret_cast<MediaItem*>(items[static_cast<size_t>(index)]) : nullptr;
  });
  FN(GetMediaItem_Track, MediaItem* i) -> MediaTrack* { return reinterpret_cast<MediaTrack*>(I(i)->track); });
  FN(IsMediaItemSelected, MediaItem* i) -> bool { return I(i)->selected; });
  FN(SetOnlyTrackSelected, MediaTrack* t) { for (auto& x : g_host->tracks()) x->selected = x.get() == T(t); });
  FN(DeleteTrack, MediaTrack*) {});
  FN(Main_openProject, const char*) {});
  FN(kbd_getTextFromCmd, int, void*) -> const char* { return ""; });
  FN(Undo_CanUndo2, ReaProject*) -> const char* {
    return g_host->undo_blocks().empty() ? nullptr : g_host->undo_blocks().back().description.c_str();
  });
  FN(Undo_DoUndo2, ReaProject*) -> int { return g_host->undo(); });
  FN(Undo_DoRedo2, ReaProject*) -> int { return g_host->redo(); });
  FN(GetProjectStateChangeCount, ReaProject*) -> int { return g_host->state_changes(); });
  FN(CountTakes, MediaItem* i) -> int { return static_cast<int>(I(i)->takes.size()); });
  FN(GetTake, MediaItem* i, int n) -> MediaItem_Take* {
    return n >= 0 && n < static_cast<int>(I(i)->takes.size()) ? reinterpret_cast<MediaItem_Take*>(I(i)->takes[static_cast<size_t>(n)].get()) : nullptr;
  });
  FN(GetMainHwnd) -> void* { return &g_host->config(); });
  FN(IsWindowEnabled, void* window) -> bool { return window == &g_host->config() && g_host->config().main_window_enabled; });
  FN(PCM_Source_BuildPeaks, PCM_source* s, int mode) -> int {
    if (mode == 0) return 1;
    if (mode == 1) return --S(s)->peak_steps_left > 0 ? 1 : 0;
    g_host->finish_peak();
    return 0;
  });
  FN(UpdateItemInProject, MediaItem*) {});
  FN(UpdateTimeline) {});
  FN(CreatePopupMenu) -> void* { return g_host->new_menu(); });
  FN(GetMenuItemCount, void* m) -> int { return m ? static_cast<int>(M(m)->items.size()) : -1; });
  FN(InsertMenuItem, void* m, int pos, bool by_pos, MenuItemInfo* info) -> bool {
    if (!m || !by_pos || !info || pos < 0 || pos > static_cast<int>(M(m)->items.size())) return false;
    FakeMenuItem item;
    if (info->mask & kMenuType) item.type = info->type;
    if (info->mask & kMenuState) item.state = info->state;
    if (info->mask & kMenuId) item.id = info->id;
    if (info->mask & kMenuSubmenu) item.submenu = M(info->submenu);
    if (info->mask & kMenuData) item.data = info->data;
    if ((info->mask & kMenuType) && info->type == kMenuText && info->text) item.text = info->text;
    M(m)->items.insert(M(m)->items.begin() + pos, item);
    return true;
  });
  FN(GetMenuItemInfo, void* m, int pos, bool by_pos, MenuItemInfo* info) -> bool {
    if (!m || !by_pos || !info || pos < 0 || pos >= static_cast<int>(M(m)->items.size())) return false;
    const FakeMenuItem& item = M(m)->items[static_cast<size_t>(pos)];
    if (info->mask & kMenuType) info->type = item.type;
    if (info->mask & kMenuState) info->state = item.state;
    if (info->mask & kMenuId) info->id = item.id;
    if (info->mask & kMenuSubmenu) info->submenu = item.submenu;
    if (info->mask & kMenuData) info->data = item.data;
    if ((info->mask & kMenuType) && info->text && info->text_size > 0) copy_text(item.text, info->text, static_cast<int>(info->text_size));
    return true;
  });
  FN(SetMenuItemInfo, void* m, int pos, bool by_pos, MenuItemInfo* info) -> bool {
    if (!m || !by_pos || !info || pos < 0 || pos >= static_cast<int>(M(m)->items.size())) return false;
    FakeMenuItem& item = M(m)->items[static_cast<size_t>(pos)];
    if (info->mask & kMenuType) {
      item.type = info->type;
      if (info->type == kMenuText && info->text) item.text = info->text;
    }
    if (info->mask & kMenuState) item.state = info->state;
    return true;
  });
#undef FN
  return f;
}

void* get_func(const char* name) { return g_host->find(name); }
int do_register(const char* name, void* info) { return g_host->on_register(name, info); }

}  // namespace

FakeHost::FakeHost(HostConfig config) : config_(std::move(config)) {
  menus_.push_back(std::make_unique<FakeMenu>());
  menus_.front()->items.push_back({0, 0, 50000, nullptr, 0, "Another extension"});
  if (g_host) throw std::logic_error("one fake host at a time");
  g_host = this;
  library_ = ::dlopen(REAPER_ORVANE_SO, RTLD_NOW | RTLD_LOCAL);
  if (!library_) throw std::runtime_error(std::string("cannot load the extension: ") + ::dlerror());
}

FakeHost::~FakeHost() {
  if (loaded_) unload();
  if (library_) ::dlclose(library_);
  g_host = nullptr;
}

FakeHost& FakeHost::current() { return *g_host; }

void* FakeHost::find(const std::string& name) {
  static const auto table = function_table();
  if (config_.missing.count(name)) return nullptr;
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

int FakeHost::on_register(const std::string& name, void* info) {
  if (!name.empty() && name[0] == '-') {
    registered_.erase(name.substr(1));
    return 1;
  }
  if (name == "custom_action") {
    auto* action = static_cast<CustomAction*>(info);
    registered_[std::string("custom_action:") + action->id] = info;
    command_ids_[action->id] = ++next_command_;
    return next_command_;
  }
  registered_[name] = info;
  return 1;
}

FakeMenu* FakeHost::new_menu() {
  menus_.push_back(std::make_unique<FakeMenu>());
  return menus_.back().get();
}

void FakeHost::run_menu_hook(int flag, const char* id) {
  auto it = registered_.find("hookcustommenu");
  if (it != registered_.end()) reinterpret_cast<HookCustomMenu>(it->second)(id, &extensions_menu(), flag);
}

int FakeHost::command_of(const std::string& action_id) const {
  auto it = command_ids_.find(action_id);
  return it == command_ids_.end() ? 0 : it->second;
}

bool FakeHost::run_command(int command) {
  auto it = registered_.find("hookcommand");
  if (it == registered_.end()) return false;
  return reinterpret_cast<HookCommand>(it->second)(command, 0);
}

int FakeHost::load() {
  auto entry = reinterpret_cast<int (*)(void*, PluginRecord*)>(::dlsym(library_, "ReaperPluginEntry"));
  record_ = PluginRecord{config_.caller_version, nullptr, &do_register, &get_func};
  const int result = entry(library_, &record_);
  loaded_ = result == 1;
  return result;
}

void FakeHost::unload() {
  auto entry = reinterpret_cast<int (*)(void*, PluginRecord*)>(::dlsym(library_, "ReaperPluginEntry"));
  entry(library_, nullptr);
  loaded_ = false;
}

void FakeHost::tick() {
  auto it = registered_.find("timer");
  if (it != registered_.end()) reinterpret_cast<TimerCallback>(it->second)();
}

void FakeHost::pump_until(const std::function<bool()>& done) {
  for (int i = 0; i < 60000 && !done(); ++i) {
    tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string FakeHost::next_guid() {
  char text[40];
  std::snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012d}", ++guids_);
  return text;
}

FakeItem* FakeHost::add_item(const std::string& file) {
  if (tracks_.empty()) insert_track(0);
  auto item = std::make_unique<FakeItem>();
  item->track = tracks_.front().get();
  item->strings["GUID"] = next_guid();
  auto take = std::make_unique<FakeTake>();
  take->source = open_source(file.c_str());
  if (!take->source) {
    sources_.push_back(std::make_unique<FakeSource>());
    sources_.back()->file = file;
    take->source = sources_.back().get();
  }
  // A plain item: the whole file once, unchanged.
  item->values["D_VOL"] = 1;
  item->values["D_LENGTH"] = take->source->length;
  take->values["D_VOL"] = 1;
  take->values["D_PLAYRATE"] = 1;
  item->takes.push_back(std::move(take));
  tracks_.front()->items.push_back(std::move(item));
  return tracks_.front()->items.back().get();
}

std::vector<FakeItem*> FakeHost::all_items() const {
  std::vector<FakeItem*> out;
  for (auto& t : tracks_) for (auto& i : t->items) out.push_back(i.get());
  return out;
}

int FakeHost::live_sources() const {
  int n = 0;
  for (auto& s : sources_) n += s->destroyed ? 0 : 1;
  return n;
}

FakeSource* FakeHost::open_source(const char* file) {
  struct stat st {};
  if (!file || ::stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  sources_.push_back(std::make_unique<FakeSource>());
  sources_.back()->file = file;
  sources_.back()->length = static_cast<double>(st.st_size) / kBytesPerSecond;
  sources_.back()->peak_steps_left = config_.peak_steps;
  return sources_.back().get();
}

void FakeHost::insert_track(int index) {
  if (static_cast<int>(tracks_.size()) >= config_.max_tracks) return;
  index = std::max(0, std::min(index, static_cast<int>(tracks_.size())));
  tracks_.insert(tracks_.begin() + index, std::make_unique<FakeTrack>());
}

namespace {

std::vector<std::unique_ptr<FakeTrack>> clone_tracks(const std::vector<std::unique_ptr<FakeTrack>>& tracks) {
  std::vector<std::unique_ptr<FakeTrack>> out;
  for (const auto& t : tracks) {
    auto track = std::make_unique<FakeTrack>();
    track->selected = t->selected;
    for (const auto& i : t->items) {
      auto item = std::make_unique<FakeItem>();
      item->track = track.get();
      item->values = i->values;
      item->strings = i->strings;
      item->selected = i->selected;
      for (const auto& k : i->takes) item->takes.push_back(std::make_unique<FakeTake>(*k));
      track->items.push_back(std::move(item));
    }
    out.push_back(std::move(track));
  }
  return out;
}

}  // namespace

void FakeHost::begin_block() {
  if (open_blocks_++ == 0) {
    items_at_begin_ = static_cast<int>(all_items().size());
    at_begin_ = clone_tracks(tracks_);
  }
}

void FakeHost::end_block(const char* description) {
  if (--open_blocks_ == 0) {
    undo_.push_back({description ? description : "", items_at_begin_, static_cast<int>(all_items().size())});
    undo_shots_.push_back({std::move(at_begin_), clone_tracks(tracks_)});
    redo_.clear();
    ++state_changes_;
  }
}

int FakeHost::undo() {
  if (undo_shots_.empty() || config_.undo_fails) return 0;
  Snapshot shot = std::move(undo_shots_.back());
  undo_shots_.pop_back();
  tracks_ = clone_tracks(shot.before);
  if (config_.undo_keeps_an_item && !shot.after.empty() && !shot.after.front()->items.empty()) {
    // One item of the step stays behind.
    if (tracks_.empty()) insert_track(0);
    auto left = clone_tracks(shot.after);
    auto item = std::move(left.front()->items.back());
    item->track = tracks_.front().get();
    tracks_.front()->items.push_back(std::move(item));
  }
  redo_.emplace_back(undo_.back(), std::move(shot));
  undo_.pop_back();
  ++state_changes_;
  return 1;
}

int FakeHost::redo() {
  if (redo_.empty() || config_.redo_fails) return 0;
  auto [block, shot] = std::move(redo_.back());
  redo_.pop_back();
  tracks_ = clone_tracks(shot.after);
  undo_.push_back(block);
  undo_shots_.push_back(std::move(shot));
  ++state_changes_;
  return 1;
}

void FakeHost::render() {
  RenderCall call{project_numbers_, project_texts_, 0, 0, 0};
  FakeItem* item = nullptr;
  for (auto* i : all_items()) if (i->selected) item = i;
  if (item) {
    call.item_position = item->values["D_POSITION"];
    call.item_length = item->values["D_LENGTH"];
    if (!item->takes.empty()) call.take_offset = item->takes[0]->values["D_STARTOFFS"];
  }
  renders_.push_back(call);
  const std::string folder = project_texts_["RENDER_FILE"];
  const std::string pattern = project_texts_["RENDER_PATTERN"];
  char text[128];
  std::snprintf(text, sizeof text, "position=%.3f length=%.3f offset=%.3f\n", call.item_position, call.item_length,
                call.take_offset);
  for (int n = 0; n < config_.render_outputs; ++n) {
    std::ofstream(folder + "/" + pattern + (n == 0 ? "" : "-" + std::to_string(n + 1)) + ".wav") << text;
  }
  if (config_.render_side_files) {
    for (const char* side : {".RPP", ".rpp-bak", ".wav.reapeaks"}) std::ofstream(folder + "/" + pattern + side) << "x";
  }
  if (during_render) during_render(folder);
}

void FakeHost::drop_files(const std::vector<std::string>& files, int track, double position) {
  begin_block();
  while (static_cast<int>(tracks_.size()) <= track) insert_track(static_cast<int>(tracks_.size()));
  double at = position;
  for (const auto& file : files) {
    auto item = std::make_unique<FakeItem>();
    item->track = tracks_[static_cast<size_t>(track)].get();
    item->strings["GUID"] = next_guid();
    auto take = std::make_unique<FakeTake>();
    take->source = open_source(file.c_str());
    item->values["D_POSITION"] = at;
    if (take->source) at += take->source->length;
    item->takes.push_back(std::move(take));
    tracks_[static_cast<size_t>(track)]->items.push_back(std::move(item));
  }
  end_block("Insert media items");
}

std::string raw_exchange(const std::string& socket_path, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  size_t done = 0;
  while (done < request.size()) {
    const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::string reply;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-reaper-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write_sound(const std::string& name, double seconds, char fill) const {
  const std::string file = path_ + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream out(file, std::ios::binary);
  out << std::string(static_cast<size_t>(seconds * kBytesPerSecond), fill);
  return file;
}

std::string socket_path_in(const TempDir& dir) { return dir.path() + "/run/orvane/reaper.sock"; }

void use_private_socket(const TempDir& dir) {
  const std::string run = dir.path() + "/run";
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  ::mkdir((run + "/orvane").c_str(), 0700);
  ::setenv("ORVANE_REAPER_SOCK", socket_path_in(dir).c_str(), 1);
}

}  // namespace orvane::reaper_testing
