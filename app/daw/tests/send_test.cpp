// Sending from the program to the real extension in the fake host, end to
// end, and the send's own refusals and payload rules.
#include <gtest/gtest.h>

#include "test_support/log_capture.h"

#include <filesystem>
#include <future>
#include <unistd.h>

#include "daw/send.h"
#include "reaper_ext_testing/hosted.h"

namespace orvane::daw {
namespace {

using reaper_testing::Hosted;

// Sounds are files in the test's folder, named by their file id.
class FolderSounds : public SoundSource {
 public:
  // Without a second argument no folder is forbidden, so a copy folder is not refused on that
  // ground.
  FolderSounds(std::string folder, std::vector<std::string> forbidden = {})
      : folder_(std::move(folder)), forbidden_(std::move(forbidden)) {}
  // Answers in request order and looks only at the file id: id 7 becomes "lib-uuid:7" and "s7.wav"
  // in the folder. It does not check that the file exists, which lets a test send a missing file
  // and see how that comes back.
  Result<std::vector<ResolvedSound>, DawCommandError> resolve(const std::vector<SendItem>& items) override {
    std::vector<ResolvedSound> out;
    for (const auto& i : items) {
      out.push_back({"lib-uuid:" + std::to_string(i.file_id), folder_ + "/s" + std::to_string(i.file_id) + ".wav"});
    }
    return out;
  }
  Result<std::vector<std::string>, DawCommandError> forbidden_dirs() override { return forbidden_; }
  Result<SoundRecordsRead, std::string> records(const std::vector<SendItem>&) override { return records_; }
  // What the command line's reading answers: records, or why there are none.
  Result<SoundRecordsRead, std::string> records_ = SoundRecordsRead{};

