// Process entry of the program `orvane`.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/logging.h"

namespace {

constexpr std::string_view kLog = "orvane::logging";

// $LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share; then "orvane".
std::filesystem::path data_root() {
  for (const char* var : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
    if (const char* v = std::getenv(var); v && *v) return std::filesystem::path(v) / "orvane";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "orvane";
}

}  // namespace

int main() {
  auto root = data_root();
  orvane::logging::setup_logging(root);
  orvane::logging::info(kLog, "Orvane started; data folder {}", root.string());
  std::printf("Orvane %s: data folder %s\n", ORVANE_VERSION, root.c_str());
  return 0;
}
