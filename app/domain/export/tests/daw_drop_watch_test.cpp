// DAW drop re-targeting against a fake extension: arming once the pointer
// leaves, copies handed to a drop on the DAW, refusals that never fall back
// to the dragged paths, and exactly one disarm for a drag that ends elsewhere.
#include "domain_export/daw_drop_watch.h"

#include <gtest/gtest.h>

#include "test_support/log_capture.h"
#include "test_support/program.h"

#include <mutex>
#include <thread>

namespace orvane::domain::export_files {
namespace {

using namespace std::chrono_literals;
using json::Json;

// Answers each request by its op and keeps the ops in order of arrival. The lock guards that list,
// so tests read it through sent() and count(). The switches are read without a lock in
// find_host(), so set them before DawDropWatch::start.
class FakeExtension final : public DawDropLink {
 public:
  // The process number and window classes given here are what kTracks, kDawElsewhere and kOther
  // are measured against.
  std::optional<DropHost> find_host() override {
    if (!answers_hello) return std::nullopt;
    return DropHost{"orvane-reaper-test", {"REAPERTrackListWindow", "REAPERTCPDisplay"}, 4242};
  }
  // Missing or empty items are an error. The request built here carries neither op nor arm, both
  // of which call() reads from what it is sent.
  Result<Json, std::string> arm_request(const Json& items) override {
    if (!items.is_array() || items.empty()) return unexpected(std::string("no items"));
    return Json{{"items", items}, {"options", Json::object()}};
  }
  Result<Json, std::string> call(const DropHost&, const Json& r) override {
    std::lock_guard lock(mutex);
    const std::string op = r["op"];
    // Noted before any answer is chosen, so calls that fail are counted too.
    ops.push_back(op);
    if (op == "drop_arm") {
      // A refused arm wins over arm_answer when both are set.
      if (!confirm_arm) return unexpected(std::string("extension failure"));
      if (arm_answer) return *arm_answer;
      // Echoing the number asked for is what confirms an arm. A reply with another number, or with
      // none, counts as a failure.
      return Json{{"arm", r["arm"]}};
    }
    if (op == "drop_copies") {
      if (copies_fail) return unexpected(std::string("cannot connect"));
      // The first poll is told to wait even when the copies exist, so the watch has to ask at
      // least twice. With copies unset it is told so for ever, which leads to the timeout.
      if (++polls < 2 || !copies) return Json{{"done", false}};
      return Json{{"done", true}, {"copies", *copies}};
    }
    // Other ops, drop_disarm among them, get an empty object as their success.
    return Json::object();
  }
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex);
    return ops;
  }
  int count(const std::string& op) {
    auto s = sent();
    return static_cast<int>(std::count(s.begin(), s.end(), op));
  }

  bool answers_hello = true;
  bool confirm_arm = true;
  bool copies_fail = false;
  std::optional<Json> arm_answer;  // in place of a reply naming the arm asked for
  std::optional<Json> copies = Json::array({"/proj/a-copy.wav"});
  std::mutex mutex;
  std::vector<std::string> ops;
  int polls = 0;
};

// The first two share the host's process 4242, but only kTracks has a window class from the host's
// list. kOther belongs to another process.
const PointerWindow kTracks{4242u, false, {"WDL", "REAPERTrackListWindow"}};
const PointerWindow kDawElsewhere{4242u, false, {"REAPERMain"}};
const PointerWindow kOther{77u, false, {"Nautilus"}};

DawWatchTimes quick() {
  DawWatchTimes t;
  t.poll = 1ms;
  t.copies_wait = 2000ms;  // a bound only: these copies come at once
  return t;
}

using orvane::testing::eventually;

TEST(DawDropWatch, WithoutDawSendNothingStartsAndPathsGo) {
  // With DAW sending switched off, a pointer leaving and a release over the tracks still send
  // nothing, even though the extension would answer.
  auto ext = std::make_shared<FakeExtension>();
  auto w = DawDropWatch::start(ext, false, Json::array({1}));
  w->note_left_app();
  EXPECT_EQ(w->choose_files(kTracks).kind, DawDropWatch::Choice::Kind::Paths);
  EXPECT_FALSE(w->finish(true).arm);
  EXPECT_TRUE(ext->sent().empty());
  // The prefix "ov-" and 32 more characters. The number exists even when no arm is ever asked for.
  EXPECT_EQ(w->arm_id_for_tests().size(), 35u);
  EXPECT_EQ(w->arm_id_for_tests().rfind("ov-", 0), 0u);
}

