// The drag commands over a window host of the test, which plays the window
// thread: it asks for the files as a drop target would and ends the drag.
#include <gtest/gtest.h>

#include "test_support/program.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>
#include <future>
#include <mutex>

#include "clip_fixtures.h"
#include "commands_export/register.h"
#include "fixture.h"
#include "shell/shell.h"
#include "test_support/temp_dir.h"

namespace orvane::commands::export_commands {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
namespace ex = domain::export_files;
using namespace std::chrono_literals;

// Begins drags into a slot the test takes them from; records the scripts.
class DragHost final : public shell::WindowHost {
 public:
  // Must be false for the drags to begin; a headless host gets the no-window refusal checked in
  // the last test.
  bool headless() const override { return false; }
  Result<void, std::string> emit(std::optional<std::string_view>, std::string_view,
                                 const json::Json&) override {
    return {};
  }
  bool window_exists(std::string_view) override { return true; }
  std::optional<bool> window_visible(std::string_view) override { return true; }
  Result<void, std::string> show(std::string_view) override { return {}; }
  Result<void, std::string> unminimize(std::string_view) override { return {}; }
  Result<void, std::string> focus(std::string_view) override { return {}; }
  Result<void, std::string> close(std::string_view) override { return {}; }
  Result<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }
  Result<std::string, std::string> current_url(std::string_view) override { return std::string(); }
  void exit(int, bool) override {}
  // Keeps the scripts in the order they were run, which the tests compare. The lock lets the
  // commands record from another thread while the test reads.
  Result<void, std::string> run_script(std::string_view, std::string_view script) override {
    std::lock_guard lock(mutex);
    scripts.emplace_back(script);
    return {};
  }
  // Hands the drag to the test and returns at once, so nothing happens in it until the test calls
  // serve, tick or ended. A refusal returns before the promise is touched, so take_drag() has
  // nothing to take in that case.
  Result<void, std::string> begin_drag(std::string_view, shell::DragOut drag) override {
    if (refuse) return unexpected(std::string("ドラッグを始められません (ボタンが押されていません)"));
    begun.set_value(std::move(drag));
    return {};
  }

  // Waits for the command to reach begin_drag. A promise gives out its future only once, so this
  // works once for each value of `begun`.
  shell::DragOut take_drag() {
    auto f = begun.get_future();
    EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
    return f.get();
  }
  // Returns a copy made under the lock, so the caller can compare it while further scripts are
  // being recorded.
  std::vector<std::string> all_scripts() {
    std::lock_guard lock(mutex);
    return scripts;
  }

  bool refuse = false;
  // Can be set only once; a test that starts a second drag has to put a fresh promise here first.
  std::promise<shell::DragOut> begun;
  std::mutex mutex;
  std::vector<std::string> scripts;
};

// Sleeps nothing, so kept clips are deleted as soon as the test looks.
class NoWaits final : public ex::CleanupWaits {
 public:
  bool sleep_for(std::chrono::milliseconds) override { return true; }
  bool stopped() const override { return false; }
  void stop() override {}
};

// An extension that arms at once and has its copies ready.
class ReadyExtension final : public ex::DawDropLink {
 public:
  // The 4242 and the window class here are what a test puts into `under` to place the pointer over
  // this host.
  std::optional<ex::DropHost> find_host() override {
    return ex::DropHost{"orvane-reaper-test", {"REAPERTrackListWindow"}, 4242};
  }
  Result<json::Json, std::string> arm_request(const json::Json& items) override {
    return json::Json{{"items", items}};
  }
  // Answers by the request's `op`: "drop_arm" echoes the arm it was sent, "drop_copies" gives one
  // finished copy or an error, and any other op gets an empty object. Arming succeeds even with
  // `refuse_copies` set, so the refusal comes only at the later step.
  Result<json::Json, std::string> call(const ex::DropHost&, const json::Json& r) override {
    if (r["op"] == "drop_arm") {
      armed = true;
      return json::Json{{"arm", r["arm"]}};
    }
    if (r["op"] == "drop_copies") {
      if (refuse_copies) return unexpected(std::string("cannot connect"));
      return json::Json{{"done", true}, {"copies", {"/proj/media/a-copy.wav"}}};
    }
    return json::Json::object();
  }
  // The pointer was over the DAW after its hello: a release now counts as on it.
  bool await_arm() {
    return orvane::testing::eventually([&] { return armed.load(); });
  }
  std::atomic<bool> refuse_copies{false};
  std::atomic<bool> armed{false};
};

// A failed command is `ok` false with its text in `value`. A clip drag can also report trouble
// with `ok` true, through the `error` and `notReady` members of `value`.
struct Outcome {
  bool ok = false;
  json::Json value;
};

