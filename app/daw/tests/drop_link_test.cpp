// A drag re-targeted into the real extension in the fake host: the hello that
// finds REAPER, the arm with the drag's items, the copies handed to the drop,
// and the disarm that removes them when the drag ends elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "daw/drop_link.h"
#include "reaper_ext_testing/hosted.h"

namespace orvane::daw {
namespace {

namespace ex = domain::export_files;
namespace fs = std::filesystem;
using reaper_testing::Hosted;

// Stands in for the library: a file id becomes a path by formula, with no lookup and no check that
// the file exists. The sounds' own folder is the one it forbids as a copy destination, which is
// why the fixture puts "copies" beside "library" and not inside it.
class FolderSounds : public SoundSource {
 public:
  explicit FolderSounds(std::string folder) : folder_(std::move(folder)) {}
  Result<std::vector<ResolvedSound>, DawCommandError> resolve(const std::vector<SendItem>& items) override {
    std::vector<ResolvedSound> out;
    // File id 1 gives {"id:1", "<folder>/s1.wav"}. The library id in the item is ignored, and the
    // results keep the order of the items.
    for (const auto& i : items) out.push_back({"id:" + std::to_string(i.file_id), path_of(i.file_id)});
    return out;
  }
  Result<std::vector<std::string>, DawCommandError> forbidden_dirs() override {
    return std::vector<std::string>{folder_};
  }
  std::string path_of(std::uint32_t id) const { return folder_ + "/s" + std::to_string(id) + ".wav"; }

 private:
  std::string folder_;
};

// The file ids run from 0 to n-1 and must match the files the fixture writes. It writes only
// s0.wav and s1.wav, so an n above 2 would name sounds that do not exist.
json::Json drag_items(int n) {
  json::Json items = json::Json::array();
  for (int i = 0; i < n; ++i) {
    json::Json item = json::Json::object();
    item["libraryId"] = 1;
    item["fileId"] = i;
    items.push_back(item);
  }
  return items;
}

// Joins a hosted extension, a library of two sounds and a link that points at the host's socket.
// The link's callbacks capture the fixture, so the link must not be used once the fixture is gone.
class DropLink : public ::testing::Test {
 protected:
  DropLink() {
    for (int i = 0; i < 2; ++i) hosted.dir.write_sound("library/s" + std::to_string(i) + ".wav", 0.5);
    link = make_ext_drop_link(deps());
  }
  DropLinkDeps deps() {
    DropLinkDeps d;
    // Reads the member at each call, so a test can change `prefs` after the link has been built.
    // Tests do that only between pumped calls, when no other thread is reading it.
    d.prefs = [this]() -> std::optional<json::Json> { return prefs; };
    d.sounds = [this]() -> std::unique_ptr<SoundSource> { return std::make_unique<FolderSounds>(library()); };
    d.endpoint = hosted.socket();
    d.launcher = "/opt/orvane/orvane-cli";
    return d;
  }
  std::string library() const { return hosted.dir.path() + "/library"; }
  std::string copies() const { return hosted.dir.path() + "/copies"; }
  // Runs `f` on another thread while the host's main thread turns.
  template <typename F>
  auto pumped(F f) {
    // std::launch::async is needed here: a deferred task would never report ready to wait_for, and
    // it would run on this thread, which has to keep turning the host.
    auto result = std::async(std::launch::async, std::move(f));
    hosted.host->pump_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
  }
  // The fake host lives inside the test process, so the window under the pointer carries the
  // test's own pid, the same one the hello reports.
  static ex::PointerWindow over_tracks() {
    return {static_cast<std::uint32_t>(::getpid()), false, {"REAPERTCPDisplay", "REAPERmain"}};
  }

