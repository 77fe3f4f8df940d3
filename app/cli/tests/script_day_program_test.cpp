// A script's day against a running headless program: collection folders as
// ranges, the library listing a `for id in $(…)` loop reads, references typed
// with the wrong letter case, selection: without a window, a rating out of
// its choices, a change whose answer cannot be written and a page of a
// search piped into a change.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
using Json = nlohmann::json;

// The headless program of the profile, answering queries.
class RunningProgram {
 public:
  explicit RunningProgram(const testing::TwoLibraryProfile& p) : p_(p), app_(ORVANE_PROGRAM, {}, p.env) {
    ready_ = orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }) &&
             orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; });
  }
  ~RunningProgram() {
    app_.signal(SIGTERM);
    EXPECT_EQ(app_.wait().code, 0);
  }
  bool ready() const { return ready_; }

 private:
  const testing::TwoLibraryProfile& p_;
  orvane::testing::Program app_;
  bool ready_ = false;
};

struct ShellCase {
  std::string line;  // run by /bin/sh with $ORVANE set
  int code;
  std::string out;   // exactly; after "~" only contained
  std::string err;   // contained
};

void check_lines(const testing::TwoLibraryProfile& p, const std::vector<ShellCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = p.shell(c.line);
    EXPECT_EQ(got.code, c.code) << got.out << got.err;
    if (c.out.rfind('~', 0) == 0) {
      EXPECT_NE(got.out.find(c.out.substr(1)), std::string::npos) << got.out;
    } else {
      EXPECT_EQ(got.out, c.out) << got.err;
    }
    EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
  }
}

// A collection folder as a range holds every collection in it and below it,
// smart ones with what their rules match now, on every verb that takes it,
// as get collections counts it.
TEST(ScriptDay, ACollectionFolderHoldsItsSmartCollections) {
  testing::TwoLibraryProfile p;
  RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string foley = p.roots[testing::kFoley].string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create", "folder", "--name", "Delivery", "--top", "collections"},
        {"create", "folder", "--name", "Sub", "--parent", "colfolder:Delivery"},
        {"create", "collection", "--name", "Ep03", "--parent", "colfolder:Delivery", foley + "/Rain/rain_01.wav",
         foley + "/Doors/door.wav"},
        {"create", "collection", "--name", "Ep04", "--parent", "colfolder:Delivery/Sub", foley + "/Rain/rain, \"heavy\".wav"},
        {"create", "collection", "--name", "Forest", "--parent", "colfolder:Delivery", "--smart", R"({"q":"forest"})"}}) {
    auto made = p.orvane(args);
    ASSERT_EQ(made.code, 0) << ::testing::PrintToString(args) << made.out << made.err;
  }
  auto listed = p.orvane({"get", "collections", "--format", "ndjson"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find(R"("files":4)"), std::string::npos) << "the folder counts four: " << listed.out;

  check_lines(p, {
      {"\"$ORVANE\" search sounds --in colfolder:Delivery --format ids | wc -l", 0, "4\n", ""},
      {"\"$ORVANE\" search sounds --in colfolder:Delivery/Sub --format ids | wc -l", 0, "1\n", ""},
      {"\"$ORVANE\" search sounds --not colfolder:Delivery --format ids | wc -l", 0, "0\n", ""},
      {"\"$ORVANE\" search sounds --select '{\"in\":\"colfolder:Delivery\"}' --format ids | wc -l", 0, "4\n", ""},
      {"\"$ORVANE\" get stats --in colfolder:Delivery | grep -o '\"files\":[0-9]*' | head -1", 0, "\"files\":4\n", ""},
      {"\"$ORVANE\" update sounds --in colfolder:Delivery --rating 3 --dry-run | grep -o '\"matched\":[0-9]*'", 0,
       "\"matched\":4\n", ""},
      {"\"$ORVANE\" update sounds --not colfolder:Delivery --rating 3 --dry-run | grep -o '\"matched\":[0-9]*'", 0,
       "\"matched\":0\n", ""},
  });
}

}  // namespace
}  // namespace orvane::cli
