// get selection and get playing over the query catalogue: the window is a
// recording host whose page answers at once, the audio engine a detached
// handle whose questions a helper thread answers, drops or leaves waiting.
#include "cli_verbs/window_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "domain_change_events_testing/recording_host.h"
#include "query_fixture.h"
#include "scratch_cli/screen_questions.h"
#include "test_support/log_capture.h"

namespace orvane::cli_verbs {
namespace {

using cli::CmdError;
using cli::SortedJson;
using json::Json;
using namespace cli::queries;
using namespace cli::queries::testing;
namespace audio = infra::audio;

// Runs get_selection_command and get_playing_command against a recording host, the query catalogue
// and a detached audio engine, and records what they send to the reply. A command asks its
// question as a "cli-screen-query" event, and the host's hook answers it through the shared
// screen_questions() object. The playing command also sends a question over the engine's command
// channel, which a helper thread takes when a test starts one. Set the page's answer, and the
// helper thread where a reply is wanted, before running a command.
class WindowState : public QueryFixture {
 protected:
  // screen_questions() outlives the fixture, so the destructor takes back the listening state;
  // otherwise it would leak into the next test.
  WindowState() { scratch_cli::screen_questions().ready(); }
  ~WindowState() override { scratch_cli::screen_questions().page_load_started(); }

  // The page answers every question with `answer`.
  void page_answers(const char* answer) {
    // The answer is given inside the emit call itself, under the id from the payload, so it is
    // there before the command gets to wait for it. A later page_answers replaces the hook, which
    // lets one test go through several answers.
    host->on_emit = [answer = Json::parse(answer)](std::string_view event, const Json& payload) {
      if (event != "cli-screen-query") return;
      scratch_cli::screen_questions().answer(payload["id"].get<std::uint64_t>(), answer);
    };
  }
  WindowStateSources sources() {
    WindowStateSources s;
    s.db = db.get();
    s.scratch = services().scratch;
    s.engine = engine;
    return s;
  }
  // The engine's thread: takes one question and answers it with `state`, or
  // drops it unanswered when there is none.
  std::jthread engine_answers(std::optional<audio::PlaybackStateSnapshot> state) {
    // Keep the returned thread in a variable while the command runs: its destructor joins, and a
    // discarded one would wait for a question that has not been sent yet. The lambda takes no stop
    // token, so joining lasts until receive returns.
    return std::jthread([this, state] {
      auto command = engine->shared().commands.receive();
      // Returning here destroys the command together with its reply end, which the asker sees as a
      // disconnected channel, not as a timeout.
      if (!command || !state) return;
      if (auto* get = std::get_if<audio::command::GetState>(&*command)) get->reply.send(*state);
    });
  }

  // end and single stay empty until the command sends them, so a test can tell "sent a null" from
  // "sent nothing".
  struct Answer {
    Result<void, CmdError> result;
    std::vector<SortedJson> items;
    std::optional<SortedJson> end, single;
  };
  // Writes through a raw pointer, so answer must be set before the recorder is handed to a
  // command.
  struct Recorder final : QueryReply {
    Result<void, CmdError> single(const SortedJson& result) override {
      answer->single = result;
      return {};
    }
    void start_list() override {}
    Result<void, CmdError> item(const SortedJson& item) override {
      // Stands in for a reply that cannot carry the item; the command has to pass this error on
      // and stop.
      if (refuse_items) return unexpected(CmdError::make("tooLarge", "the item is too large"));
      answer->items.push_back(item);
      return {};
    }
    void end_meta(const SortedJson& fields) override { answer->end = fields; }
    Answer* answer = nullptr;
    bool refuse_items = false;
  };
  using Verb = Result<void, CmdError> (*)(const shell::AppHandle&, const WindowStateSources&, QueryReply&);
  Answer run(Verb verb, const WindowStateSources& s, bool refuse_items = false) {
    Answer a{{}, {}, std::nullopt, std::nullopt};
    Recorder recorder;
    recorder.answer = &a;
    recorder.refuse_items = refuse_items;
    a.result = verb(app, s, recorder);
    return a;
  }
  Answer selection() { return run(get_selection_command, sources()); }
  Answer playing() { return run(get_playing_command, sources()); }