  Hosted hosted;
  // The initializer reads `hosted.dir`, so `hosted` must stay declared above this member.
  std::optional<json::Json> prefs = [this] {
    json::Json p = json::Json::object();
    json::Json send = json::Json::object();
    send["copyDir"] = hosted.dir.path() + "/copies";
    p["sendOptions"] = send;
    return p;
  }();
  std::shared_ptr<ex::DawDropLink> link;
};

TEST_F(DropLink, TheHelloFindsTheHostedExtension) {
  auto host = pumped([&] { return link->find_host(); });
  ASSERT_TRUE(host);
  EXPECT_EQ(host->sock, hosted.socket());
  EXPECT_EQ(host->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(host->window_classes, reaper_track_window_classes());
}

// Three ways to have no host: the settings say "none", there are no settings, or no one listens on
// the socket. The last needs no pumping, because the hosted extension is not involved.
TEST_F(DropLink, NoHostWhenTheTargetIsNoneOrNothingAnswers) {
  prefs = json::Json::object();
  prefs->operator[]("sendTarget") = "none";
  EXPECT_FALSE(pumped([&] { return link->find_host(); }));
  prefs = std::nullopt;  // no database
  EXPECT_FALSE(pumped([&] { return link->find_host(); }));
  DropLinkDeps d = deps();
  d.endpoint = hosted.dir.path() + "/nobody.sock";
  EXPECT_FALSE(make_ext_drop_link(d)->find_host());
}

// The call is made on the test's thread with nobody turning the host, so the refusal has to come
// from the client's own side. Only the start of the message is compared; what follows it is the
// detail of the conversion error.
TEST_F(DropLink, AnItemThatIsNotTextIsRefusedBeforeAnythingIsSent) {
  json::Json item = json::Json::object();
  item["path"] = std::string("/library/s\xff.wav");  // a file name that is not UTF-8
  json::Json request = json::Json::object();
  request["v"] = 1;
  request["op"] = "drop_arm";
  request["arm"] = "ov-00000000000000000000000000000000";
  request["items"] = json::Json::array({item});
  const ex::DropHost host{hosted.socket(), reaper_track_window_classes(), static_cast<std::uint32_t>(::getpid())};
  auto reply = link->call(host, request);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().rfind("拡張の応答を読めません: items を JSON にできません: ", 0), 0u) << reply.error();
}

// The order matters: the hello has to be answered, the drag has to leave the program and the
// release has to be recorded over the tracks before choose_files hands out copies. The next test
// asks without a release and gets plain paths.
TEST_F(DropLink, ADropOnTheTracksGetsThePreparedCopies) {
  auto watch = ex::DawDropWatch::start(link, true, drag_items(2));
  ASSERT_TRUE(pumped([&] { return watch->await_hello_for_tests(std::chrono::seconds(30)); }));
  watch->note_left_app();
  watch->record_release(over_tracks());
  auto choice = pumped([&] { return watch->choose_files(over_tracks()); });
  ASSERT_EQ(choice.kind, ex::DawDropWatch::Choice::Kind::Copies);
  EXPECT_EQ(choice.copies, (std::vector<std::string>{copies() + "/s0.wav", copies() + "/s1.wav"}));
  for (const auto& c : choice.copies) EXPECT_TRUE(fs::exists(c)) << c;
  auto finish = watch->finish(true);
  ASSERT_TRUE(finish.arm);
  EXPECT_EQ(*finish.arm, watch->arm_id_for_tests());
  EXPECT_EQ(finish.copies, choice.copies);
  EXPECT_FALSE(watch->disarm_sent_for_tests());  // the send that re-places the drop consumes the arm
}

// The release is recorded only after the copies exist, so finish has something to take back: it
// returns no arm and sends a disarm.
TEST_F(DropLink, ADragThatEndsElsewhereRemovesItsCopies) {
  auto watch = ex::DawDropWatch::start(link, true, drag_items(2));
  ASSERT_TRUE(pumped([&] { return watch->await_hello_for_tests(std::chrono::seconds(30)); }));
  watch->note_left_app();
  // Passing over REAPER starts the copies; the button goes up elsewhere.
  ex::PointerWindow elsewhere{std::nullopt, false, {}};
  auto passing = pumped([&] { return watch->choose_files(over_tracks()); });
  EXPECT_EQ(passing.kind, ex::DawDropWatch::Choice::Kind::Paths);
  hosted.host->pump_until([&] { return fs::exists(copies() + "/s1.wav"); });
  // Copies written: wait for the extension to have stored them.
  hosted.host->pump_until([&] {
    // The files being on disk is not enough, so the extension itself is asked about this arm until
    // it answers done. The reply is searched as text, which relies on JSON written without spaces.
    auto r = reaper_testing::raw_exchange(hosted.socket(),
                                          "{\"v\":1,\"op\":\"drop_copies\",\"arm\":\"" + watch->arm_id_for_tests() + "\"}\n");
    return r.find("\"done\":true") != std::string::npos;
  });
  watch->record_release(elsewhere);
  auto finish = watch->finish(true);
  EXPECT_FALSE(finish.arm);
  EXPECT_TRUE(watch->disarm_sent_for_tests());
  // finish only sends the disarm; the copies go while the host turns, so the test pumps before it
  // looks. The library's own sound must survive the removal.
  hosted.host->pump_until([&] { return !fs::exists(copies() + "/s0.wav") && !fs::exists(copies() + "/s1.wav"); });
  EXPECT_FALSE(fs::exists(copies() + "/s0.wav"));
  EXPECT_FALSE(fs::exists(copies() + "/s1.wav"));
  EXPECT_TRUE(fs::exists(library() + "/s0.wav"));
}

}  // namespace
}  // namespace orvane::daw