class DragCommands : public ::testing::Test {
 protected:
  DragCommands() {
    register_drag_commands(dispatcher);
    fs::create_directories(tmp / "appdata");
    registry->manage(std::make_shared<infra::database::Db>(dbt::open_test_db(tmp / "data")));
    registry->manage(std::make_shared<ClipFolderPlaces>(
        ClipFolderPlaces{std::nullopt, tmp / "docs", std::vector<fs::path>{tmp / "appdata"}}));
    // With NoWaits in place, the delay before a clean-up passes immediately and the tests need not
    // wait it out.
    registry->manage(std::make_shared<DragCleanup>(DragCleanup{std::make_shared<NoWaits>(), {}}));
    // Both lambdas read the fixture's fields at the time of each lookup, so a test can move the
    // pointer by assigning `under` after construction.
    registry->manage(std::make_shared<PointerLookup>(
        PointerLookup{[this] { return under; }, [this] { return buttons_down; }}));
  }
  // By default the pointer is over a window that does not match ReadyExtension's host, so only
  // tests that change this are over the DAW.
  ex::PointerWindow under{77u, false, {"Files"}};
  bool buttons_down = false;
  // The drain runs in the destructor body, while the fields read by the pointer lambdas are still
  // alive.
  ~DragCommands() override { dispatcher.drain(); }

  // Returns the future instead of waiting, because the test itself has to take the drag and end it
  // before it collects the reply.
  std::future<Outcome> call(const std::string& name, const json::Json& args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = name;
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    return answer;
  }
  // Collects a reply and uses up its future, so call it once for each command.
  static Outcome answer(std::future<Outcome>& f) {
    if (f.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return {};
    }
    return f.get();
  }
  // Writes the source file as well as building the arguments. Its name, "door slam", reappears at
  // the start of the clip's file name. Passing equal frames asks for an empty range.
  json::Json clip_request(std::uint64_t start = 10, std::uint64_t end = 500) {
    const fs::path src = ex::testing::write_wav(tmp / "door slam.wav", ex::testing::WavSpec{});
    return {{"req", {{"path", src.string()}, {"startFrame", start}, {"endFrame", end}, {"speed", 1.0}}}};
  }
  fs::path clip_folder() const { return tmp / "docs" / "Orvane" / "Clips"; }
  std::size_t clips_on_disk() const {
    // The folder may not have been created yet, and a directory_iterator on a missing path throws.
    if (!fs::exists(clip_folder())) return 0;
    // Counts every entry whatever its name, so an unfinished file left in the folder would count
    // as well.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(clip_folder()), fs::directory_iterator()));
  }
  // Waits for the detached clean-up thread to have deleted every clip.
  bool clips_gone() const {
    return orvane::testing::eventually([&] { return clips_on_disk() == 0; });
  }

  orvane::testing::TempDir tmp;
  std::shared_ptr<DragHost> host = std::make_shared<DragHost>();
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, host};
  Dispatcher dispatcher{2};
};

TEST_F(DragCommands, FilesGoToOthersButNotToOurOwnWindow) {
  auto reply = call("start_files_drag", {{"paths", {"/s/a.wav", "/s/b c.wav"}}, {"dawSend", false}});
  shell::DragOut drag = host->take_drag();
  // The argument to serve says whether the asking window is our own: false gets the paths as
  // given, with order and spaces intact, and true on the next line gets nothing.
  EXPECT_EQ(drag.serve(false), (std::vector<std::string>{"/s/a.wav", "/s/b c.wav"}));
  EXPECT_TRUE(drag.serve(true).empty());
  drag.tick(100, 100);
  drag.tick(102, 101);  // 3 pixels: not reported again
  // The distance is taken from the last reported point, not the last tick. From (102,101) this is
  // only 2 pixels, less than the 3 skipped before, but from (100,100) it is 4 across and 1 down,
  // so it is reported.
  drag.tick(104, 101);
  // The `true` marks a drop on our own window, which adds the DropSelf script with these
  // coordinates before the closing DragEnd.
  drag.ended({shell::DragOutEnd::Result::Dropped, true, 104, 101});
  auto out = answer(reply);
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value.dump(), R"({"dawDrop":null,"dawRefused":null})");
  EXPECT_EQ(host->all_scripts(),
            (std::vector<std::string>{
                "window.__orvaneDragOver&&window.__orvaneDragOver(100,100)",
                "window.__orvaneDragOver&&window.__orvaneDragOver(104,101)",
                "window.__orvaneDragDropSelf&&window.__orvaneDragDropSelf(104,101)",
                "window.__orvaneDragEnd&&window.__orvaneDragEnd()"}));
}