 private:
  std::string folder_;
  std::vector<std::string> forbidden_;
};

// Builds items of library 1 with file ids 0 to count - 1, none with a start or end. The other
// request members keep their defaults.
SendRequest request_of(int count) {
  SendRequest req;
  for (int i = 0; i < count; ++i) req.items.push_back({1, static_cast<std::uint32_t>(i), std::nullopt, std::nullopt});
  return req;
}

// Member order matters: sounds takes its folder from hosted.dir, so hosted must be constructed
// first. deps holds plain pointers to jobs and sounds and is declared after them.
class SendToDaw : public ::testing::Test {
 protected:
  SendToDaw() {
    hosted.host->config().project_media_dir = hosted.dir.path() + "/media";
    deps.jobs = &jobs;
    deps.sounds = &sounds;
    deps.endpoint = hosted.socket();
    deps.launcher = "/opt/orvane/orvane-cli";
  }
  // The send blocks until the extension answers, and the extension works only while the host is
  // pumped. So the send runs on another thread while this one plays the host's main loop. Calling
  // send_to_daw directly from a test would leave nobody to pump.
  Result<json::Json, DawCommandError> send(const SendRequest& req) {
    auto result = std::async(std::launch::async, [&] { return send_to_daw(deps, req); });
    // A zero wait only polls the future, so pumping goes on until the result is ready.
    hosted.host->pump_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
  }
  Hosted hosted;
  DawSendJobs jobs;
  FolderSounds sounds{hosted.dir.path() + "/library"};
  SendDeps deps;
};

TEST_F(SendToDaw, FiftySoundsArePlacedEndToEnd) {
  for (int i = 0; i < 50; ++i) hosted.dir.write_sound("library/s" + std::to_string(i) + ".wav", 1 + (i % 3));
  SendRequest req = request_of(50);
  req.job_id = "job-1";
  std::vector<json::Json> progress;
  // The vector needs no lock, because it is read only after send() has collected the future's
  // result.
  deps.progress = [&](const json::Json& r) { progress.push_back(r); };
  auto r = send(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["count"], 50);
  EXPECT_EQ((*r)["placed"], 50);
  EXPECT_TRUE((*r)["failed"].empty());
  EXPECT_EQ((*r)["ticket"].get<std::string>().size(), 34u);
  std::vector<std::string> keys;
  // Collects the keys in iteration order, so the comparison fixes their order as well as their
  // names.
  for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ticket", "count", "placed", "failed", "warnings", "stripNotices", "replaced"}));
  const auto items = hosted.host->all_items();
  ASSERT_EQ(items.size(), 50u);
  // The eighth item carries file id 7, so the order of the request was kept on the way through.
  EXPECT_EQ(items[7]->takes[0]->strings["P_EXT:orvane_id"], "lib-uuid:7");
  EXPECT_EQ(items[7]->takes[0]->strings["P_NAME"], "s7.wav");
  // All fifty items share one undo block, so one undo step takes back the whole send.
  EXPECT_EQ(hosted.host->undo_blocks().size(), 1u);
  ASSERT_EQ(progress.size(), 1u);
  // A send that does no silence detection reports a single event, for placing, and its ratio is
  // null.
  EXPECT_EQ(progress[0].dump(), R"({"jobId":"job-1","phase":"place","ratio":null})");
  EXPECT_FALSE(jobs.cancel("job-1"));  // the registration ended with the send
}

// Only s0.wav is written. The missing s1.wav does not fail the send: the result is a success that
// lists the item with its path and reason.
TEST_F(SendToDaw, ItemsTheExtensionCouldNotPlaceComeBackAsFailed) {
  hosted.dir.write_sound("library/s0.wav", 1);
  auto r = send(request_of(2));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["placed"], 1);
  ASSERT_EQ((*r)["failed"].size(), 1u);
  EXPECT_EQ((*r)["failed"][0]["reason"], "file not found");
  EXPECT_EQ((*r)["failed"][0]["path"], hosted.dir.path() + "/library/s1.wav");
}

TEST_F(SendToDaw, TheTargetIsRefusedUnlessItIsReaper) {
  struct Case {
    const char* name;
    std::optional<std::string> host;
    std::optional<std::string> stored;
    std::string message;
  };
  // The message shows the requested and the stored target, with "-" for an absent one. An empty
  // request is shown as empty, so the two can be told apart. A stored "none" wins even over an
  // explicit "reaper", and ids match by exact case.
  const std::vector<Case> cases = {
      {"stored none", std::nullopt, "none", "送る先の DAW がありません (指定: -, 保存: none)"},
      {"reaper but stored none", "reaper", "none", "送る先の DAW がありません (指定: reaper, 保存: none)"},
      {"live", "live", std::nullopt, "送る先の DAW がありません (指定: live, 保存: -)"},
      {"capitals", "REAPER", "reaper", "送る先の DAW がありません (指定: REAPER, 保存: reaper)"},
      {"empty", "", std::nullopt, "送る先の DAW がありません (指定: , 保存: -)"},
  };
  for (const auto& c : cases) {
    SendRequest req = request_of(1);
    req.host = c.host;
    // Starts from empty preferences each time; otherwise the sendTarget of an earlier case would
    // remain for cases that store none.
    deps.prefs = json::Json::object();
    if (c.stored) deps.prefs["sendTarget"] = *c.stored;
    auto r = send(req);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, DawErrorCode::NoSendTarget) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  // The last case stored no target, so what is refused here is the empty item list.
  EXPECT_EQ(send(SendRequest{}).error().code, DawErrorCode::NoItems);
}

TEST_F(SendToDaw, TheExtensionsRefusalsReachTheCommandError) {
  hosted.dir.write_sound("library/s0.wav", 1);
  const std::string library = hosted.dir.path() + "/lib";
  deps.prefs = json::Json::parse(R"({"sendOptions":{"copyDir":"/elsewhere"}})");
  // Forbids a folder other than the one the sounds come from, so only the copy destination can
  // cause a refusal.
  FolderSounds guarded(hosted.dir.path() + "/library", {library});
  deps.sounds = &guarded;
  // The copy folder check in the program comes first.
  deps.prefs["sendOptions"]["copyDir"] = library + "/copies";
  // Io marks the program's own check. The extension's refusal below has a different code, which
  // shows which side stopped the send.
  auto own = send(request_of(1));
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().code, DawErrorCode::Io);
  // A copy folder the program cannot see as a library's is refused by the
  // extension when it resolves into one (here through a link).
  std::filesystem::create_directories(library);
  // As text, "alias/copies" does not lie under the forbidden folder; it does so only once the link
  // is followed to "lib".
  std::filesystem::create_directory_symlink(library, hosted.dir.path() + "/alias");
  deps.prefs["sendOptions"]["copyDir"] = hosted.dir.path() + "/alias/copies";
  auto ext = send(request_of(1));
  ASSERT_FALSE(ext);
  EXPECT_EQ(ext.error().code, DawErrorCode::ExtForbiddenDestination);
  // The extension's own error name is kept in parentheses at the end of the message.
  EXPECT_NE(ext.error().message.find(" (forbidden_destination)"), std::string::npos) << ext.error().message;
}