TEST(DawDropWatch, ADropOnTheTracksGetsTheCopiesAndReportsTheArm) {
  auto ext = std::make_shared<FakeExtension>();
  auto w = DawDropWatch::start(ext, true, Json::array({Json{{"libraryId", 1}, {"fileId", 2}}}), quick());
  ASSERT_TRUE(w->await_hello_for_tests(5s));
  EXPECT_EQ(ext->count("drop_arm"), 0);  // not before the pointer leaves us
  // Passing over the DAW before the release: the dragged paths, but arming begins.
  EXPECT_EQ(w->choose_files(kTracks).kind, DawDropWatch::Choice::Kind::Paths);
  // Arming runs in the background, so the test waits for the confirmation before the release.
  ASSERT_TRUE(eventually([&] { return w->arm_state_for_tests() == ArmState::Armed; }));
  // This call is what turns the answer from Paths to Copies. The same choose_files call on the
  // same window gave the dragged paths before it.
  w->record_release(kTracks);
  auto choice = w->choose_files(kTracks);
  ASSERT_EQ(choice.kind, DawDropWatch::Choice::Kind::Copies);
  EXPECT_EQ(choice.copies, std::vector<std::string>{"/proj/a-copy.wav"});
  auto end = w->finish(true);
  EXPECT_EQ(end.arm, w->arm_id_for_tests());
  EXPECT_EQ(end.copies, std::vector<std::string>{"/proj/a-copy.wav"});
  EXPECT_FALSE(end.refusal);
  // The drop used the arm, so there is nothing to take back.
  EXPECT_FALSE(w->disarm_sent_for_tests());
}

TEST(DawDropWatch, ADropOnTheDawOutsideItsTracksReportsNoArm) {
  auto ext = std::make_shared<FakeExtension>();
  auto w = DawDropWatch::start(ext, true, Json::array({1}), quick());
  ASSERT_TRUE(w->await_hello_for_tests(5s));
  w->note_left_app();
  w->record_release(kDawElsewhere);
  // Being in the DAW's process is enough to get copies, while the arm is reported only for a
  // window class from the host's list.
  EXPECT_EQ(w->choose_files(kDawElsewhere).kind, DawDropWatch::Choice::Kind::Copies);
  EXPECT_FALSE(w->finish(true).arm);
  EXPECT_FALSE(w->disarm_sent_for_tests());
}

