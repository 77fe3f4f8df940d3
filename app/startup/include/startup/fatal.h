#pragma once
// The fatal start-up errors of the databases and the data folders: a line on
// standard error, the error box (headless: standard error only), exit code 1.
// None returns.
#include <cstdint>
#include <string>
#include <string_view>

#include "startup/startup_texts.h"

namespace orvane::startup {

[[noreturn]] void fail_schema_too_new(std::string_view label, std::int64_t found,
                                      std::int64_t supported);
// Every other failure, a damaged file included (the text then names the file
// and what is wrong with it; the file is left as it is).
[[noreturn]] void fail_database_open(std::string_view error_text);
// A damaged file, told by its path and what is wrong with it (in the box's
// language; the line on standard error is English, as every such line).
[[noreturn]] void fail_damaged_database(std::string_view file, const NativeText& reason);

// The data folder's disk is full (`full`) or cannot be read or written: the
// databases are as they were, and nothing calls them damaged.
[[noreturn]] void fail_data_disk(std::string_view folder, std::string_view error_text, bool full);
// The same disk kept the change cut off at the last exit from being finished
// (undo.db's crash recovery): the box says so; the next start finishes it.
[[noreturn]] void fail_data_disk_unfinished_change(std::string_view folder, std::string_view error_text, bool full);

// A data folder the program cannot write to (a read-only mount or mode): every
// scan and save would fail, so the start stops.
[[noreturn]] void fail_data_folder_read_only(std::string_view folder, std::string_view reason);

// The box for a portable web view folder that cannot be made (the entry shows
// it after the platform's line; read-only media or a folder nested too deep).
std::string webview_data_dir_box(std::string_view folder);

// The texts, for tests.
std::string schema_too_new_line(std::string_view label, std::int64_t found, std::int64_t supported);
std::string schema_too_new_box(std::string_view label, std::int64_t found, std::int64_t supported);
std::string data_disk_line(std::string_view folder, std::string_view error_text, bool full);
std::string unfinished_change_line(std::string_view folder, std::string_view error_text, bool full);
std::string database_open_line(std::string_view error_text);
std::string database_open_box(std::string_view error_text);
std::string damaged_database_line(std::string_view file, const NativeText& reason);
std::string damaged_database_box(std::string_view locale, std::string_view file, const NativeText& reason);
std::string data_disk_line(std::string_view folder, std::string_view error_text, bool full);

}  // namespace orvane::startup