TEST_F(SendToDaw, ACopyFolderThatIsALibraryRootIsRefusedBeforeAnythingIsSent) {
  hosted.dir.write_sound("library/s0.wav", 1);
  const std::string root = hosted.dir.path() + "/lib";
  std::filesystem::create_directories(root);
  struct Case {
    const char* name;
    std::string root_as_stored;
    std::string copy_dir;
    bool refused;
  };
  // Trailing slashes must not matter on either side, and the match must end at a path component:
  // "lib-copies" begins with the same letters as "lib" but is not inside it, so a plain prefix
  // test would wrongly refuse it.
  const std::vector<Case> cases = {
      {"the root itself", root, root, true},
      {"the root with a trailing slash", root, root + "/", true},
      {"the root with two trailing slashes", root, root + "//", true},
      {"the root stored with a trailing slash", root + "/", root, true},
      {"a folder below the root", root, root + "/copies", true},
      {"a sibling whose name starts with the root's", root, root + "-copies", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one round only; deps.sounds is pointed at the new object before each send.
    FolderSounds guarded(hosted.dir.path() + "/library", {c.root_as_stored});
    deps.sounds = &guarded;
    deps.prefs = json::Json::parse(R"({"sendOptions":{}})");
    deps.prefs["sendOptions"]["copyDir"] = c.copy_dir;
    // Compared with the count just before the send, so the check does not depend on what earlier
    // rounds placed.
    const int items_before = static_cast<int>(hosted.host->all_items().size());
    auto r = send(request_of(1));
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, DawErrorCode::Io);
      // The message quotes the folder as it was stored, trailing slash included.
      EXPECT_NE(r.error().message.find(c.root_as_stored), std::string::npos) << r.error().message;
      EXPECT_EQ(static_cast<int>(hosted.host->all_items().size()), items_before) << "nothing reached REAPER";
    } else {
      EXPECT_TRUE(r) << r.error().message;
    }
  }
  // ASSERT_FALSE leaves the test early, so this is reached only when the refused cases were really
  // refused.
  EXPECT_TRUE(std::filesystem::is_empty(root)) << "no copy was made inside the library";
}

TEST(SendPayload, TheSizeCapIsExact) {
  SendPayload p;
  p.ticket = "t-x";
  p.items.push_back({});
  // Measures the payload around an empty path. Each 'p' then adds exactly one byte, as it needs no
  // JSON escape, so kMaxPayloadBytes - base of them fill the payload to the cap exactly.
  const size_t base = payload_to_wire(p).dump().size();
  p.items[0].path = std::string(kMaxPayloadBytes - base, 'p');
  EXPECT_TRUE(check_payload_size(p));
  // One byte over the cap must be enough for a refusal.
  p.items[0].path.push_back('p');
  auto refused = check_payload_size(p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, DawErrorCode::TooLarge);
  // The limit is written out in the expected message, so changing the constant also means changing
  // this text.
  EXPECT_EQ(refused.error().message, "送り荷が大きすぎます (1 件、" + std::to_string(kMaxPayloadBytes + 1) +
                                         " バイト / 上限 16773120 バイト)");
}

