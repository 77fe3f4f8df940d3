/*
 * Builds and renews a submenu in the host's Extensions menu through function pointers looked up by
 * name. bind_menu_functions has to run first: until it has published a full table, the menu hook
 * returns at once and menu_tree gives null. When the menu is built, the hook hangs a popup on it
 * whose status line carries a private mark; on later openings it walks the menu for that mark and
 * rewrites the text. The status text is worked out afresh from the shared extension state at each
 * call.
 */
#include "library/menu.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "kept_for_process.h"
#include "log.h"
#include "main_queue.h"
#include "reaper_orvane/host_interface.h"
#include "state.h"

namespace orvane::reaper {
namespace {

using namespace reaper_host;

// Marks our status item among all the items of the Extensions menu.
constexpr std::uintptr_t kStatusMark = 0x4F565354;

// Filled completely before it is published and not changed afterwards, so readers need no lock for
// its fields.
struct MenuApi {
  void* (*CreatePopupMenu)() = nullptr;
  int (*GetMenuItemCount)(void*) = nullptr;
  bool (*InsertMenuItem)(void*, int, bool, MenuItemInfo*) = nullptr;
  bool (*GetMenuItemInfo)(void*, int, bool, MenuItemInfo*) = nullptr;
  bool (*SetMenuItemInfo)(void*, int, bool, MenuItemInfo*) = nullptr;
};
// Null means no usable menu functions. The release store pairs with the acquire loads, so a reader
// that sees the pointer also sees the filled table.
std::atomic<const MenuApi*> g_menu_api{nullptr};

// Guards g_extensions_menu only; no host function is called while it is held.
std::mutex g_menu_mutex;
void* g_extensions_menu = nullptr;

MenuItemInfo item_info() {
  MenuItemInfo info{};
  info.size = sizeof(MenuItemInfo);
  return info;
}

void append(const MenuApi& api, void* menu, MenuItemInfo& info) {
  // Inserting at the current count puts the item last; a negative count, the host's failure value,
  // falls back to position 0.
  const int count = api.GetMenuItemCount(menu);
  if (!api.InsertMenuItem(menu, count < 0 ? 0 : count, true, &info)) log_line("メニュー: InsertMenuItem に失敗");
}

void append_text(const MenuApi& api, void* menu, const std::string& text, unsigned mask, unsigned state, unsigned id,
                 void* submenu, std::uintptr_t data) {
  // The item info takes a writable char pointer, so the text is copied into a buffer that stays
  // alive until append has returned.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  MenuItemInfo info = item_info();
  info.mask = mask;
  info.type = kMenuText;
  info.state = state;
  info.id = id;
  info.submenu = submenu;
  info.data = data;
  info.text = buffer.data();
  info.text_size = static_cast<unsigned>(buffer.size());
  append(api, menu, info);
}

// Looks through the whole menu, since the host may have placed our popup at any position. A failed
// or negative count just means no loop turns.
void refresh_status_items(const MenuApi& api, void* menu, int depth) {
  const int count = api.GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuItemInfo info = item_info();
    info.mask = kMenuId | kMenuSubmenu | kMenuData;
    if (!api.GetMenuItemInfo(menu, i, true, &info)) continue;
    // An entry with a submenu is entered but never taken for the status line itself. The depth
    // limit ends the recursion even if menus were nested without end.
    if (info.submenu) {
      if (depth < 16) refresh_status_items(api, info.submenu, depth + 1);
      continue;
    }
    if (info.data != kStatusMark) continue;
    std::string text = status_text();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    MenuItemInfo update = item_info();
    // The mask leaves out kMenuData, so the mark is not written here and the next opening can find
    // the item again.
    update.mask = kMenuType | kMenuState;
    update.type = kMenuText;
    update.state = kMenuGrey;
    update.text = buffer.data();
    update.text_size = static_cast<unsigned>(buffer.size());
    if (!api.SetMenuItemInfo(menu, i, true, &update)) log_line("メニュー: 状態表示を更新できない (SetMenuItemInfo=false)");
  }
}

std::uint64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

}  // namespace