TEST_F(DragCommands, ACancelledFilesDragOnlyEnds) {
  auto reply = call("start_files_drag", {{"paths", {"/s/a.wav"}}, {"dawSend", true}, {"dawItems", json::Json::array()}});
  // No tick and no drop came first, so the end script is the only one expected, and the reply
  // still counts as a success.
  host->take_drag().ended({shell::DragOutEnd::Result::Cancelled, false, 0, 0});
  ASSERT_TRUE(answer(reply).ok);
  EXPECT_EQ(host->all_scripts(),
            std::vector<std::string>{"window.__orvaneDragEnd&&window.__orvaneDragEnd()"});
}

TEST_F(DragCommands, ARefusedBeginIsTheReply) {
  // Set before either command is sent, so both of them meet the refusal in begin_drag. The files
  // drag turns it into a failed reply, while the clip drag succeeds with `notReady` set.
  host->refuse = true;
  auto files = call("start_files_drag", {{"paths", {"/s/a.wav"}}});
  auto out = answer(files);
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.value.get<std::string>().find("ボタン"), std::string::npos);

  // A clip drag whose button is already up: not ready, and its clip goes.
  auto clip = call("start_clip_drag", clip_request());
  auto c = answer(clip);
  ASSERT_TRUE(c.ok) << c.value;
  EXPECT_EQ(c.value["notReady"], true);
  EXPECT_EQ(c.value["dragged"], false);
  EXPECT_TRUE(clips_gone());
}

TEST_F(DragCommands, AClipIsServedOnceWrittenAndKeptForItsTaker) {
  auto reply = call("start_clip_drag", clip_request());
  shell::DragOut drag = host->take_drag();
  const auto served = drag.serve(false);  // waits for the clip
  // An assertion that stops the test, since the lines below index served[0].
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(fs::path(served[0]).parent_path(), clip_folder());
  EXPECT_TRUE(fs::exists(served[0]));
  EXPECT_NE(served[0].find("door slam ["), std::string::npos);
  drag.tick(5, 5);
  // Dropped with `false` means another window took the clip, the case in which the file must stay
  // on disk.
  drag.ended({shell::DragOutEnd::Result::Dropped, false, 5, 5});
  auto out = answer(reply);
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value.dump(), R"({"error":null,"notReady":false,"dragged":true,"dawDrop":null})");
  const auto scripts = host->all_scripts();
  ASSERT_FALSE(scripts.empty());
  // Only the first and last scripts are pinned, so the number of progress reports between them is
  // left open.
  EXPECT_EQ(scripts.front(), "window.__orvaneClipDragProgress&&window.__orvaneClipDragProgress(1)");
  EXPECT_EQ(scripts.back(), "window.__orvaneClipDragEnd&&window.__orvaneClipDragEnd()");
  // The taker may use it where it lies: it stays.
  EXPECT_EQ(clips_on_disk(), 1u);
  EXPECT_TRUE(fs::exists(served[0]));
}

TEST_F(DragCommands, OurOwnWindowGetsNoClipAndTheClipGoesAtOnce) {
  auto reply = call("start_clip_drag", clip_request());
  shell::DragOut drag = host->take_drag();
  EXPECT_TRUE(drag.serve(true).empty());
  // Nobody outside received the file, so it is deleted although the drag ended as Dropped and
  // `dragged` is true.
  drag.ended({shell::DragOutEnd::Result::Dropped, true, 1, 1});
  auto out = answer(reply);
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value["dragged"], true);
  EXPECT_TRUE(clips_gone());
}

TEST_F(DragCommands, AFailedClipReachesNobodyAndSaysWhy) {
  // Start and end are both 900, so there are no frames to write. The drag begins all the same, and
  // the failure shows up as an empty serve and as `error` inside a successful reply.
  auto reply = call("start_clip_drag", clip_request(900, 900));  // an empty range
  shell::DragOut drag = host->take_drag();
  EXPECT_TRUE(drag.serve(false).empty());
  drag.ended({shell::DragOutEnd::Result::NotTaken, false, 0, 0});
  auto out = answer(reply);
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value["error"], "選択範囲が空です");
}