// Shows how bad values are settled: rate 0 becomes 1.0, gapS 5000 and segmentsIntervalS 7200 are
// cut to 3600, "Vertical" with a capital falls back to horizontal, and the spaces around the copy
// folder go. The description keeps its spaces, and the number among the tags is dropped.
TEST(SendPayload, ItemsCarryEveryMemberAndOptionsTheirBounds) {
  FolderSounds sounds("/lib", {"/lib"});
  SendRequest req = request_of(1);
  req.items[0].start_s = 2.0;
  req.items[0].end_s = 2.0;  // not a valid range: sent without one
  req.rate = 0;
  const auto prefs = json::Json::parse(
      R"({"sendOptions":{"stack":"Vertical","gapS":5000,"copyDir":"  /copies  "},"stripSilence":{"layout":"close","segmentsIntervalS":7200}})");
  // Records are keyed by library id and file id, so {1, 0} must match the item that request_of(1)
  // makes.
  sounds.records_ = SoundRecordsRead{
      SoundRecordMap{{{1, 0}, WireJson::parse(
                                  R"({"name":"Door","description":" Oak ","tags":["UCS/DOORS","x",3],"rating":4,"library":"Foley"})")}},
      {}};
  auto p = build_send_payload(sounds, req, prefs, "t-1");
  ASSERT_TRUE(p);
  const auto wire = payload_to_wire(*p);
  EXPECT_EQ(wire["items"][0].dump(),
            R"({"description":" Oak ","end_s":null,"id":"lib-uuid:0","library":"Foley","name":"Door","path":"/lib/s0.wav","rate":1.0,"rating":4,"segments":null,"start_s":null,"tags":["UCS/DOORS","x"]})");
  EXPECT_EQ(wire["options"].dump(),
            R"({"advance_cursor":true,"copy_dir":"/copies","forbidden_dirs":["/lib"],"gap_s":3600.0,"host_options":{},"segments_gap_s":0.0,"segments_interval_s":3600.0,"segments_layout":"close","stack":"horizontal"})");
}