  // Declared before app, whose initializer copies this pointer; members are initialized in the
  // order of declaration.
  std::shared_ptr<domain::change_events::testing::RecordingHost> host = [] {
    auto windowed = std::make_shared<domain::change_events::testing::RecordingHost>();
    windowed->with_window = true;
    return windowed;
  }();
  shell::AppHandle app{std::make_shared<shell::StateRegistry>(), host};
  // Nothing takes commands from a detached engine unless engine_answers is running. sources()
  // reads this member at each call, so a test may replace it first.
  std::shared_ptr<audio::AudioEngine> engine = audio::AudioEngine::detached(audio::make_null_backend());
};

// The page's items mix the object form with the positional form, which is library, file, start,
// end: [2,7,1.0,null] is file 7 of library 2 from 1.0 s with no end.
TEST_F(WindowState, TheSelectionIsListedInTheWindowsOrderWithItsSpans) {
  // The door carries a span, rain one without an end, the scratch click none;
  // file 99 was deleted meanwhile.
  page_answers(R"({"rate":1.5,"items":[
      {"libraryId":1,"fileId":2,"startS":0.25,"endS":0.5},
      {"libraryId":1,"fileId":99},
      [2,7,1.0,null],
      {"libraryId":0,"fileId":12,"startS":null}]})");
  // Created before the command runs, so that it catches the warning logged on the way.
  orvane::testing::LogCapture logs;
  auto a = selection();
  ASSERT_TRUE(a.result) << a.result.error().message;
  ASSERT_EQ(a.items.size(), 3u);
  EXPECT_EQ(a.items[0]["id"], std::string(kFoley) + ":2");
  EXPECT_EQ(a.items[0]["name"], "door.wav");
  EXPECT_EQ(a.items[0]["path"], "/data/foley/Doors/door.wav");
  EXPECT_EQ(a.items[0]["length_s"], 0.8);
  EXPECT_EQ(a.items[0]["rating"], 5);
  EXPECT_EQ(a.items[0]["start_s"], 0.25);
  EXPECT_EQ(a.items[0]["end_s"], 0.5);
  EXPECT_EQ(a.items[1]["name"], "rain forest.wav");
  EXPECT_EQ(a.items[1]["start_s"], 1.0);
  EXPECT_EQ(a.items[1]["end_s"], nullptr);
  // Library 0 is the scratch area. Its sounds are named by a # number that is not the file id:
  // file 12 is shown as #2.
  EXPECT_EQ(a.items[2]["id"], "scratch:#2");
  EXPECT_EQ(a.items[2]["start_s"], nullptr);
  EXPECT_EQ(a.items[2]["end_s"], nullptr);
  // Comparing the full key list makes an added, renamed or lost field fail here, even if no other
  // check reads it.
  std::vector<std::string> keys;
  for (const auto& [key, value] : a.items[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bit_depth", "channels", "end_s", "format", "id", "length_s", "name", "path",
                                            "rate", "rating", "sample_rate", "start_s", "tags"}));
  // The window sends one rate for the whole selection, and it is repeated on every item.
  for (const auto& item : a.items) EXPECT_EQ(item["rate"], 1.5);
  ASSERT_TRUE(a.end);
  // The total counts the sounds listed, not those selected: four were selected, one was not found,
  // three remain.
  EXPECT_EQ((*a.end)["total"], 3);
  EXPECT_EQ((*a.end)["warnings"], (SortedJson{"1 of the selected sounds no longer exist (deleted or removed with their "
                                              "library) and are left out"}));
  EXPECT_EQ(logs.count("CLI: 選択中の音の一部を DB から引けませんでした (除いて返します)"), 1u) << logs.text();
  ASSERT_EQ(host->payloads("cli-screen-query").size(), 1u);
  EXPECT_EQ(host->payloads("cli-screen-query")[0]["kind"], "selection");
}

TEST_F(WindowState, AnEmptySelectionIsAnEmptyListWithoutWarnings) {
  page_answers(R"({"items":[],"rate":1.0})");
  auto a = selection();
  ASSERT_TRUE(a.result) << a.result.error().message;
  EXPECT_TRUE(a.items.empty());
  ASSERT_TRUE(a.end);
  // Compared as a whole, so a "warnings" key holding an empty list would fail too.
  EXPECT_EQ(*a.end, (SortedJson{{"total", 0}}));
}

TEST_F(WindowState, ASelectionThatCannotBeToldOrWrittenIsAnError) {
  page_answers(R"({"items":[{"libraryId":1,"fileId":1}],"rate":1.0})");
  // The sound itself exists and the page answers properly; only the reply refuses the item.
  auto refused = run(get_selection_command, sources(), true);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().code, "tooLarge");
  EXPECT_FALSE(refused.end) << "the list ends with the error, not with a total";

  auto no_db = sources();
  no_db.db = nullptr;
  auto early = run(get_selection_command, no_db);
  ASSERT_FALSE(early.result);
  EXPECT_EQ(early.result.error().code, "notReady");
  EXPECT_EQ(early.result.error().message, "the database is not ready yet");

  // A library id is unsigned, and one bad item refuses the whole selection instead of being
  // skipped.
  page_answers(R"({"items":[{"libraryId":-1,"fileId":1}],"rate":1.0})");
  auto shape = selection();
  ASSERT_FALSE(shape.result);
  EXPECT_EQ(shape.result.error().code, "internal");
  EXPECT_TRUE(shape.result.error().message.starts_with("the app window answered in an unexpected form: "));

  scratch_cli::screen_questions().page_load_started();  // no longer listening
  // Database and engine are both present here, so the error can only come from the window's state.
  // This part stays last because nothing in the test calls ready() again.
  for (Verb verb : {Verb(get_selection_command), Verb(get_playing_command)}) {
    auto away = run(verb, sources());
    ASSERT_FALSE(away.result);
    EXPECT_EQ(away.result.error().code, "notReady");
    EXPECT_EQ(away.result.error().message, "the app window cannot answer yet (the window has not started listening)");
    EXPECT_TRUE(away.result.error().hint.has_value());
  }
}