TEST(DawDropWatch, RefusalsNeverFallBackToThePaths) {
  struct Case {
    const char* what;
    bool confirm, fail;
    std::optional<Json> copies;
    DropRefusal refusal;
  };
  // Two routes lead to ArmFailed: the arm itself is refused, or it is confirmed and the request
  // for copies then fails. A null among the copies is a failed copy, and unset copies are never
  // done.
  const Case cases[] = {
      {"the arm is refused", false, false, Json::array({"/c"}), DropRefusal::ArmFailed},
      {"the copies cannot be asked for", true, true, Json::array({"/c"}), DropRefusal::ArmFailed},
      {"a copy is missing", true, false, Json::array({nullptr}), DropRefusal::CopyFailed},
      {"the copies never come", true, false, std::nullopt, DropRefusal::Timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ext = std::make_shared<FakeExtension>();
    ext->confirm_arm = c.confirm;
    ext->copies_fail = c.fail;
    ext->copies = c.copies;
    DawWatchTimes times = quick();
    // Only this case runs the whole wait, so it alone is given a short one.
    if (!c.copies) times.copies_wait = 50ms;
    auto w = DawDropWatch::start(ext, true, Json::array({1}), times);
    ASSERT_TRUE(w->await_hello_for_tests(5s));
    w->note_left_app();
    // The release does not wait for the arm to be confirmed, so choose_files has to cope with an
    // answer still on its way.
    w->record_release(kTracks);
    EXPECT_EQ(w->choose_files(kTracks).kind, DawDropWatch::Choice::Kind::Refused);
    // A target may ask for the files more than once. A refusal has to hold, or the second request
    // would hand out the dragged paths.
    EXPECT_EQ(w->choose_files(kTracks).kind, DawDropWatch::Choice::Kind::Refused);
    auto end = w->finish(true);
    EXPECT_EQ(end.refusal, c.refusal);  // the first one
    EXPECT_FALSE(end.arm);
  }
}

TEST(DawDropWatch, ADragEndingElsewhereDisarmsOnce) {
  auto ext = std::make_shared<FakeExtension>();
  auto w = DawDropWatch::start(ext, true, std::nullopt, quick());  // a clip drag: no items
  ASSERT_TRUE(w->await_hello_for_tests(5s));
  w->note_left_app();
  // The arm must be in place first, otherwise there would be nothing to disarm at the end.
  ASSERT_TRUE(eventually([&] { return w->arm_state_for_tests() == ArmState::Armed; }));
  w->record_release(kOther);
  EXPECT_EQ(w->choose_files(kOther).kind, DawDropWatch::Choice::Kind::Paths);
  EXPECT_FALSE(w->finish(true).arm);
  // The disarm need not have gone out when finish returns, so it is waited for.
  ASSERT_TRUE(eventually([&] { return ext->count("drop_disarm") == 1; }));
  // Ending the drag a second time must not send another disarm.
  w->finish(false);
  EXPECT_EQ(ext->count("drop_disarm"), 1);
  EXPECT_EQ(ext->count("drop_copies"), 0);  // no items: no copies asked for
}

TEST(DawDropWatch, NoHostMeansPlainDrops) {
  auto ext = std::make_shared<FakeExtension>();
  ext->answers_hello = false;
  auto w = DawDropWatch::start(ext, true, Json::array({1}), quick());
  // True although no host answered: the wait is for the search to end, not for a host to be found.
  ASSERT_TRUE(w->await_hello_for_tests(5s));
  w->note_left_app();
  w->record_release(kTracks);
  EXPECT_EQ(w->choose_files(kTracks).kind, DawDropWatch::Choice::Kind::Paths);
  EXPECT_FALSE(w->finish(true).arm);
  // find_host leaves no entry in the list, so empty means that no request was made.
  EXPECT_TRUE(ext->sent().empty());
}


// Why the arm failed goes to the log as the error, the reply itself never.
TEST(DawDropWatch, AFailedArmLogsWhyItFailed) {
  struct Case {
    const char* what;
    bool confirm;
    std::optional<Json> answer;
    std::string error;  // "{}" stands for the arm asked for
  };
  // The second answer carries an extra field, which lets the test see whether the reply leaks into
  // the log. A reply without a number is shown as "-".
  const Case cases[] = {
      {"the extension fails", false, std::nullopt, "extension failure"},
      {"another arm's number", true, Json{{"arm", "ov-other"}, {"extra", "x"}},
       "drop_arm の応答の番号が違います (頼んだ: {}, 応答: ov-other)"},
      {"no number", true, Json::object(), "drop_arm の応答の番号が違います (頼んだ: {}, 応答: -)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must exist before the watch starts, or the warning could be missed.
    orvane::testing::LogCapture log;
    auto ext = std::make_shared<FakeExtension>();
    ext->confirm_arm = c.confirm;
    ext->arm_answer = c.answer;
    auto w = DawDropWatch::start(ext, true, Json::array({1}), quick());
    ASSERT_TRUE(w->await_hello_for_tests(5s));
    w->note_left_app();
    // The log is read as soon as this state shows, so the warning has to be written before the
    // state turns to Failed.
    ASSERT_TRUE(eventually([&] { return w->arm_state_for_tests() == ArmState::Failed; }));
    std::string error = c.error;
    // The number is made by start(), so the expected text can only be completed here.
    if (auto at = error.find("{}"); at != std::string::npos) error.replace(at, 2, w->arm_id_for_tests());
    // The closing newline is part of the match, so nothing may follow the error on that line.
    EXPECT_EQ(log.count("WARN orvane::daw: DAW 連携: D&D の控え (コピーの開始) を頼めません error=" + error + "\n"), 1u)
        << log.text();
    EXPECT_EQ(log.count("extra"), 0u) << "the reply is not written out";
    w->finish(false);
  }
}

}  // namespace
}  // namespace orvane::domain::export_files
