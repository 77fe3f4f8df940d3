// The player verbs through the program's question to the window: the window
// is a recording host whose page answers at once (or reports an error), and
// the answer records are read in both of their forms.
#include <gtest/gtest.h>

#include "cli_verbs/screen_verbs.h"
#include "domain_change_events_testing/recording_host.h"
#include "scratch_cli/screen_questions.h"

namespace orvane::cli_verbs {
namespace {

using json::Json;

// Results are compared as dumped text, so each row also fixes which fields survive and in what
// order they are written. The unknown `extra` is dropped from the "paused" answer, and `moved`
// sent first comes back after `auditioned`. In the array form a field is known by its place alone,
// so `["none"]` reads as the action, while `[true]` is refused for a verb that needs two fields.
TEST(PlayerAnswer, RecordsInBothFormsAndTheirRefusals) {
  struct Case {
    const char* kind;
    const char* answer;
    const char* result;  // null: refused
  } cases[] = {
      {"play_toggle", R"({"action":"play"})", R"({"action":"play"})"},
      {"play_toggle", R"({"action":"paused","extra":1})", R"({"action":"paused"})"},
      {"play_toggle", R"(["none"])", R"({"action":"none"})"},
      {"play_toggle", R"({"action":true})", nullptr},
      {"stop", R"({"stopped":false})", R"({"stopped":false})"},
      {"stop", R"({"stopped":"yes"})", nullptr},
      {"select_next", R"({"moved":true,"auditioned":false})", R"({"auditioned":false,"moved":true})"},
      {"select_previous", R"([true,true])", R"({"auditioned":true,"moved":true})"},
      {"select_next", R"({"moved":true})", nullptr},
      {"select_next", R"([true])", nullptr},
      {"focus", R"({"focused":true})", R"({"focused":true})"},
      {"focus", R"(null)", nullptr},
  };
  for (const auto& c : cases) {
    auto read = read_player_answer(c.kind, Json::parse(c.answer));
    if (c.result) {
      // The fatal check guards the dereference on the next line. It also ends the whole test, so
      // the rows after a wrongly refused answer are not tried.
      ASSERT_TRUE(read) << c.kind << " " << c.answer << ": " << read.error();
      EXPECT_EQ(read->dump(), c.result) << c.kind << " " << c.answer;
    } else {
      EXPECT_FALSE(read) << c.kind << " " << c.answer;
    }
  }
}

// The question depends on verb and target together: "show" leads to three different questions
// here.
TEST(PlayerAnswer, EachVerbAsksItsQuestion) {
  EXPECT_EQ(player_question("play", "toggle"), "play_toggle");
  EXPECT_EQ(player_question("play", "stop"), "stop");
  EXPECT_EQ(player_question("show", "next"), "select_next");
  EXPECT_EQ(player_question("show", "previous"), "select_previous");
  EXPECT_EQ(player_question("show", "app"), "focus");
  // A pair that asks the page nothing gives an empty name, not an error.
  EXPECT_EQ(player_question("show", "sound"), "");
}

// The question channel behind `screen_questions()` outlives a single test, so the fixture opens it
// on construction and closes it on destruction. A test that stops early at a failed ASSERT still
// leaves it closed for the next one.
class PlayerVerbs : public ::testing::Test {
 protected:
  // Without this the channel counts as not listening, and a question ends as notReady, as the last
  // step of FailuresKeepTheirCodes shows.
  PlayerVerbs() { scratch_cli::screen_questions().ready(); }
  ~PlayerVerbs() override { scratch_cli::screen_questions().page_load_started(); }

  // The page answers every question with `answer`, or with `error` when set.
  void page_answers(Json answer, std::optional<std::string> error = std::nullopt) {
    // Captured by value, because the handler runs later, when `player_answer` emits, and the
    // parameters are gone by then. Calling `page_answers` again replaces the handler, which is how
    // one test goes through several answers.
    host->on_emit = [answer, error](std::string_view event, const Json& payload) {
      if (event != "cli-screen-query") return;
      // The answer has to carry the id that came with the question, since that is what ties it to
      // the waiting caller.
      const auto id = payload["id"].get<std::uint64_t>();
      if (error) scratch_cli::screen_questions().answer(id, unexpected(*error));
      else scratch_cli::screen_questions().answer(id, answer);
    };
  }

