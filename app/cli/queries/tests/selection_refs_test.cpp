// selection: names what the window has selected: library sounds by key, scratch
// items by their own id, asked once per command.
#include "query_fixture.h"

namespace orvane::cli::queries::testing {
namespace {

// Puts a window of the test's own choosing behind selection: and evaluates a query against the
// fixture's sounds. The window is a plain callback, so a test can count how often it is asked,
// make it refuse, or leave it empty to stand for no window at all.
class SelectionRefs : public QueryFixture {
 protected:
  // A query that does not build returns its error before the window is touched. An empty `window`
  // replaces whatever selection services() supplied, so the evaluation then has none to ask.
  Result<Evaluation, CmdError> run_with(std::function<Result<SoundKeys, CmdError>()> window,
                                        std::vector<std::string> refs, FlagMap flags = {}) {
    auto query = build_sound_query(refs, flags);
    ORVANE_TRY(query);
    auto s = services();
    s.selection = std::move(window);
    return evaluate_sound_query(s, *query);
  }
};

TEST_F(SelectionRefs, SelectedLibrarySoundsAndScratchItems) {
  int asked = 0;
  auto window = [&]() -> Result<SoundKeys, CmdError> {
    ++asked;
    return SoundKeys{{2, 8},                                    // wind.wav
                     {0, 12},                                   // click.wav, the scratch item with id 12
                     {0, 99},                                   // no such scratch item
                     {0, (std::int64_t{1} << 32) + 12},         // no scratch id is that large
                     {1, 2},                                    // door.wav
                     {1, 404}};                                 // gone from the library
  };
  auto e = run_with(window, {"selection:"});
  ASSERT_TRUE(e) << e.error().message;
  // The window named wind.wav first, but the result does not keep its order. The three keys that
  // name nothing are dropped, and unmatched does not list them.
  EXPECT_EQ(names(*e), (Names{"door.wav", "wind.wav", "click.wav"}));
  EXPECT_TRUE(e->unmatched.empty());
  EXPECT_EQ(asked, 1);

  // Named twice, once below a not: the window is asked once.
  asked = 0;
  // The union of the selection and its complement needs the selection in two places; the reset
  // above makes the count cover this evaluation alone.
  auto twice = run_with(window, {}, {{"select", {R"({"any":[{"ref":"selection:"},{"not":{"ref":"selection:"}}]})"}}});
  ASSERT_TRUE(twice) << twice.error().message;
  EXPECT_EQ(asked, 1);
}

// An empty selection exists and holds no sound: said where it chooses; left
// out of a change it leaves every sound in, kept it keeps none, and neither
// is refused.
TEST_F(SelectionRefs, AnEmptySelectionIsTheEmptySetItIsAndIsSaid) {
  auto e = run_with([]() -> Result<SoundKeys, CmdError> { return SoundKeys{}; }, {"selection:"});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_TRUE(e->keys.empty());
  EXPECT_TRUE(e->unmatched.empty());
  EXPECT_EQ(e->warnings, std::vector<std::string>{"selection: holds no sound"});
  // The number of sounds with no condition at all. This query does not name selection:, so the
  // empty callback is not needed.
  const std::size_t every = run_with({}, {})->keys.size();
  for (const bool keeping : {false, true}) {
    SCOPED_TRACE(keeping ? "kept" : "left out");
    // When kept, selection: is a reference that picks the sounds; when left out, it is the value
    // of the not flag and there are no references.
    auto query = build_sound_query(keeping ? std::vector<std::string>{"selection:"} : std::vector<std::string>{},
                                   keeping ? FlagMap{} : FlagMap{{"not", {"selection:"}}});
    ASSERT_TRUE(query) << query.error().message;
    // run_with has no way to set changing and keeping, so its steps are repeated here with both.
    auto s = services();
    s.selection = []() -> Result<SoundKeys, CmdError> { return SoundKeys{}; };
    s.changing = true;
    s.keeping = keeping;
    auto taken = evaluate_sound_query(s, *query);
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_EQ(taken->keys.size(), keeping ? 0u : every);
    EXPECT_EQ(taken->warnings, std::vector<std::string>{"selection: holds no sound"});
  }
}

TEST_F(SelectionRefs, RefusalsOfTheWindowAndOfItsAbsence) {
  struct Case {
    const char* name;
    std::function<Result<SoundKeys, CmdError>()> window;
    std::string select;
    const char* code;
    std::string message;
  };
  const std::string no_window = "selection: cannot be used here (the app window is not available)";
  // Below a not, a missing window must not pass for an empty selection: the condition would then
  // choose every sound instead of refusing.
  const Case cases[] = {
      {"no window", nullptr, R"({"ref":"selection:"})", "notReady", no_window},
      {"no window, below a not", nullptr, R"({"not":{"ref":"selection:"}})", "notReady", no_window},
      {"the window's own refusal passes unchanged",
       []() -> Result<SoundKeys, CmdError> {
         return unexpected(CmdError::make("notReady", "the app window cannot answer yet (the window did not answer in time)"));
       },
       R"({"ref":"selection:"})", "notReady", "the app window cannot answer yet (the window did not answer in time)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = run_with(c.window, {}, {{"select", {c.select}}});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().code, c.code);
    EXPECT_EQ(e.error().message, c.message);
  }
  auto hint = run_with(nullptr, {"selection:"});
  ASSERT_FALSE(hint);
  EXPECT_EQ(hint.error().hint.value_or(""), "select the sounds with a search instead, or use checked:");
  // checked: needs no window.
  EXPECT_TRUE(run_with(nullptr, {"checked:"}));
}

// A change meets selection: after it began: it has what its request carried.
TEST_F(SelectionRefs, AChangeReadsTheSelectionItsRequestCarried) {
  auto carried = [](std::shared_ptr<const PrefetchedSelection> fetched) {
    // The lambda holds its own shared_ptr, so it stays valid after `carried` returns, and repeated
    // calls resolve from the same carried value.
    return [fetched] { return prefetched_selection(fetched); };
  };
  auto door_and_wind = std::make_shared<const PrefetchedSelection>(std::vector<WindowSelectionKey>{{1, 2}, {2, 8}});
  auto e = run_with(carried(door_and_wind), {"selection:"});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(names(*e), (Names{"door.wav", "wind.wav"}));
  ASSERT_TRUE(run_with(carried(door_and_wind), {"selection:"})) << "each resolution gets its own copy";

  struct Case {
    const char* name;
    std::shared_ptr<const PrefetchedSelection> fetched;
    const char* code;
    const char* message;
    const char* hint;
  };
  // A null pointer and a stored refusal are told apart: with nothing carried the answer is an
  // internal error, while a stored refusal comes back with its own code, message and hint
  // unchanged.
  const Case cases[] = {
      {"nothing carried", nullptr, "internal", "selection: was not received from the app before the change",
       "retry; if it repeats, see the app's log"},
      {"the window's refusal when it was asked",
       std::make_shared<const PrefetchedSelection>(unexpected(
           CmdError::make("notReady", "the app window cannot answer yet (the window did not answer in time)").with_hint("wait"))),
       "notReady", "the app window cannot answer yet (the window did not answer in time)", "wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = run_with(carried(c.fetched), {}, {{"select", {R"({"ref":"selection:"})"}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().hint.value_or(""), c.hint);
  }
}

}  // namespace
}  // namespace orvane::cli::queries::testing
