#pragma once
// The clipboard's file list in the window: GTK's "text/uri-list" target.
#include <memory>

#include "domain_search/clipboard_files.h"

namespace orvane::commands::search {

// A reader over the default display's clipboard. Reads happen on the GTK main
// thread (handed over and awaited when called from another thread). Without a
// display it refuses with "クリップボードを開けません: {}". Set-up registers it
// as the ClipboardFileReader state when the program has windows.
std::shared_ptr<domain::search::ClipboardFileReader> make_gtk_clipboard_reader();

}  // namespace orvane::commands::search