void bind_menu_functions(void* (*get_func)(const char*)) {
  // The menu and functions of the last load are the last host's.
  g_menu_api.store(nullptr, std::memory_order_release);
  {
    std::lock_guard lock(g_menu_mutex);
    g_extensions_menu = nullptr;
  }
  auto* api = new MenuApi();
  api->CreatePopupMenu = reinterpret_cast<void* (*)()>(get_func("CreatePopupMenu"));
  api->GetMenuItemCount = reinterpret_cast<int (*)(void*)>(get_func("GetMenuItemCount"));
  api->InsertMenuItem = reinterpret_cast<bool (*)(void*, int, bool, MenuItemInfo*)>(get_func("InsertMenuItem"));
  api->GetMenuItemInfo = reinterpret_cast<bool (*)(void*, int, bool, MenuItemInfo*)>(get_func("GetMenuItemInfo"));
  api->SetMenuItemInfo = reinterpret_cast<bool (*)(void*, int, bool, MenuItemInfo*)>(get_func("SetMenuItemInfo"));
  // All or nothing: with one function absent the table is dropped, so later code tests a single
  // pointer and not five. The delete is fine here because nobody has seen the table yet.
  if (!api->CreatePopupMenu || !api->GetMenuItemCount || !api->InsertMenuItem || !api->GetMenuItemInfo ||
      !api->SetMenuItemInfo) {
    log_line("メニュー: REAPER のメニューの関数が無いので、Extensions に Orvane を出さない");
    delete api;
    return;
  }
  keep_for_process(api);
  // Published last, after the table is complete. A table from an earlier bind is not deleted by
  // this function, so a reader still holding it is not cut off.
  g_menu_api.store(api, std::memory_order_release);
}

std::string status_text() {
  ExtensionState& ext = extension_state();
  // The order is the priority: a missing API hides a pipe problem, and a pipe problem hides the
  // time of the last request.
  if (ext.api_missing_note.get()) return "Orvane: requires a newer REAPER";
  if (auto note = ext.pipe_status_note.get()) return "Orvane: not connected (" + *note + ")";
  const std::uint64_t last = ext.last_request_time.load();
  if (last != 0) {
    const std::uint64_t now = now_seconds();
    // With the last request at 1000, a clock at 1090 gives 90 and still counts as connected, 1091
    // does not. A clock that was set back gives 0 rather than an underflow.
    const std::uint64_t ago = now > last ? now - last : 0;
    if (ago <= 90) return "Orvane: connected";
  }
  return "Orvane: not connected";
}

nlohmann::json menu_tree(void* menu, int level) {
  const MenuApi* api = g_menu_api.load(std::memory_order_acquire);
  if (!api || !menu) return nullptr;
  nlohmann::json out = nlohmann::json::array();
  const int count = api->GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    std::vector<char> text(1024, '\0');
    MenuItemInfo info = item_info();
    info.mask = kMenuState | kMenuId | kMenuSubmenu | kMenuType;
    info.text = text.data();
    info.text_size = static_cast<unsigned>(text.size());
    if (!api->GetMenuItemInfo(menu, i, true, &info)) {
      // An unreadable item still gets a blank entry, so positions in the array keep matching
      // positions in the menu.
      out.push_back({{"text", ""}, {"id", 0}});
      continue;
    }
    nlohmann::json entry{{"text", info.type == kMenuSeparator ? std::string("-") : std::string(text.data())},
                         {"id", info.id}};
    // Called with level 0, items at level 2 still get their "sub", while the level 3 items inside
    // it get none; this bounds the recursion.
    if (info.submenu && level < 3) entry["sub"] = menu_tree(info.submenu, level + 1);
    out.push_back(std::move(entry));
  }
  return out;
}

void* extensions_menu() {
  std::lock_guard lock(g_menu_mutex);
  return g_extensions_menu;
}

void on_extensions_menu(const char* menu_id, void* menu, int flag, int show_in_library_command,
                        int find_similar_command) {
  try {
    const MenuApi* api = g_menu_api.load(std::memory_order_acquire);
    // The hook is told about other menus too, so everything but the main Extensions menu is passed
    // over.
    if (!api || !menu_id || !menu || std::strcmp(menu_id, "Main extensions") != 0) return;
    if (flag == 1) return refresh_status_items(*api, menu, 0);
    if (flag != 0) return;
    {
      std::lock_guard lock(g_menu_mutex);
      g_extensions_menu = menu;
    }
    void* popup = api->CreatePopupMenu();
    if (!popup) return;
    append_text(*api, popup, status_text(), kMenuType | kMenuState | kMenuData, kMenuGrey, 0, nullptr, kStatusMark);
    // With the API missing the two actions could not work, so the popup keeps only its status
    // line.
    if (!extension_state().api_missing_note.get()) {
      MenuItemInfo separator = item_info();
      separator.mask = kMenuType;
      separator.type = kMenuSeparator;
      append(*api, popup, separator);
      append_text(*api, popup, "Show in library", kMenuType | kMenuId | kMenuState, 0,
                  static_cast<unsigned>(show_in_library_command), nullptr, 0);
      append_text(*api, popup, "Find similar sounds", kMenuType | kMenuId | kMenuState, 0,
                  static_cast<unsigned>(find_similar_command), nullptr, 0);
    }
    // The popup is attached after it has been filled; if it could not be created, the function has
    // already returned and the menu gains no empty entry.
    append_text(*api, menu, "Orvane", kMenuSubmenu | kMenuType, 0, 0, popup, 0);
  } catch (...) {
    log_line("menu: panic を止めた: " + panic_message(std::current_exception()));
  }
}

}  // namespace orvane::reaper
