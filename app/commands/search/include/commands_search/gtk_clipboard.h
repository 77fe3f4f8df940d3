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

// A writer over the same clipboard, on the GTK main thread in the same way. The
// program owns the clipboard until another one takes it, and serves the list
// as "text/uri-list", "x-special/gnome-copied-files" and "text/plain".
std::shared_ptr<domain::search::ClipboardFileWriter> make_gtk_clipboard_writer();

}  // namespace orvane::commands::search
