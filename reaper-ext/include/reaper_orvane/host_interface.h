#pragma once
// What a host hands the extension when it loads it, and the shapes of the host
// functions the extension looks up by name. Written from what the extension
// calls; the test host implements the same shapes.
#include <cstdint>

namespace reaper_host {

// Opaque handles owned by the host.
struct ReaProject;
struct MediaTrack;
struct MediaItem;
struct MediaItem_Take;
struct PCM_source;

// The interface version this extension speaks.
inline constexpr int kCallerVersion = 0x20E;

// Passed to the entry point on load (null on unload), members in this order.
struct PluginRecord {
  int caller_version;
  void* main_window;
  int (*Register)(const char* name, void* info);
  void* (*GetFunc)(const char* name);
};

// The record registered as "custom_action".
struct CustomAction {
  int section;
  const char* id;
  const char* name;
  void* extra;
};

// A menu item as the host's menu functions (looked up by name:
// CreatePopupMenu, GetMenuItemCount, InsertMenuItem, GetMenuItemInfo,
// SetMenuItemInfo) read and write it; texts are UTF-8.
struct MenuItemInfo {
  unsigned size;
  unsigned mask;
  unsigned type;
  unsigned state;
  unsigned id;
  void* submenu;
  void* checked_bitmap;
  void* unchecked_bitmap;
  std::uintptr_t data;
  char* text;
  unsigned text_size;
};
inline constexpr unsigned kMenuState = 0x1, kMenuId = 0x2, kMenuSubmenu = 0x4, kMenuType = 0x10, kMenuData = 0x20;
inline constexpr unsigned kMenuText = 0x0, kMenuSeparator = 0x800;
inline constexpr unsigned kMenuGrey = 0x3;

using TimerCallback = void (*)();
using HookCommand2 = bool (*)(void* section, int command, int value, int value_hw, int relative_mode,
                              void* window);
using HookCommand = bool (*)(int command, int flag);
using HookCustomMenu = void (*)(const char* menu_id, void* menu, int flag);

}  // namespace reaper_host

extern "C" {
// The entry point: a record loads, null unloads. 1 keeps the extension loaded.
int ReaperPluginEntry(void* module, reaper_host::PluginRecord* record);
// The constant build text.
const char* reaper_orvane_build_info();
}