// Feeds read_playing_answer directly, with no window or engine. The object form ignores key order
// and unknown keys and may omit length, start and end; the array form needs exactly eight values,
// so seven and nine are both refused.
TEST(PlayingAnswerForms, BothFormsAndTheirRefusals) {
  const char* full = R"({"libraryId":1,"fileId":2,"path":"/p.wav","lengthS":2.5,"startS":0.5,"endS":null,"rate":1.0,)"
                     R"("loopPlayback":true})";
  // The library id must fit 32 unsigned bits: 4294967295 passes, 4294967296 and -1 do not. A file
  // id may be negative, as -3 shows, but not fractional.
  struct Case {
    const char* answer;
    bool accepted;
  } cases[] = {
      {full, true},
      {R"({"loopPlayback":false,"rate":2,"path":"/p.wav","fileId":2,"libraryId":4294967295,"extra":[1]})", true},
      {R"([0,-3,"/p.wav",null,null,null,0.5,false])", true},
      {R"([0,3,"/p.wav",null,null,null,0.5])", false},
      {R"([0,3,"/p.wav",null,null,null,0.5,false,1])", false},
      {R"({"libraryId":1,"fileId":2,"path":"/p.wav","loopPlayback":true})", false},  // no rate
      {R"({"libraryId":-1,"fileId":2,"path":"/p.wav","rate":1,"loopPlayback":true})", false},
      {R"({"libraryId":4294967296,"fileId":2,"path":"/p.wav","rate":1,"loopPlayback":true})", false},
      {R"({"libraryId":1,"fileId":2.5,"path":"/p.wav","rate":1,"loopPlayback":true})", false},
      {R"({"libraryId":1,"fileId":2,"path":7,"rate":1,"loopPlayback":true})", false},
      {R"({"libraryId":1,"fileId":2,"path":"/p.wav","lengthS":"long","rate":1,"loopPlayback":true})", false},
      {R"({"libraryId":1,"fileId":2,"path":"/p.wav","rate":1,"loopPlayback":null})", false},
      {R"("playing")", false},
  };
  for (const auto& c : cases) {
    auto read = read_playing_answer(Json::parse(c.answer));
    // error() is read only for a refused answer, since an accepted one holds a value instead.
    EXPECT_EQ(bool(read), c.accepted) << c.answer << (read ? "" : ": " + read.error());
  }
  auto read = read_playing_answer(Json::parse(full));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->library_id, 1u);
  EXPECT_EQ(read->file_id, 2);
  EXPECT_EQ(read->path, "/p.wav");
  EXPECT_EQ(read->length_s, 2.5);
  EXPECT_EQ(read->start_s, 0.5);
  // An explicit null reads as no value, just like an omitted key.
  EXPECT_EQ(read->end_s, std::nullopt);
  EXPECT_TRUE(read->loop_playback);
}

TEST_F(WindowState, ThePlayerJoinsTheWindowTheCatalogueAndTheEngine) {
  page_answers(R"({"libraryId":1,"fileId":2,"path":"/elsewhere/door.wav","lengthS":9,"startS":0.1,"endS":0.4,)"
               R"("rate":0.5,"loopPlayback":true})");
  // The second and third snapshot values come back as position_s 0.1 and playing true; span, rate
  // and loop come from the window.
  auto engine_thread = engine_answers(audio::PlaybackStateSnapshot{4800, 0.1, true, 3});
  auto a = playing();
  ASSERT_TRUE(a.result) << a.result.error().message;
  ASSERT_TRUE(a.single);
  // The catalogue's path and length win over the window's.
  EXPECT_EQ(*a.single, (SortedJson{{"id", std::string(kFoley) + ":2"}, {"path", "/data/foley/Doors/door.wav"},
                                   {"length_s", 0.8}, {"playing", true}, {"position_s", 0.1}, {"start_s", 0.1},
                                   {"end_s", 0.4}, {"rate", 0.5}, {"loop_playback", true}}));
  EXPECT_EQ(host->payloads("cli-screen-query")[0]["kind"], "playing");
}

