// The portable edition's mirror of its endpoint in the standard edition's
// folder: written where nobody lives, never over a live foreign endpoint,
// yielded to while the standard edition runs, and taken back after it ends.
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/strict_json.h"
#include "mcp/control.h"
#include "mcp/endpoint_copies.h"
#include "platform/local_socket.h"
#include "test_support/temp_dir.h"

namespace orvane::mcp {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Polls every 10 ms for up to 20 s. The condition is tried before the clock is looked at, so it
// runs at least once, and a fast result costs no extra waiting.
template <typename F>
bool eventually(F&& done) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class PortableMirror : public ::testing::Test {
 protected:
  // Setting a portable root is what makes an instance portable here; the standard edition in these
  // tests gets only a data folder, which is the same folder the portable one mirrors into.
  std::shared_ptr<McpDeps> portable_deps() {
    auto deps = std::make_shared<McpDeps>();
    deps->data_folder = portable_data_.path();
    deps->portable_root = root_.path();
    deps->standard_folder = standard_.path();
    // Short, so that pausing and coming back happen well within the time eventually() allows.
    deps->yield_check_interval = 50ms;
    return deps;
  }
  // Empty both when no endpoint file is there and when it cannot be read as one.
  std::optional<EndpointFile> at_standard() { return read_mirror_endpoint(standard_.path()); }
  // A session on `e`: the initialize answer, or none when closed unanswered.
  static std::optional<std::string> initialize(const EndpointFile& e) {
    auto c = platform::connect_socket(e.pipe);
    // A socket nobody listens on and a connection closed without an answer give the same result,
    // as both mean the client is not served.
    if (!c) return std::nullopt;
    (void)c->write_all(e.token + "\n" + R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})" + "\n");
    // The result of the write is ignored because the other side may close early; a missing answer
    // line shows that just as well. The deadline keeps a silent peer from hanging the test.
    auto r = c->read_line_until(1 << 20, std::chrono::steady_clock::now() + 20s);
    if (r.status != platform::LineStatus::Line) return std::nullopt;
    return r.text;
  }

  // The fixture outlives the controls made inside each test, so these folders still exist while
  // the controls shut down.
  TempDir root_, portable_data_, standard_, sockets_;
};

TEST_F(PortableMirror, WrittenWhereNobodyLivesAndRemovedAtStop) {
  McpControl portable(portable_deps(), sockets_.path());
  ASSERT_TRUE(portable.start());
  auto mirror = at_standard();
  ASSERT_TRUE(mirror);
  // The mirror points at the socket that already serves the portable installation. Origin and
  // portable root record whose copy it is, which later decides who may remove it.
  EXPECT_EQ(mirror->pipe, portable.live_endpoint_for_tests()->pipe);
  EXPECT_EQ(mirror->origin, "portable");
  EXPECT_EQ(mirror->portable_root, root_.path().string());
  EXPECT_TRUE(verify_owner_only(standard_ / "mcp-endpoint.json"));
  EXPECT_FALSE(portable.paused());
  // Mirroring the same endpoint again finds this installation's own record in place, so nothing is
  // written.
  EXPECT_EQ(mirror_endpoint_to_standard(*portable.live_endpoint_for_tests(), standard_.path(), root_.path()).kind,
            MirrorKind::Unchanged);
  portable.stop();
  EXPECT_FALSE(fs::exists(standard_ / "mcp-endpoint.json"));
}

