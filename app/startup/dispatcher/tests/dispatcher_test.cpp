/*
 * Drives a Dispatcher through invoke with a headless app and checks what comes back through the
 * reply: name matching, rejection texts, the thread a body runs on, and bodies that throw, wait or
 * write text. Bodies are registered under names from the command table, because the dispatcher
 * refuses others. The mode in that table decides whether the answer is there when invoke returns
 * or comes later from another thread, so the shared helper waits on a future. The last test checks
 * the single-answer rule on Reply alone.
 */
#include "dispatcher/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "shell/shell.h"

#include "test_support/deadline.h"

namespace orvane::commands {
namespace {

// What a reply carried: ok is true for a resolve and false for a reject, and value is then the
// result or the error.
struct Outcome {
  bool ok;
  json::Json value;
};

// The registry starts empty, so a body asking for a state is rejected until the test manages one.
shell::AppHandle headless_app() {
  return shell::AppHandle(std::make_shared<shell::StateRegistry>(), shell::make_headless_host_for_tests());
}

// Sends one call and waits for its reply (if the name is known).
std::optional<Outcome> call(Dispatcher& d, const shell::AppHandle& app, std::string name,
                            json::Json args = json::Json::object()) {
  // Shared with the reply's callback, so the promise lives as long as either side still needs it.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto answer = promise->get_future();
  shell::CommandCall c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.window_label = "main";
  c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
  // An unknown name leaves the reply unanswered, so return before waiting on a future that nothing
  // would fulfil.
  if (!d.invoke(app, std::move(c))) return std::nullopt;
  orvane::testing::require_within(answer, "no reply to the command");
  return answer.get();
}

TEST(CommandTable, Holds237UniqueNamesAnd21ImmediateOnes) {
  auto table = command_table();
  EXPECT_EQ(table.size(), 237u);
  // The set drops duplicates, so its size equals the table's only if no name occurs twice.
  std::set<std::string_view> names;
  int immediate = 0;
  for (const auto& c : table) {
    names.insert(c.name);
    immediate += c.mode == Mode::Immediate;
  }
  EXPECT_EQ(names.size(), 237u);
  EXPECT_EQ(immediate, 21);
  // ASSERT rather than EXPECT: the next line dereferences the result.
  ASSERT_NE(find_command("log_message"), nullptr);
  EXPECT_EQ(find_command("log_message")->mode, Mode::Immediate);
  EXPECT_EQ(find_command("search_files")->keys,
            (std::vector<std::string_view>{"req", "ensureIncluded", "runId"}));
}

TEST(Dispatcher, MatchesWholeNamesExactly) {
  Dispatcher d(2);
  auto app = headless_app();
  // One body is enough: an unknown name is turned away before any body is looked up.
  d.set_body("search_files", [](const CommandContext&) { return json::Json("hit"); });
  struct Case {
    const char* name;
    bool known;
  };
  // Near misses of one name: other case, a trailing space, a shorter prefix and a longer name, so
  // a match by prefix in either direction would show up.
  const Case cases[] = {
      {"search_files", true},   {"Search_files", false}, {"search_files ", false},
      {"search_file", false},   {"", false},             {"search_files_x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = call(d, app, c.name);
    EXPECT_EQ(got.has_value(), c.known);
  }
}

// Starts at 41 and is answered as 42, which shows that the body read the managed object.
struct State {
  int value = 41;
};

TEST(Dispatcher, ReadsArgumentsAndStatesWithTheRejectionTexts) {
  Dispatcher d(2);
  auto app = headless_app();
  d.set_body("cancel_scan", [](const CommandContext& ctx) -> Result<json::Json, std::string> {
    auto id = ctx.args.required<std::uint32_t>("libraryId");
    // An error from required() leaves the body here unchanged and reaches the reply as a JSON
    // string.
    ORVANE_TRY(id);
    return json::Json(*id);
  });
  d.set_body("get_index_status", [](const CommandContext& ctx) -> Result<json::Json, std::string> {
    // The state is found by its type; the string only fills in the rejection text.
    auto s = ctx.args.state<State>("state");
    ORVANE_TRY(s);
    return json::Json((*s)->value + 1);
  });
  d.set_body("get_watch_reconcile_minutes",
             [](const CommandContext&) -> Result<json::Json, std::string> {
               return unexpected(std::string("body failed"));
             });

  struct Case {
    const char* name;
    const char* command;
    json::Json args;
    bool ok;
    json::Json value;
  };
  // The key counts as missing when it is absent or null, because Args::find returns null for both.
  // 7.5 is found but fails the conversion to u32, so the reader's reason follows the same "invalid
  // args" prefix. A command of the table without a body is still taken over, and answered with a
  // rejection.
  const Case cases[] = {
      {"required key present", "cancel_scan", {{"libraryId", 7}}, true, 7},
      {"extra keys are ignored", "cancel_scan", {{"libraryId", 7}, {"other", "x"}}, true, 7},
      {"missing required key", "cancel_scan", json::Json::object(), false,
       "invalid args `libraryId` for command `cancel_scan`: command cancel_scan missing required "
       "key libraryId"},
      {"null counts as missing", "cancel_scan", {{"libraryId", nullptr}}, false,
       "invalid args `libraryId` for command `cancel_scan`: command cancel_scan missing required "
       "key libraryId"},
      {"fraction refused", "cancel_scan", {{"libraryId", 7.5}}, false,
       "invalid args `libraryId` for command `cancel_scan`: invalid type: floating point, expected "
       "u32"},
      {"state not managed", "get_index_status", json::Json::object(), false,
       "state not managed for field `state` on command `get_index_status`. You must call "
       "`.manage()` before using this command"},
      {"body error passes unchanged", "get_watch_reconcile_minutes", json::Json::object(), false,
       "body failed"},
      {"known command without body", "stop_audio", json::Json::object(), false,
       json::Json(not_in_build_text("stop_audio"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = call(d, app, c.command, c.args);
    // Rejections are answers too: only an unknown name would give an empty result here.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ok, c.ok);
    EXPECT_EQ(got->value, c.value);
  }
  // States are looked up on every call, so the body that was rejected above now succeeds without
  // being registered again.
  app.state().manage(std::make_shared<State>());
  auto got = call(d, app, "get_index_status");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->value, 42);
}

TEST(Dispatcher, ImmediateCommandsReplyBeforeInvokeReturns) {
  Dispatcher d(1);
  auto app = headless_app();
  // Plain locals captured by reference are enough here: an immediate body and its reply both run
  // on this thread before invoke returns, so nothing needs a promise or a lock.
  std::thread::id body_thread;
  d.set_body("log_message", [&](const CommandContext&) {
    body_thread = std::this_thread::get_id();
    return json::Json();
  });
  bool replied = false;
  shell::CommandCall c;
  c.name = "log_message";
  c.reply = shell::Reply([&](bool, json::Json) { replied = true; });
  ASSERT_TRUE(d.invoke(app, std::move(c)));
  EXPECT_TRUE(replied);
  EXPECT_TRUE(body_thread == std::this_thread::get_id());
}

TEST(Dispatcher, TaskCommandsRunOnTheWorkerPool) {
  Dispatcher d(2);
  auto app = headless_app();
  // A promise carries the id across threads. It accepts one value, so a second run of the body
  // would throw and turn the reply into a rejection.
  std::promise<std::thread::id> where;
  d.set_body("list_libraries", [&](const CommandContext&) {
    where.set_value(std::this_thread::get_id());
    return json::Json::array();
  });
  auto got = call(d, app, "list_libraries");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok);
  // Taking the future after the value was set is fine: the promise keeps it until it is read.
  auto ran_on = where.get_future();
  orvane::testing::require_within(ran_on, "the command body never ran");
  EXPECT_TRUE(ran_on.get() != std::this_thread::get_id());
  // The reply is sent before the task lowers the running count, so having the answer does not yet
  // mean the task has ended; drain waits for that.
  d.drain();
}

TEST(Dispatcher, ABodyThatThrowsStillAnswers) {
  Dispatcher d(2);
  auto app = headless_app();
  // Derives from std::exception, so its what() text ends the reply.
  d.set_body("log_message", [](const CommandContext&) -> Result<json::Json, std::string> {
    throw std::runtime_error("disk on fire");
  });
  // An int is no std::exception: it lands in the catch-all handler, which reports "unknown
  // failure".
  d.set_body("list_libraries", [](const CommandContext&) -> Result<json::Json, std::string> { throw 7; });
  // Runs on the blocking pool, so the same handling is checked on those threads as well.
  d.set_waiting_body("play_file", [](const CommandContext&) -> Result<json::Json, std::string> {
    throw std::bad_alloc();
  });
  // Commands whose failed task the window names by its job.
  d.set_body("scratch_add", [](const CommandContext&) -> Result<json::Json, std::string> { throw 7; });
  d.set_body("export_library", [](const CommandContext&) -> Result<json::Json, std::string> { throw 7; });
  d.set_body("read_ovlib_manifest", [](const CommandContext&) -> Result<json::Json, std::string> { throw 7; });
  d.set_body("match_ovcol", [](const CommandContext&) -> Result<json::Json, std::string> {
    throw std::runtime_error("zip gone");
  });
  d.set_body("search_library_roots", [](const CommandContext&) -> Result<json::Json, std::string> {
    throw std::runtime_error("disk gone");
  });
  d.set_body("get_playback_state", [](const CommandContext&) -> Result<json::Json, std::string> { throw 7; });
  d.set_body("rebind_library_root", [](const CommandContext&) -> Result<json::Json, std::string> {
    throw std::runtime_error("disk gone");
  });
  d.set_waiting_body("play_file_from", [](const CommandContext&) -> Result<json::Json, std::string> { throw 7; });
  d.set_body("list_audio_devices", [](const CommandContext&) -> Result<json::Json, std::string> { throw 7; });
  d.set_waiting_body("start_clip_drag", [](const CommandContext&) -> Result<json::Json, std::string> {
    throw std::runtime_error("no thread");
  });
  for (const char* name : {"verify_library_locations", "run_portable_matching", "run_portable_matching_single",
                           "extract_transport_waveform"}) {
    // The dispatcher keys its map by the table's own string, so the loop's pointer is not kept.
    d.set_body(name, [](const CommandContext&) -> Result<json::Json, std::string> {
      throw std::runtime_error("disk gone");
    });
  }
  struct Case {
    const char* name;
    const char* reply;
  };
  // A name listed in kTaskFailedPrefixes gets its own wording and any other gets the command name:
  // scratch_add has an entry, while list_libraries has none and starts with "list_libraries". What
  // was thrown follows the colon.
  const Case cases[] = {
      {"log_message", "log_message タスクの実行に失敗: disk on fire"},  // immediate
      {"list_libraries", "list_libraries タスクの実行に失敗: unknown failure"},
      {"play_file", "再生準備タスク失敗: std::bad_alloc"},
      {"scratch_add", "スクラッチ取り込みタスクの実行に失敗: unknown failure"},
      {"export_library", "export タスクの実行に失敗: unknown failure"},
      {"read_ovlib_manifest", "manifest 読込タスクの実行に失敗: unknown failure"},
      {"match_ovcol", "マッチングタスクの実行に失敗: zip gone"},
      {"search_library_roots", "フォルダの探索に失敗しました: disk gone"},
      {"get_playback_state", "状態取得タスク失敗: unknown failure"},
      {"rebind_library_root", "ルートの選び直しに失敗しました: disk gone"},
      {"play_file_from", "再生準備タスク失敗: unknown failure"},
      {"list_audio_devices", "デバイス列挙タスク失敗: unknown failure"},
      {"verify_library_locations", "ライブラリの場所の確認に失敗しました: disk gone"},
      {"run_portable_matching", "マッチングの実行に失敗しました: disk gone"},
      {"run_portable_matching_single", "マッチングの実行に失敗しました: disk gone"},
      {"extract_transport_waveform", "波形抽出タスク失敗: disk gone"},
      {"start_clip_drag", "部分 D&D を実行できませんでした: no thread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = call(d, app, c.name);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->value, c.reply);
  }
  d.drain();
}

// Bodies that wait must not hold the workers: with more of them waiting than
// there are workers, a quick command still runs.
TEST(Dispatcher, WaitingBodiesLeaveTheWorkersFree) {
  constexpr int kWorkers = 2;
  Dispatcher d(kWorkers);
  auto app = headless_app();
  // Declared after the dispatcher, so it is destroyed first. If an ASSERT ends the test early, the
  // broken promise makes the future ready and the waiting bodies finish before the dispatcher
  // joins its threads.
  std::promise<void> release;
  // A shared_future can be copied into the body and waited on by several calls at once.
  std::shared_future<void> released = release.get_future().share();
  EXPECT_FALSE(d.set_waiting_body("log_message", [](const CommandContext&) { return json::Json(nullptr); }))
      << "an immediate command runs on the caller";
  ASSERT_TRUE(d.set_waiting_body("play_file", [released](const CommandContext&) {
    released.wait();
    return json::Json("played");
  }));
  d.set_body("get_playback_state", [](const CommandContext&) { return json::Json("state"); });

  std::vector<std::future<Outcome>> waiting;
  // Four waiting calls against two workers: on the worker pool, two of them would hold both
  // threads.
  for (int i = 0; i < kWorkers + 2; ++i) {
    // The call() helper is no use here, since it would block on the first waiting body.
    auto promise = std::make_shared<std::promise<Outcome>>();
    waiting.push_back(promise->get_future());
    shell::CommandCall c;
    c.name = "play_file";
    c.args = json::Json::object();
    c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
    ASSERT_TRUE(d.invoke(app, std::move(c)));
  }
  // Nothing has been released yet, so this answer can only come if a thread is free to run it.
  auto quick = call(d, app, "get_playback_state");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->value, "state");
  // Must come before the loop below, because no waiting body can answer until then.
  release.set_value();
  for (auto& w : waiting) {
    orvane::testing::require_within(w, "a waiting body never answered");
    EXPECT_EQ(w.get().value, "played");
  }
  d.drain();
}

// A body that writes its reply as text: a reply that takes text gets the very
// bytes, one that takes values their parsed value; errors and throws answer as
// for any body.
TEST(Dispatcher, TextBodiesHandTheirTextOnUnread) {
  Dispatcher d(2);
  auto app = headless_app();
  // The file name is not ASCII, so escaping on the way would change the bytes and fail the
  // comparison.
  const std::string rows = R"({"files":[{"id":2,"fileName":"ドア.wav"}],"perf":{"totalMs":1.5},"indexGeneration":4})";
  ASSERT_TRUE(d.set_text_body("search_files", [rows](const CommandContext&) -> Result<std::string, std::string> { return rows; }));
  d.set_text_body("sort_search_results",
                  [](const CommandContext&) -> Result<std::string, std::string> { return unexpected(std::string("no search kept")); });
  d.set_text_body("get_facet_counts", [](const CommandContext&) -> Result<std::string, std::string> {
    throw std::runtime_error("index gone");
  });
  // The last argument asks for a waiting thread, which an immediate command cannot have, so it is
  // refused as with set_waiting_body.
  EXPECT_FALSE(d.set_text_body("log_message", [](const CommandContext&) { return Result<std::string, std::string>("1"); }, true))
      << "an immediate command runs on the caller";

  auto text = std::make_shared<std::promise<std::string>>();
  auto text_answer = text->get_future();
  shell::CommandCall c;
  c.name = "search_files";
  // Either sink fulfils the promise, and the value sink marks its text with "value: ", so an
  // answer by the wrong route fails the comparison instead of leaving the test waiting.
  c.reply = shell::Reply([text](bool, json::Json v) { text->set_value("value: " + v.dump()); },
                         [text](std::string t) { text->set_value(std::move(t)); });
  ASSERT_TRUE(d.invoke(app, std::move(c)));
  orvane::testing::require_within(text_answer, "no reply to the text command");
  EXPECT_EQ(text_answer.get(), rows);

  // The helper's reply has only a value sink, so the same body's text is parsed before it arrives.
  auto parsed = call(d, app, "search_files");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->ok);
  EXPECT_EQ(parsed->value, json::Json::parse(rows));

  // A text body's error is wrapped as a JSON string and rejected like that of any other body.
  auto refused = call(d, app, "sort_search_results");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, "no search kept");

  auto thrown = call(d, app, "get_facet_counts");
  ASSERT_TRUE(thrown);
  EXPECT_FALSE(thrown->ok);
  EXPECT_EQ(thrown->value, "get_facet_counts タスクの実行に失敗: index gone");
  d.drain();
}

TEST(Reply, IsSentExactlyOnce) {
  int sent = 0;
  shell::Reply r([&](bool, json::Json) { ++sent; });
  r.resolve(1);
  r.reject("late");
  // Copied after the first answer: the copy knows the reply is spent, so its resolve(2) sends
  // nothing and the count stays at 1.
  shell::Reply copy = r;
  copy.resolve(2);
  EXPECT_EQ(sent, 1);
}

}  // namespace
}  // namespace orvane::commands
