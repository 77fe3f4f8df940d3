// An assistant's rules edits: what they replaced is kept for the user, who can
// keep the change or revert it.
#include "mcp/ai_rules_change.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mcp/ai_rules.h"
#include "test_support/temp_dir.h"

namespace orvane::mcp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A missing file gives nullopt and an empty file gives an empty string, so a test can tell rules
// that were removed from rules that were cleared.
std::optional<std::string> file(const fs::path& p) {
  if (!fs::exists(p)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AssistantRulesEdit : public ::testing::Test {
 protected:
  fs::path rules() const { return dir / "ai-rules.md"; }
  // Tests look at this file only for its presence. Its content has a form of its own: arbitrary
  // text such as "garbage" in it is refused as malformed.
  fs::path kept() const { return dir / "ai-rules.md.previous"; }
  void user_writes(std::string_view text) { std::ofstream(rules(), std::ios::binary) << text; }
  // The result has two layers: the outer one fails when the kept file cannot be read, the inner
  // one is empty when no change waits. EXPECT does not end the test, so a default change is
  // returned rather than dereferencing an empty result.
  AssistantRulesChange change() {
    auto c = read_assistant_rules_change(dir.path());
    EXPECT_TRUE(c) << (c ? "" : c.error());
    EXPECT_TRUE(c && *c) << "a change waits for the user";
    return c && *c ? **c : AssistantRulesChange{};
  }
  // A read error gives false, so true proves both that the read worked and that it found no
  // change.
  bool nothing_waits() {
    auto c = read_assistant_rules_change(dir.path());
    return c && !*c;
  }
  TempDir dir;
};

TEST_F(AssistantRulesEdit, RevertPutsTheUsersBytesBackExactly) {
  const std::string mine =
      "prefer mono\r\nno \xE2\x80\x8B hidden\n";  // bytes cleaning would change
  user_writes(mine);
  ASSERT_TRUE(nothing_waits());
  ASSERT_TRUE(update_ai_rules_by_assistant(dir.path(), "always search foley first"));
  ASSERT_TRUE(update_ai_rules_by_assistant(dir.path(), "second edit"));
  auto c = change();
  EXPECT_EQ(c.previous, mine) << "the second edit keeps what the user last had";
  EXPECT_EQ(c.current, "second edit");

  ASSERT_TRUE(revert_assistant_rules_change(dir.path()));
  EXPECT_EQ(file(rules()), mine);
  EXPECT_FALSE(fs::exists(kept()));
  EXPECT_TRUE(nothing_waits());
  EXPECT_TRUE(revert_assistant_rules_change(dir.path())) << "nothing to revert is no error";
  EXPECT_EQ(file(rules()), mine);
}

TEST_F(AssistantRulesEdit, ARulesFileCreatedByAnAssistantIsRemovedOnRevert) {
  // No rules file exists before this edit, so the previous text is nullopt and not an empty
  // string; that difference is why the revert removes the file instead of leaving an empty one.
  ASSERT_TRUE(update_ai_rules_by_assistant(dir.path(), "new rules"));
  auto c = change();
  EXPECT_EQ(c.previous, std::nullopt);
  EXPECT_EQ(c.current, "new rules");
  ASSERT_TRUE(revert_assistant_rules_change(dir.path()));
  EXPECT_FALSE(fs::exists(rules()));
  EXPECT_TRUE(nothing_waits());
}

TEST_F(AssistantRulesEdit, KeepingForgetsTheOldTextAndTheNextEditKeepsTheNewOne) {
  user_writes("v1");
  ASSERT_TRUE(update_ai_rules_by_assistant(dir.path(), "v2"));
  ASSERT_TRUE(keep_assistant_rules_change(dir.path()));
  EXPECT_TRUE(nothing_waits());
  EXPECT_EQ(file(rules()), "v2");
  // Once kept, "v2" counts as the user's text, so this edit must record "v2" and not "v1".
  ASSERT_TRUE(update_ai_rules_by_assistant(dir.path(), "v3"));
  EXPECT_EQ(change().previous, "v2");
}

TEST_F(AssistantRulesEdit, ARefusedEditKeepsNothing) {
  user_writes("mine");
  // One byte over the limit, in letters that cleaning leaves alone, so the cleaned text is too
  // long as well.
  auto too_long = update_ai_rules_by_assistant(dir.path(), std::string(kAiRulesMaxBytes + 1, 'a'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), kRulesTooLong);
  EXPECT_FALSE(fs::exists(kept()));
  EXPECT_EQ(file(rules()), "mine");

  fs::remove(rules());
  fs::create_directory(rules());  // the rules file cannot be read: nothing is replaced
  EXPECT_FALSE(update_ai_rules_by_assistant(dir.path(), "x"));
  EXPECT_FALSE(fs::exists(kept()));
  EXPECT_TRUE(fs::is_directory(rules()));
}

// The byte FF cannot occur in UTF-8. The shown text has U+FFFD in its place, which is EF BF BD in
// UTF-8.
TEST_F(AssistantRulesEdit, TextThatIsNotUtf8IsShownWithReplacementCharacters) {
  user_writes("ok \xFF end");
  ASSERT_TRUE(update_ai_rules_by_assistant(dir.path(), "clean"));
  EXPECT_EQ(change().previous, "ok \xEF\xBF\xBD end");
  ASSERT_TRUE(revert_assistant_rules_change(dir.path()));
  EXPECT_EQ(file(rules()), "ok \xFF end") << "the revert restores the bytes, not the shown text";
}

TEST_F(AssistantRulesEdit, AMalformedKeptFileIsAnError) {
  std::ofstream(kept(), std::ios::binary) << "garbage";
  EXPECT_FALSE(read_assistant_rules_change(dir.path()));
  EXPECT_FALSE(revert_assistant_rules_change(dir.path()));
  // An edit is refused too while the kept file is malformed. Keeping needs nothing from the old
  // text, so it can still clear the file.
  EXPECT_FALSE(update_ai_rules_by_assistant(dir.path(), "x"));
  EXPECT_TRUE(keep_assistant_rules_change(dir.path())) << "keeping clears it";
  EXPECT_TRUE(nothing_waits());
}

}  // namespace
}  // namespace orvane::mcp