// What of a sound's record each payload item carries, and what it leaves
// out: the file name stands in for an empty name, a scratch item has no
// rating or library, and without records every item is its file name only.
TEST(SendPayload, ItemsTakeWhatTheirRecordsHold) {
  struct Case {
    const char* what;
    std::uint32_t library_id;
    const char* record;  // null: no record for the sound
    const char* item;    // name, description, tags, rating, library of the item
  };
  // Values of the wrong type or range are dropped one by one without rejecting the record: rating
  // 300 and -1 become null, tags given as a string become an empty list, and library 7 becomes
  // null. Library id 0 is the scratch case, which keeps its name and tags.
  const Case cases[] = {
      {"an empty name", 1, R"({"name":"","description":"   ","tags":"UCS","rating":300})",
       R"(["s7.wav",null,[],null,null])"},
      {"a negative rating", 1, R"({"rating":-1,"library":7})", R"(["s7.wav",null,[],null,null])"},
      {"a scratch item", 0, R"({"name":"Take","rating":5,"library":"Scratch","tags":["a"]})",
       R"(["Take",null,["a"],null,null])"},
      {"no record", 1, nullptr, R"(["s7.wav",null,[],null,null])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderSounds sounds("/lib");
    // With no record given, records_ stays a successful read of nothing, which is different from
    // the failed read tested below.
    if (c.record) sounds.records_ = SoundRecordsRead{SoundRecordMap{{{c.library_id, 7}, WireJson::parse(c.record)}}, {}};
    SendRequest req;
    req.items.push_back({c.library_id, 7, std::nullopt, std::nullopt});
    auto p = build_send_payload(sounds, req, json::Json::object(), "t-1");
    ASSERT_TRUE(p);
    const auto item = payload_to_wire(*p)["items"][0];
    // Gathers the five members in one array, so a single text comparison covers them all.
    EXPECT_EQ(WireJson::array({item["name"], item["description"], item["tags"], item["rating"], item["library"]}).dump(),
              c.item);
  }
  orvane::testing::LogCapture log;
  FolderSounds unreadable("/lib");
  // A failed read costs the extra details, not the send; the error must show up in the log.
  unreadable.records_ = unexpected(std::string("tag names unreadable"));
  auto p = build_send_payload(unreadable, request_of(2), json::Json::object(), "t-1");
  ASSERT_TRUE(p) << "the send goes on with file names";
  EXPECT_EQ(payload_to_wire(*p)["items"][1]["name"], "s1.wav");
  EXPECT_EQ(log.count("DAW 連携: 送る音の付帯情報を読めないため、名前以外を空で送ります error=tag names unreadable"), 1u)
      << log.text();

  FolderSounds in_part("/lib");
  // The second part holds warnings from a read that otherwise worked. Each is logged separately,
  // hence the count of 2.
  in_part.records_ = SoundRecordsRead{{}, {"could not read tags for library #1", "and #2"}};
  ASSERT_TRUE(build_send_payload(in_part, request_of(1), json::Json::object(), "t-1"));
  EXPECT_EQ(log.count("DAW 連携: 送る音の付帯情報の一部を読めませんでした warning="), 2u) << log.text();
}

// Each refused text has one fault: no rate, a null whole, an unknown source, or an item without
// fileId. The accepted one shows that a null startS is allowed and that a missing source reads as
// "list".
TEST(SendRequestReading, MissingOrWrongMembersAreRefused) {
  EXPECT_FALSE(parse_send_request(json::Json::parse(R"({"items":[]})")));
  EXPECT_FALSE(parse_send_request(json::Json::parse(R"({"items":[],"rate":1,"whole":null})")));
  EXPECT_FALSE(parse_send_request(json::Json::parse(R"({"items":[],"rate":1,"source":"menu"})")));
  EXPECT_FALSE(parse_send_request(json::Json::parse(R"({"items":[{"libraryId":1}],"rate":1})")));
  auto ok = parse_send_request(json::Json::parse(
      R"({"items":[{"libraryId":0,"fileId":3,"startS":null}],"rate":1.5,"replaceDrop":{"arm":"a","files":["x.wav"]}})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->items[0].file_id, 3u);
  EXPECT_EQ(ok->source, "list");
  EXPECT_EQ(ok->replace_drop->files, std::vector<std::string>{"x.wav"});
}

}  // namespace
}  // namespace orvane::daw

namespace orvane::daw {
namespace {

TEST_F(SendToDaw, TheDawComesToTheFrontOnlyWhenAskedAndSomethingWasPlaced) {
  // Records the process ids passed to the callback, so the test sees how often it ran and for
  // whom.
  std::vector<std::uint32_t> raised;
  deps.bring_to_front = [&](std::uint32_t pid) -> Result<void, std::string> {
    raised.push_back(pid);
    return {};
  };
  hosted.dir.write_sound("library/s0.wav", 1);
  ASSERT_TRUE(send(request_of(1)));
  EXPECT_TRUE(raised.empty());  // not asked
  deps.prefs = json::Json::parse(R"({"sendOptions":{"focusReaper":true}})");
  ASSERT_TRUE(send(request_of(1)));
  // The fake host runs inside the test process, so the process to raise is the test's own.
  EXPECT_EQ(raised, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())}));
  // Nothing placed (the file is gone): no window is touched.
  std::filesystem::remove(hosted.dir.path() + "/library/s0.wav");
  // Placing nothing still counts as a successful send, so success alone must not raise the window;
  // the count stays at 1 from the send before.
  ASSERT_TRUE(send(request_of(1)));
  EXPECT_EQ(raised.size(), 1u);
}

}  // namespace
}  // namespace orvane::daw
