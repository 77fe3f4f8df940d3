#pragma once
// The front-end commands of the program: 235 names, each with its mode (run at
// once on the window thread, or as a task on the worker pool), the argument
// keys its body reads in order, and the subsystem that owns its body.
#include <span>
#include <string_view>
#include <vector>

namespace orvane::commands {

enum class Mode { Immediate, Task };

struct CommandSpec {
  std::string_view name;
  int owner;  // subsystem number
  Mode mode;
  std::vector<std::string_view> keys;
};

// Sorted by name (byte order).
std::span<const CommandSpec> command_table();

// Exact, case-sensitive match of the whole name; null when unknown.
const CommandSpec* find_command(std::string_view name);

}  // namespace orvane::commands
