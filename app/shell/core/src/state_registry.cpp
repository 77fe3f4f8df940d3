// Type names for registry messages.
#include "shell/state_registry.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace orvane::shell {

std::string type_name_of(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // When demangling fails, the raw type.name() is used; the string copies the text before the
  // malloc'd buffer is freed.
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

void state_missing(const std::type_info& type) {
  std::string line = "state() called before manage() for " + type_name_of(type) + "\n";
  // stderr is unbuffered by default, so the message gets out although abort runs no destructors or
  // exit handlers.
  std::fputs(line.c_str(), stderr);
  std::abort();
}

}  // namespace orvane::shell
