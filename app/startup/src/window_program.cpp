// Hands a window start from the `orvane` entry to the window program.
#include "startup/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::startup {

std::filesystem::path window_program_beside(const std::filesystem::path& entry) {
  return entry.parent_path() / kWindowProgramName;
}

// Returns only on failure, with the reason: a successful execv replaces the process and does not
// come back.
std::string exec_window_program(const std::optional<std::filesystem::path>& entry,
                                const std::vector<std::string>& args) {
  if (!entry) return "the location of orvane itself is unknown";
  std::string program = window_program_beside(*entry).string();
  std::vector<char*> argv;
  // Two more than the arguments: the program path in front and the null that execv needs at the
  // end. The pointers refer to strings in program and args, which must stay unchanged until the
  // call.
  argv.reserve(args.size() + 2);
  argv.push_back(program.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return program + ": " + std::strerror(errno);
}

}  // namespace orvane::startup
