// The one rule for a folder an environment variable names: only a full path
// counts, for the private runtime folder the program and the REAPER extension
// share as for the rest.
#include <gtest/gtest.h>

#include "base/environment_folder.h"
#include "base/private_runtime_folder.h"

namespace orvane {
namespace {

TEST(EnvironmentFolder, OnlyAFullPathNamesAFolderAndTheRuntimeFolderFollowsIt) {
  struct Case {
    const char* value;
    bool names;
    std::string runtime;  // private_runtime_folder for uid 1000
  };
  const Case cases[] = {
      {nullptr, false, "/tmp/orvane-1000"},
      {"", false, "/tmp/orvane-1000"},
      {"run", false, "/tmp/orvane-1000"},
      {"./run/user/1000", false, "/tmp/orvane-1000"},
      {"~/run", false, "/tmp/orvane-1000"},
      {"/run/user/1000", true, "/run/user/1000/orvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(names_a_folder(c.value), c.names);
    EXPECT_EQ(private_runtime_folder(c.value, 1000), c.runtime);
  }
}

}  // namespace
}  // namespace orvane