// The bridge copy that AI clients start cannot know where the portable
// installation is: a copy of the endpoint stands beside it while it exists.
TEST_F(PortableMirror, TheBridgeHomeCopyFollowsTheBridge) {
  TempDir home;
  auto deps = portable_deps();
  deps->bridge_home = home.path();
  McpControl portable(deps, sockets_.path());
  ASSERT_TRUE(portable.start());
  EXPECT_FALSE(fs::exists(home / "mcp-endpoint.json")) << "no bridge there yet";

  std::ofstream(home / "orvane-mcp") << "bridge";
  ASSERT_TRUE(portable.start()) << "already serving: the copy is issued again, nothing else";
  auto copy = read_mirror_endpoint(home.path());
  ASSERT_TRUE(copy);
  // The copy must carry the same pipe and token as the running instance, or a client that uses it
  // could not sign in.
  EXPECT_EQ(copy->pipe, portable.live_endpoint_for_tests()->pipe);
  EXPECT_EQ(copy->token, portable.live_endpoint_for_tests()->token);
  EXPECT_EQ(copy->origin, "portable");
  EXPECT_EQ(copy->portable_root, root_.path().string());
  EXPECT_TRUE(verify_owner_only(home / "mcp-endpoint.json"));
  EXPECT_TRUE(initialize(*copy)) << "the copy reaches the running program";

  portable.stop();
  EXPECT_FALSE(fs::exists(home / "mcp-endpoint.json"));
  EXPECT_TRUE(fs::exists(home / "orvane-mcp")) << "the bridge itself is the setup's to remove";
}

TEST_F(PortableMirror, NoBridgeHomeCopyBesideAFolderOrALinkAndAFailedOneStopsTheStart) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  // Only a regular file counts as the bridge. The link is refused although it leads to one, and in
  // both cases the start still succeeds, just without a copy.
  const Case cases[] = {
      {"a folder in the bridge's place", [](const fs::path& home) { fs::create_directory(home / "orvane-mcp"); }},
      {"a link in the bridge's place",
       [](const fs::path& home) {
         std::ofstream(home / "real") << "bridge";
         fs::create_symlink(home / "real", home / "orvane-mcp");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    c.make(home.path());
    auto deps = portable_deps();
    deps->bridge_home = home.path();
    McpControl portable(deps, sockets_.path());
    ASSERT_TRUE(portable.start());
    EXPECT_FALSE(fs::exists(home / "mcp-endpoint.json"));
    portable.stop();
  }

  TempDir home;
  std::ofstream(home / "orvane-mcp") << "bridge";
  // A file cannot be renamed over a folder, and the entry inside keeps the folder from being
  // removed as an empty one.
  fs::create_directories(home / "mcp-endpoint.json" / "in the way");  // the copy cannot replace it
  auto deps = portable_deps();
  deps->bridge_home = home.path();
  McpControl portable(deps, sockets_.path());
  auto started = portable.start();
  // A bridge is present this time, so failing to write its copy fails the whole start, and the
  // endpoint and mirror must be gone afterwards.
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("AI 連携の接続情報を書き込めませんでした: ")) << started.error();
  EXPECT_FALSE(portable.running());
  EXPECT_FALSE(fs::exists(portable_data_ / "mcp-endpoint.json")) << "a failed start leaves no endpoint behind";
  EXPECT_FALSE(at_standard());
}

TEST_F(PortableMirror, AForeignEndpointIsReplacedOnlyWhenDead) {
  EndpointFile record{"/nowhere/mcp-1.sock", std::string(64, 'a'), {}, {}};
  // Dead: the socket is gone, so it is replaced.
  ASSERT_TRUE(write_endpoint_file(standard_.path(), kEndpointTempName, {"/nowhere/dead.sock", "t", "standard", {}}));
  // Nothing listens on the recorded socket, so the record may be replaced even though its origin
  // is the standard edition.
  EXPECT_EQ(mirror_endpoint_to_standard(record, standard_.path(), root_.path()).kind, MirrorKind::Written);
  EXPECT_EQ(at_standard()->pipe, record.pipe);
  // Another portable installation's copy is foreign too, and is left when
  // removing this installation's own.
  ASSERT_TRUE(write_endpoint_file(standard_.path(), kEndpointTempName,
                                  {"/nowhere/other.sock", "t", "portable", (root_ / "other").string()}));
  // Ownership is decided by the portable root and not by the origin alone: both records say
  // "portable", but this one names a different root.
  remove_own_mirror(standard_.path(), root_.path());
  EXPECT_EQ(at_standard()->pipe, "/nowhere/other.sock");
  // No standard folder or no portable root: nothing to do.
  EXPECT_EQ(mirror_endpoint_to_standard(record, std::nullopt, root_.path()).kind, MirrorKind::NotApplicable);
  // Each of the two folders is left out in turn, since either one missing is enough to make
  // mirroring not applicable.
  EXPECT_EQ(mirror_endpoint_to_standard(record, standard_.path(), std::nullopt).kind, MirrorKind::NotApplicable);
}

