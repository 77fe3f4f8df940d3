#pragma once
// The front-end commands of the program: 235 names, each with its mode (run at
// once on the window thread, or as a task on the worker pool), the argument
// keys its body reads in order, the subsystem that owns its body, and what it
// writes of the program's databases.
#include <span>
#include <string_view>
#include <vector>

namespace orvane::commands {

enum class Mode { Immediate, Task };

// What a command writes of core.db and the libraries' catalogues, which
// another program (a backup tool, an sqlite3 shell) may hold.
enum class Writes {
  Nothing,
  // Writes them and does nothing outside them before its first write: it runs
  // in attempts, so a file found held is waited for with every lock let go
  // and the command runs again from its start.
  Databases,
  // Writes them after work a second run would not do the same way (a queued
  // scan taken off, files copied or installed, a long search of folders): it
  // runs once and waits for a held file where it meets it.
  AfterOtherWork,
};

struct CommandSpec {
  std::string_view name;
  int owner;  // subsystem number
  Mode mode;
  std::vector<std::string_view> keys;
  Writes writes = Writes::Nothing;
};

// Sorted by name (byte order).
std::span<const CommandSpec> command_table();

// Exact, case-sensitive match of the whole name; null when unknown.
const CommandSpec* find_command(std::string_view name);

}  // namespace orvane::commands