TEST_F(DragCommands, ADropOnTheLinkedDawGetsItsCopiesOrIsRefused) {
  auto ext = std::make_shared<ReadyExtension>();
  registry->manage(std::make_shared<DawDropLinkState>(DawDropLinkState{ext}));
  // Matches the host reported by ReadyExtension, which is what makes the ticks below count as
  // being over the DAW.
  under = {4242u, false, {"REAPERTrackListWindow"}};
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "copies");
    ext->refuse_copies = refuse;
    // Cleared for each pass; otherwise await_arm() would return at once on the flag left by the
    // first pass.
    ext->armed = false;
    // The first pass has used up the old promise, and setting or taking from it again would throw.
    host->begun = {};
    auto reply = call("start_files_drag", {{"paths", {"/s/a.wav"}},
                                           {"dawSend", true},
                                           {"dawItems", json::Json::array({{{"libraryId", 1}, {"fileId", 2}}})}});
    shell::DragOut drag = host->take_drag();
    drag.tick(300, 300);  // over the DAW: arming begins
    // The release must come after the arm is confirmed, so the test waits here before it serves
    // and ends the drag.
    EXPECT_TRUE(ext->await_arm());
    const auto served = drag.serve(false);
    drag.ended({shell::DragOutEnd::Result::Dropped, false, 300, 300});
    auto out = answer(reply);
    ASSERT_TRUE(out.ok) << out.value;
    if (refuse) {
      EXPECT_TRUE(served.empty());  // never the dragged file instead
      EXPECT_EQ(out.value["dawDrop"], nullptr);
      // The arm itself was accepted and only the copies failed, yet the page is given the same
      // "armFailed" reason.
      EXPECT_EQ(out.value["dawRefused"], "armFailed");
    } else {
      EXPECT_EQ(served, std::vector<std::string>{"/proj/media/a-copy.wav"});
      // The copy is served by its full path, /proj/media/a-copy.wav, but reported to the page by
      // file name alone.
      EXPECT_EQ(out.value["dawDrop"]["files"], json::Json({"a-copy.wav"}));
      // Only the "ov-" prefix of the arm is checked; the rest is left open.
      EXPECT_EQ(out.value["dawDrop"]["arm"].get<std::string>().rfind("ov-", 0), 0u);
      EXPECT_EQ(out.value["dawRefused"], nullptr);
    }
  }
}

TEST_F(DragCommands, AClipDroppedOnTheDawIsHandedOverThenDiscarded) {
  auto ext = std::make_shared<ReadyExtension>();
  registry->manage(std::make_shared<DawDropLinkState>(DawDropLinkState{ext}));
  under = {4242u, false, {"REAPERTrackListWindow"}};
  json::Json args = clip_request();
  // For a clip the flag sits inside `req`, unlike start_files_drag, which takes it at the top
  // level.
  args["req"]["dawSend"] = true;
  auto reply = call("start_clip_drag", args);
  shell::DragOut drag = host->take_drag();
  // The arm is confirmed while the pointer is over the DAW.
  drag.tick(300, 300);
  EXPECT_TRUE(ext->await_arm());
  const auto served = drag.serve(false);
  drag.ended({shell::DragOutEnd::Result::Dropped, false, 300, 300});
  ASSERT_EQ(served.size(), 1u);
  auto out = answer(reply);
  ASSERT_TRUE(out.ok) << out.value;
  ASSERT_TRUE(out.value["dawDrop"].is_object()) << out.value;
  // The DAW is served the clip itself and not a copy, so the path in the reply is the one to pass
  // to discard_dropped_clip.
  EXPECT_EQ(out.value["dawDrop"]["clipPath"], served[0]);
  EXPECT_EQ(out.value["dawDrop"]["files"], json::Json({fs::path(served[0]).filename().string()}));
  EXPECT_TRUE(fs::exists(served[0]));  // kept for the DAW's re-placement

  auto discard = call("discard_dropped_clip", {{"path", served[0]}});
  ASSERT_TRUE(answer(discard).ok);
  EXPECT_TRUE(clips_gone());
  // A handed-over clip can be discarded once; the same path is refused the second time.
  auto again = call("discard_dropped_clip", {{"path", served[0]}});
  EXPECT_FALSE(answer(again).ok);
}

TEST_F(DragCommands, DiscardRefusesAClipNeverHandedToADaw) {
  // A real file that no drag ever produced: existing on disk is not enough for the command to
  // delete it.
  std::ofstream(tmp / "x.wav") << "x";
  auto reply = call("discard_dropped_clip", {{"path", (tmp / "x.wav").string()}});
  auto out = answer(reply);
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.value.get<std::string>().find("控えていません"), std::string::npos);
  EXPECT_TRUE(fs::exists(tmp / "x.wav"));
}

// A plain TEST, because the DragCommands fixture is built around a host that reports a window. The
// registry stays empty, so the refusal needs neither a database nor the folder places.
TEST(DragCommandsHeadless, RefuseWithTheNoWindowText) {
  Dispatcher dispatcher{1};
  register_drag_commands(dispatcher);
  auto registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, shell::make_headless_host_for_tests()};
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto answer = promise->get_future();
  shell::CommandCall c;
  c.name = "start_files_drag";
  c.args = {{"paths", {"/a.wav"}}};
  c.window_label = "main";
  c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
  ASSERT_TRUE(dispatcher.invoke(app, std::move(c)));
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  auto out = answer.get();
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, std::string(shell::kNoWindowError));
  // There is no fixture destructor here to drain the dispatcher, so the test does it itself.
  dispatcher.drain();
}

}  // namespace
}  // namespace orvane::commands::export_commands