TEST_F(PortableMirror, YieldsToTheStandardEditionAndComesBackAfterIt) {
  auto standard_deps = std::make_shared<McpDeps>();
  standard_deps->data_folder = standard_.path();
  McpControl portable(portable_deps(), sockets_.path());
  ASSERT_TRUE(portable.start());
  // Copied now, because the same pipe and token are tried again during the pause and after it.
  auto own = *portable.live_endpoint_for_tests();
  ASSERT_TRUE(initialize(own));

  // The standard edition starts and takes its place: the portable instance
  // drops what it serves and refuses new clients.
  auto c = platform::connect_socket(own.pipe);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->write_all(own.token + "\n" + R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})" + "\n"));
  // Waiting for the answer proves that this session is being served before the standard edition
  // starts. Without it, the failed read below could also mean that the session never began.
  ASSERT_EQ(c->read_line_until(1 << 20, std::chrono::steady_clock::now() + 20s).status, platform::LineStatus::Line);
  McpControl standard(standard_deps, sockets_.path());
  // This start writes the standard edition's own endpoint over the mirror, which is how the
  // portable instance can notice it.
  ASSERT_TRUE(standard.start());
  // The portable instance looks at the folder at intervals, so the pause comes a little later and
  // has to be waited for.
  ASSERT_TRUE(eventually([&] { return portable.paused(); }));
  // The open session must end without another line: a pause drops existing clients as well as
  // refusing new ones.
  EXPECT_NE(c->read_line_until(1 << 20, std::chrono::steady_clock::now() + 20s).status, platform::LineStatus::Line);
  EXPECT_FALSE(initialize(own));
  EXPECT_EQ(at_standard()->pipe, standard.live_endpoint_for_tests()->pipe) << "a live endpoint is never overwritten";

  // The standard edition ends: the mirror comes back and clients are served.
  standard.stop();
  ASSERT_TRUE(eventually([&] { return !portable.paused(); }));
  // Waited for separately from the end of the pause, so the test does not depend on which of the
  // two becomes visible first.
  ASSERT_TRUE(eventually([&] { return at_standard() && at_standard()->pipe == own.pipe; }));
  // The old pipe and token work again, so a pause does not issue a new endpoint.
  EXPECT_TRUE(initialize(own));
  portable.stop();
}

TEST_F(PortableMirror, AStartBesideARunningStandardEditionBeginsPaused) {
  auto standard_deps = std::make_shared<McpDeps>();
  standard_deps->data_folder = standard_.path();
  McpControl standard(standard_deps, sockets_.path());
  ASSERT_TRUE(standard.start());
  McpControl portable(portable_deps(), sockets_.path());
  // Finding a live standard edition is no error: the start succeeds and the instance waits.
  ASSERT_TRUE(portable.start());
  // Checked at once, without polling, because the pause must already be in force when start()
  // returns.
  EXPECT_TRUE(portable.paused());
  EXPECT_EQ(at_standard()->pipe, standard.live_endpoint_for_tests()->pipe);
  portable.stop();
  EXPECT_EQ(at_standard()->pipe, standard.live_endpoint_for_tests()->pipe) << "another instance's endpoint is left alone";
  standard.stop();
}

}  // namespace
}  // namespace orvane::mcp