  std::shared_ptr<domain::change_events::testing::RecordingHost> host = [] {
    auto windowed = std::make_shared<domain::change_events::testing::RecordingHost>();
    windowed->with_window = true;
    return windowed;
  }();
  // Declared after `host` because its initializer uses it. Both hold the same object, so the tests
  // can read from `host` what was emitted through `app`.
  shell::AppHandle app{std::make_shared<shell::StateRegistry>(), host};
};

TEST_F(PlayerVerbs, TheWindowsReportIsTheResult) {
  page_answers(Json::parse(R"({"moved":true,"auditioned":true})"));
  auto moved = player_answer(app, "select_next");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->dump(), R"({"auditioned":true,"moved":true})");
  // One command puts exactly one question to the window, and its payload carries the name of the
  // question as `kind`.
  ASSERT_EQ(host->payloads("cli-screen-query").size(), 1u);
  EXPECT_EQ(host->payloads("cli-screen-query")[0]["kind"], "select_next");
}

TEST_F(PlayerVerbs, FailuresKeepTheirCodes) {
  // A dialog or menu the user has open is not a fault of the program.
  page_answers(Json(), "a dialog is open in Orvane; close it and try again");
  auto dialog = player_answer(app, "play_toggle");
  ASSERT_FALSE(dialog);
  EXPECT_EQ(dialog.error().code, "notReady");
  EXPECT_EQ(dialog.error().message, "the app window could not answer: a dialog is open in Orvane; close it and try again");
  EXPECT_EQ(dialog.error().hint, "close the dialog or menu open in the Orvane window, then run this command again");

  // An error text that does not speak of something the user has open is the program's own fault,
  // hence internal and not notReady.
  page_answers(Json(), "the window broke");
  auto broke = player_answer(app, "play_toggle");
  ASSERT_FALSE(broke);
  EXPECT_EQ(broke.error().code, "internal");

  // Here the page does answer, but `stopped` is text and not a boolean, so the error arises when
  // the record is read.
  page_answers(Json::parse(R"({"stopped":"yes"})"));
  auto shape = player_answer(app, "stop");
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.error().code, "internal");
  EXPECT_TRUE(shape.error().message.starts_with("the app window answered in an unexpected form: ")) << shape.error().message;

  scratch_cli::screen_questions().page_load_started();  // no longer listening
  // The handler set above is still in place, so the refusal comes from the state of the channel
  // and not from what the page would say.
  auto away = player_answer(app, "focus");
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().code, "notReady");
  EXPECT_EQ(away.error().message, "the app window cannot answer yet (the window has not started listening)");
  EXPECT_TRUE(away.error().hint.has_value());
}

// A play the window reports failed is the error the command line words for
// it, given the file, the kind and the player's words; a report of the wrong
// shape is the window's unexpected answer.
TEST_F(PlayerVerbs, AFailedPlayIsTheVerbsError) {
  // Joins the three fields with a bar, so the expected message shows that each one arrived in its
  // own place. The code "unreadable" is chosen here and must come through unchanged.
  const PlayFailedError words = [](const FailedPlay& f) {
    return cli::CmdError::make("unreadable", f.path + "|" + f.kind + "|" + f.message);
  };
  struct Case {
    const char* answer;
    const char* code;  // null: the answer is the result
    // Holds the error's message, or the dumped result when `code` is null.
    const char* message;
  } cases[] = {
      {R"({"action":"play","failed":{"path":"/s/cut.flac","kind":"damaged","message":"デコードエラー: x"}})", "unreadable",
       "/s/cut.flac|damaged|デコードエラー: x"},
      {R"({"action":"play","failed":null})", nullptr, R"({"action":"play"})"},
      {R"({"action":"play","failed":"damaged"})", "internal",
       "the app window answered in an unexpected form: field `failed` is not an object"},
      {R"({"action":"play","failed":{"path":"/s/cut.flac","kind":"damaged"}})", "internal",
       "the app window answered in an unexpected form: field `failed.message` is missing or not a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    page_answers(Json::parse(c.answer));
    auto got = player_answer(app, "play_toggle", words);
    // A `failed` of null counts as no failure and is left out of the result:
    // `{"action":"play","failed":null}` becomes `{"action":"play"}`.
    if (!c.code) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->dump(), c.message);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
  }
}

}  // namespace
}  // namespace orvane::cli_verbs
