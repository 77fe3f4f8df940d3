/*
 * Pins the two questions the command gate answers: whether a window, known by its label, may call
 * a command, and whether an address belongs to the program's own origin. Both are plain functions
 * of their arguments, so the cases need no window.
 */
#include "shell/command_gate.h"

#include <gtest/gtest.h>

namespace orvane::shell {
namespace {

TEST(CommandGate, EachWindowCallsOnlyWhatItNeeds) {
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  // The main window may call even a name that no command has, while help and unknown labels are
  // refused. Labels are case-sensitive: "Main" is not "main".
  const Case cases[] = {
      {"main", "search_files", true},
      {"main", "close_splashscreen", true},
      {"main", "anything_at_all", true},
      {"splashscreen", "get_splash_phase", true},
      {"splashscreen", "show_splashscreen", true},
      {"splashscreen", "cancel_startup_matching", true},
      {"splashscreen", "log_message", true},
      {"splashscreen", "search_files", false},
      {"splashscreen", "close_splashscreen", false},
      {"splashscreen", "delete_library", false},
      {"help", "log_message", false},
      {"help", "get_splash_theme", false},
      {"a-window-made-later", "search_files", false},
      {"Main", "search_files", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    EXPECT_EQ(command_allowed(c.window, c.command), c.allowed);
  }
}

TEST(CommandGate, OnlyTheProgramsOwnOriginCounts) {
  // The host must be exactly "app", with or without a path; a bare prefix test would also accept
  // "application" and "app.example.com".
  EXPECT_TRUE(is_app_origin("orvane://app/index.html"));
  EXPECT_TRUE(is_app_origin("orvane://app"));
  EXPECT_FALSE(is_app_origin("orvane://application/index.html"));
  EXPECT_FALSE(is_app_origin("orvane://app.example.com/index.html"));
  EXPECT_FALSE(is_app_origin("orvane://localhost/index.html"));
  EXPECT_FALSE(is_app_origin("https://example.com/orvane://app/"));
  EXPECT_FALSE(is_app_origin(""));
}

}  // namespace
}  // namespace orvane::shell
