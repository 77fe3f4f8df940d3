// Screen questions: asked only while the page listens, answered by number,
// abandoned by a page load, and the two front-end commands that drive them.
#include "scratch_cli/screen_questions.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dispatcher/dispatcher.h"
#include "scratch_cli/register.h"
#include "shell/shell.h"

namespace orvane::scratch_cli {
namespace {

using namespace std::chrono_literals;
using Kind = ScreenFailure::Kind;

// What the window does with a question it receives.
using Window = std::function<void(ScreenQuestions&, std::uint64_t id)>;

// Puts questions to a ScreenQuestions table and plays the window's part in the emit callback,
// where it can answer, reload the page or stay silent. Asked keeps the outcome next to the events
// sent, so a test can also prove that nothing was sent. The first tests use a table of their own
// through the ask helper; the last one goes through the dispatcher and the process-wide table,
// which it must first bring to a known state.
struct Asked {
  Result<json::Json, ScreenFailure> result;
  std::vector<std::string> payloads;
};

// Asks one fixed question, "selection". `window` runs inside the emit call, on the asking thread,
// so its answer is in before the wait begins unless it hands the work to another thread.
Asked ask(ScreenQuestions& table, const Window& window, std::chrono::milliseconds timeout = 2s,
          Result<void, std::string> sent = {}) {
  Asked out{unexpected(ScreenFailure{Kind::Internal, "unset"}), {}};
  out.result = table.ask(
      "selection",
      [&](std::string_view event, const json::Json& payload) -> Result<void, std::string> {
        out.payloads.push_back(std::string(event) + " " + payload.dump());
        // A failed send means the window never saw the question, so its part is skipped; a null
        // `window` stays silent.
        if (sent && window) window(table, payload["id"].get<std::uint64_t>());
        return sent;
      },
      timeout);
  return out;
}

TEST(ScreenQuestions, OutcomesOfOneQuestion) {
  struct Case {
    const char* name;
    Window window;
    std::chrono::milliseconds timeout;
    Result<void, std::string> sent;
    std::optional<std::string> answer;  // dump of the answer, or
    Kind kind;
    std::string reason;
  };
  // In cases with an answer, the kind and reason are fillers that are not compared. The null case
  // shows that a null answer is a success and not taken for a missing one.
  const Case cases[] = {
      {"answered at once", [](ScreenQuestions& t, std::uint64_t id) { t.answer(id, json::Json{{"items", json::Json::array()}}); },
       2s, {}, R"({"items":[]})", Kind::Internal, ""},
      {"null is an answer", [](ScreenQuestions& t, std::uint64_t id) { t.answer(id, json::Json(nullptr)); }, 2s, {}, "null",
       Kind::Internal, ""},
      {"answered from another thread",
       [](ScreenQuestions& t, std::uint64_t id) { std::thread([&t, id] { t.answer(id, json::Json(7)); }).detach(); }, 2s, {}, "7",
       Kind::Internal, ""},
      {"the window's error", [](ScreenQuestions& t, std::uint64_t id) { t.answer(id, unexpected(std::string("boom"))); }, 2s,
       {}, std::nullopt, Kind::Internal, "the app window could not answer: boom"},
      {"the page reloads", [](ScreenQuestions& t, std::uint64_t) { t.page_load_started(); }, 2s, {}, std::nullopt,
       Kind::NotReady, "the window started reloading"},
      {"no answer in time", nullptr, 30ms, {}, std::nullopt, Kind::NotReady, "the window did not answer in time"},
      {"the event cannot be sent", nullptr, 2s, unexpected(std::string("no window")), std::nullopt, Kind::NotReady,
       "the question could not be sent to the window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case, so the question number in the expected payload is 1 every time.
    ScreenQuestions table;
    table.ready();
    auto got = ask(table, c.window, c.timeout, c.sent);
    // The window is told how long the command line waits for it.
    ASSERT_EQ(got.payloads, std::vector<std::string>{R"(cli-screen-query {"id":1,"kind":"selection","answerWithinMs":)" +
                                                     std::to_string(c.timeout.count()) + "}"});
    if (c.answer) {
      ASSERT_TRUE(got.result);
      EXPECT_EQ(got.result->dump(), *c.answer);
    } else {
      ASSERT_FALSE(got.result);
      EXPECT_EQ(got.result.error().kind, c.kind);
      EXPECT_EQ(got.result.error().reason, c.reason);
    }
  }
}

TEST(ScreenQuestions, AskedOnlyWhileThePageListens) {
  ScreenQuestions table;
  // Answers with the question's own number, so the results below show which number was given out.
  auto answer = [](ScreenQuestions& t, std::uint64_t id) { t.answer(id, json::Json(id)); };
  auto before = ask(table, answer);
  ASSERT_FALSE(before.result);
  EXPECT_EQ(before.result.error().reason, "the window has not started listening");
  EXPECT_TRUE(before.payloads.empty()) << "nothing is sent before the page listens";

  table.ready();
  table.ready();  // harmless twice
  // Still 1, because the question refused earlier used up no number.
  EXPECT_EQ(ask(table, answer).result->dump(), "1");
  // A reload withdraws the page's word until the new page gives it again.
  table.page_load_started();
  // Refused before a number is taken, which is why the next question gets 2 and not 3.
  EXPECT_EQ(ask(table, answer).result.error().reason, "the window has not started listening");
  table.ready();
  EXPECT_EQ(ask(table, answer).result->dump(), "2") << "numbers are never reused";
}

TEST(ScreenQuestions, ALateAnswerIsDropped) {
  ScreenQuestions table;
  table.ready();
  std::uint64_t asked = 0;
  // The window notes the number without answering, so ask gives up after 20 ms and the number is
  // then stale.
  auto got = ask(table, [&](ScreenQuestions&, std::uint64_t id) { asked = id; }, 20ms);
  ASSERT_FALSE(got.result);
  table.answer(asked, json::Json(1));  // nobody waits: dropped
  table.answer(99, json::Json(1));     // never issued: dropped
  // Must return its own "fresh" and not the 1 sent for the earlier question.
  auto next = ask(table, [](ScreenQuestions& t, std::uint64_t id) { t.answer(id, json::Json("fresh")); });
  EXPECT_EQ(next.result->dump(), R"("fresh")");
}

// `ok` starts as false, so a call that never replies reads as failed.
struct Reply {
  bool ok = false;
  json::Json value;
};

// Turns the dispatcher's callback reply into a plain return value. The promise is shared with the
// callback, so a reply that arrives after the wait was given up still has somewhere to go.
Reply call(commands::Dispatcher& d, const shell::AppHandle& app, const std::string& name, const char* args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  shell::CommandCall c;
  c.name = name;
  c.args = json::Json::parse(args);
  c.window_label = "main";
  c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
  EXPECT_TRUE(d.invoke(app, std::move(c)));
  // A bare get() would hang the test run if the reply never came; this turns it into a failure
  // after 10 seconds.
  if (future.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not reply";
    return {};
  }
  return future.get();
}

TEST(ScreenQuestionCommands, ReadyThenAnswerThroughTheDispatcher) {
  commands::Dispatcher d{2};
  register_scratch_cli_commands(d);
  shell::AppHandle app{std::make_shared<shell::StateRegistry>(), shell::make_headless_host_for_tests()};
  // Other code in this process may have left the shared table listening, and this withdraws that.
  on_page_load(app, "main");  // a fresh page: not listening until it says so
  auto emit = [](std::string_view, const json::Json&) -> Result<void, std::string> { return {}; };
  EXPECT_EQ(screen_questions().ask("playing", emit, 20ms).error().reason, "the window has not started listening");
  ASSERT_TRUE(call(d, app, "cli_screen_ready", "{}").ok);

  // The window answers through cli_screen_answer; an error text wins over the answer.
  struct Case {
    const char* args;
    std::optional<std::string> answer;
    std::string reason;
  };
  const Case cases[] = {
      {R"({"id":ID,"answer":{"path":"/a.wav"},"error":null})", R"({"path":"/a.wav"})", ""},
      {R"({"id":ID,"answer":null})", "null", ""},
      {R"({"id":ID,"answer":1,"error":"a dialog is open"})", std::nullopt, "the app window could not answer: a dialog is open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The arguments can be completed only here, since the question's number is first known when
    // the event is sent.
    auto got = screen_questions().ask("playing", [&](std::string_view, const json::Json& payload) -> Result<void, std::string> {
      std::string args = c.args;
      // The search is case-sensitive, so it passes over the member name "id" and hits the
      // placeholder: for question 5, {"id":ID becomes {"id":5.
      args.replace(args.find("ID"), 2, std::to_string(payload["id"].get<std::uint64_t>()));
      // Joined before emit returns, so the answer is stored before ask starts waiting. This works
      // because ask does not hold its lock while it sends.
      std::thread([&d, &app, args] { EXPECT_TRUE(call(d, app, "cli_screen_answer", args.c_str()).ok); }).join();
      return {};
    });
    if (c.answer) {
      ASSERT_TRUE(got) << got.error().reason;
      EXPECT_EQ(got->dump(), *c.answer);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().reason, c.reason);
    }
  }
  EXPECT_FALSE(call(d, app, "cli_screen_answer", R"({"answer":1})").ok) << "the question number is required";
  // Another window's page load leaves the main page listening.
  on_page_load(app, "help");
  // Answered directly on the table, because this step checks just that the question is still let
  // through.
  auto still = screen_questions().ask("focus", [](std::string_view, const json::Json& p) -> Result<void, std::string> {
    screen_questions().answer(p["id"].get<std::uint64_t>(), json::Json{{"focused", true}});
    return {};
  });
  EXPECT_TRUE(still);
  d.drain();
}

}  // namespace
}  // namespace orvane::scratch_cli