TEST_F(WindowState, ARemovedScratchSoundIsReportedFromTheWindow) {
  // Positional form: library 0, file 99, path, length 3.5, no span, rate 1, no loop. The catalogue
  // has no such file, so path and length can only be the window's, and the id becomes null.
  page_answers(R"([0,99,"/scratch/gone.wav",3.5,null,null,1,false])");
  // JSON has no NaN, so the position must be turned into null before it is written.
  auto engine_thread = engine_answers(audio::PlaybackStateSnapshot{0, std::nan(""), false, 0});
  orvane::testing::LogCapture logs;
  auto a = playing();
  ASSERT_TRUE(a.result) << a.result.error().message;
  ASSERT_TRUE(a.single);
  EXPECT_EQ((*a.single)["id"], nullptr);
  EXPECT_EQ((*a.single)["path"], "/scratch/gone.wav");
  EXPECT_EQ((*a.single)["length_s"], 3.5);
  EXPECT_EQ((*a.single)["position_s"], nullptr);  // not a finite number
  EXPECT_EQ((*a.single)["playing"], false);
  EXPECT_FALSE(a.single->contains("warnings"));
  EXPECT_EQ(logs.count("CLI: 再生中の音を DB から引けませんでした (画面のパスで返します)"), 1u) << logs.text();
  EXPECT_EQ(logs.count("scratch=true"), 1u) << logs.text();
}

// With both sources null, any use of them would end in notReady. A successful null shows that the
// window's answer is looked at first.
TEST_F(WindowState, NothingInThePlayerAsksNeitherCatalogueNorEngine) {
  page_answers("null");
  auto nothing = sources();
  nothing.db = nullptr;
  nothing.engine = nullptr;
  auto a = run(get_playing_command, nothing);
  ASSERT_TRUE(a.result) << a.result.error().message;
  // The reply did receive a result, and that result is JSON null; an empty optional would mean
  // that nothing was sent.
  ASSERT_TRUE(a.single);
  EXPECT_TRUE(a.single->is_null());
}

TEST_F(WindowState, PlayerFailuresKeepTheirCodes) {
  page_answers(R"({"libraryId":1,"fileId":2,"path":"/p.wav","rate":1,"loopPlayback":false})");
  struct Case {
    const char* name;
    const char* code;
    std::string message;
  };
  const Case cases[] = {
      {"no engine", "notReady", "the audio engine is not ready yet"},
      {"channel closed", "internal",
       "internal error: could not ask the audio engine: audio command channel closed: sending on a disconnected channel"},
      {"question dropped", "internal", "internal error: the audio engine did not answer: channel is empty and disconnected"},
      {"no answer", "internal", "internal error: the audio engine did not answer: timed out waiting on receive operation"},
      {"no database", "notReady", "the database is not ready yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh engine: a closed channel stays closed, and a question left
    // unanswered would still be queued for the next case. It has to be replaced before sources()
    // copies the pointer.
    engine = audio::AudioEngine::detached(audio::make_null_backend());
    auto s = sources();
    // Declared inside the loop so that it is joined before the next round assigns a new engine,
    // which the helper reads through this.
    std::jthread engine_thread;
    const std::string name = c.name;
    if (name == "no engine") s.engine = nullptr;
    if (name == "channel closed") engine->shared().commands.close();
    if (name == "question dropped") engine_thread = engine_answers(std::nullopt);
    // No helper runs in this case, so the wait is cut to 1 ms to reach the timeout quickly.
    if (name == "no answer") s.engine_wait = std::chrono::milliseconds(1);
    // No helper answers here either, yet the database error is expected and not a timeout: the
    // catalogue's failure comes before the engine's.
    if (name == "no database") s.db = nullptr;
    auto a = run(get_playing_command, s);
    ASSERT_FALSE(a.result);
    EXPECT_EQ(a.result.error().code, c.code);
    EXPECT_EQ(a.result.error().message, c.message);
    EXPECT_FALSE(a.single);
  }

  // Seven values where eight are needed: the loop flag is left off.
  page_answers(R"([1,2,"/p.wav",null,null,null,1])");
  orvane::testing::LogCapture logs;
  auto shape = playing();
  ASSERT_FALSE(shape.result);
  EXPECT_EQ(shape.result.error().code, "internal");
  EXPECT_TRUE(shape.result.error().message.starts_with("the app window answered in an unexpected form: struct PlayingAnswer: "))
      << shape.result.error().message;
  // Unlike a window that is not listening yet, a malformed answer comes without a hint.
  EXPECT_FALSE(shape.result.error().hint.has_value());
  EXPECT_EQ(logs.count("CLI: 画面の答えの形が違います"), 1u) << logs.text();
}

}  // namespace
}  // namespace orvane::cli_verbs
