// orvane-cli: runs `orvane` (installed beside it) as a command-line client for
// shells, in relay mode, so that it never opens the window and tells the
// client whether standard input is a terminal.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "orvane-cli: cannot find its own location: %s\n", std::strerror(errno));
    return 5;
  }
  self[n] = '\0';
  std::string program(self);
  program = program.substr(0, program.rfind('/') + 1) + "orvane";
  ::setenv("ORVANE_CLI_RELAY", "1", 1);
  ::setenv("ORVANE_CLI_STDIN_TTY", ::isatty(0) == 1 ? "1" : "0", 1);
  std::vector<char*> args{program.data()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::fprintf(stderr, "orvane-cli: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  return 5;
}
