#pragma once
// The extension loaded in the fake host with a scripted launcher that stands
// in for the program's command line: it notes each call's words, answers the
// probe with PROBE_EXIT (after waiting for the file PROBE_GATE when that is
// set), and the other calls with the line SHOW_REPLY and SHOW_EXIT. A render
// handed over with "--delete-source" is copied to received() and, on
// success, removed with its folder as the program does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reaper_ext_testing/hosted.h"

namespace orvane::reaper_testing {

inline std::string write_script(const TempDir& dir, const std::string& name, const std::string& body,
                                int mode = 0755) {
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
  return path;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ActionsHost : public testing::Test {
 protected:
  ActionsHost() {
    calls = hosted.dir.path() + "/calls";
    launcher = write_script(hosted.dir, "orvane-cli",
                            "if [ \"$1\" = probe ]; then\n"
                            "  echo \"$*\" >> '" + calls + "'\n"
                            "  while [ -n \"$PROBE_GATE\" ] && [ ! -e \"$PROBE_GATE\" ]; do sleep 0.01; done\n"
                            "  exit ${PROBE_EXIT:-0}\n"
                            "fi\n"
                            "if [ \"$4\" = --delete-source ]; then\n"
                            "  cat \"$3\" > '" + received() + "'\n"
                            "  if [ \"${SHOW_EXIT:-0}\" = 0 ]; then rm -f \"$3\"; rmdir \"$(dirname \"$3\")\"; fi\n"
                            "fi\n"
                            "echo \"$*\" >> '" + calls + "'\n"
                            "echo \"${SHOW_REPLY:-null}\"\nexit ${SHOW_EXIT:-0}\n");
    for (const char* name : {"PROBE_EXIT", "PROBE_GATE", "SHOW_EXIT", "SHOW_REPLY"}) ::unsetenv(name);
  }
  void hello() {
    const nlohmann::json r = hosted.request_json({{"v", 1}, {"op", "hello"}, {"orvane_cli", launcher}});
    ASSERT_EQ(r["ok"], true) << r;
  }
  FakeItem* select_sound(const std::string& name, double seconds = 2) {
    FakeItem* item = hosted.host->add_item(hosted.dir.write_sound(name, seconds));
    item->selected = true;
    return item;
  }
  bool run(const char* action) { return hosted.host->run_command(hosted.host->command_of(action)); }
  // Turns the main thread until the launcher has been called `n` times.
  std::vector<std::string> calls_after(size_t n) {
    std::vector<std::string> lines;
    hosted.host->pump_until([&] {
      std::stringstream in(read_text(calls));
      lines.clear();
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      return lines.size() >= n;
    });
    return lines;
  }
  std::vector<std::string> messages_after(size_t n) {
    hosted.host->pump_until([&] { return hosted.host->messages().size() >= n; });
    return hosted.host->messages();
  }
  std::string received() const { return hosted.dir.path() + "/received"; }

  Hosted hosted;
  std::string calls;
  std::string launcher;
};

}  // namespace orvane::reaper_testing
