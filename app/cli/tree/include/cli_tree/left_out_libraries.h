#pragma once
// A change's words for the libraries it could not change: one whose write
// failed and one its selection could not read are answered alike, by what
// kept them (a full disk, another program's hold, a damage).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cmd_error.h"
#include "domain_search/unread_libraries.h"

namespace orvane::cli::tree {

// The code and message of a library a change could not change, from the
// failure's detail (a database error's text): writeFailed, busy, damaged, or
// internal "could not write to this library's database".
std::pair<std::string, std::string> library_failure_words(std::string_view detail);

// A library the change's selection covers but could not read, as an entry of
// its failed_libraries {code, library, message}.
SortedJson left_out_library_entry(const domain::search::UnreadLibrary& library);
// Each of them so, as a failed_libraries array.
SortedJson left_out_library_entries(const std::vector<domain::search::UnreadLibrary>& libraries);

// The partial error (exit 5) of a change made everywhere but in `libraries`.
CmdError libraries_left_out_error(const std::vector<domain::search::UnreadLibrary>& libraries, bool dry_run);

// The refusal of a change none of whose libraries could be changed, by what
// kept them when they share it (a full disk, another program's hold, a
// damage), each named in its details; `failed` are failed_libraries entries.
CmdError nothing_changed_error(SortedJson failed);
// The same where the change's whole set lay in `libraries`, which it could not read.
CmdError nothing_reached_error(const std::vector<domain::search::UnreadLibrary>& libraries);

// Each library once, in the order first met.
void add_left_out(std::vector<domain::search::UnreadLibrary>& into,
                  const std::vector<domain::search::UnreadLibrary>& libraries);

}  // namespace orvane::cli::tree
