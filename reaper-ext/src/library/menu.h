#pragma once
// The "Orvane" submenu in the host's Extensions menu: a grey status line,
// then the two actions (when the host's functions are all there). The status
// line is renewed each time the menu opens. Main thread only.
#include <nlohmann/json.hpp>
#include <string>

namespace orvane::reaper {

// Binds the host's menu functions by name (absent: no submenu).
void bind_menu_functions(void* (*get_func)(const char*));

// The registered "hookcustommenu": `flag` 0 builds, 1 renews the status.
void on_extensions_menu(const char* menu_id, void* menu, int flag, int show_in_library_command,
                        int find_similar_command);

// "Orvane: requires a newer REAPER", "Orvane: not connected (…)",
// "Orvane: connected" (a request within 90 s) or "Orvane: not connected".
std::string status_text();

// The Extensions menu as last built; null before.
void* extensions_menu();

// A menu's items as {"text", "id"} ("-" for a separator), with "sub" for a
// submenu down to level 2; an array (null without the host's functions).
nlohmann::json menu_tree(void* menu, int level);

}  // namespace orvane::reaper
