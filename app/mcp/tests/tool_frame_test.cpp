// The tool call frame by class: gate side, the exit refusal, the window's
// mutation count, the activity entry and the reply's two failure shapes.
#include "mcp/tool_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::mcp {
namespace {

// Records every gate and mutation-count step in one sequence.
struct Trace {
  std::vector<std::string> steps;
};

// Writes into the same Trace as the Frame's mutation hooks and body, so the order between gate,
// count and body can be compared as one list.
class RecordingGate : public ToolGate {
 public:
  explicit RecordingGate(std::shared_ptr<Trace> t) : t_(std::move(t)) {}
  void lock_shared() override { t_->steps.push_back("lock_shared"); }
  void unlock_shared() override { t_->steps.push_back("unlock_shared"); }
  void lock() override { t_->steps.push_back("lock"); }
  void unlock() override { t_->steps.push_back("unlock"); }

 private:
  std::shared_ptr<Trace> t_;
};

// One tool call setup per instance. Tests that need an empty trace and activity list build a new
// Frame, as both keep growing over repeated runs.
struct Frame {
  std::shared_ptr<Trace> trace = std::make_shared<Trace>();
  McpDeps deps;
  bool exiting = false;

  Frame() {
    deps.gate = std::make_shared<RecordingGate>(trace);
    // Reads the flag through this at call time, so a test can set exiting after construction. A
    // copied or moved Frame would still consult the old object's flag.
    deps.app_exiting = [this] { return exiting; };
    // The hook returns its own undo: "leave_mutation" is recorded when the returned function is
    // called, not when the hook returns. Both closures share ownership of the trace.
    deps.enter_mutation_state = [t = trace] {
      t->steps.push_back("enter_mutation");
      return std::function<void()>([t] { t->steps.push_back("leave_mutation"); });
    };
  }
  // The body ignores everything but the prepared result, which may be a reply or an error, and
  // marks where it ran among the gate steps.
  ToolOutcome run(ToolClass cls, BodyOutcome result) {
    return run_in_frame(deps, "orvane_x", cls, [this, result] {
      trace->steps.push_back("body");
      return result;
    });
  }
  // Copies the entries out, so assertions hold no references into the monitor's state.
  std::vector<ActivityEntry> entries() {
    return deps.monitor->with([](MonitorState& s) {
      return std::vector<ActivityEntry>(s.activity.begin(), s.activity.end());
    });
  }
};

using Steps = std::vector<std::string>;

TEST(ToolFrame, EachClassTakesItsSideOfTheGateAndRecordsOneEntry) {
  struct Case {
    const char* name;
    ToolClass cls;
    Steps steps;
  };
  // For a changing tool the mutation count encloses the gate: it is entered before the lock and
  // left after the unlock.
  const Case cases[] = {
      {"changing",
       ToolClass::Changing,
       {"enter_mutation", "lock", "body", "unlock", "leave_mutation"}},
      {"reading", ToolClass::Reading, {"lock_shared", "body", "unlock_shared"}},
      {"ungated", ToolClass::Ungated, {"body"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    // The keys are deliberately out of alphabetical order: a sorting dump would give {"a":1,"b":2}
    // and fail the text check.
    auto out = f.run(c.cls, BodyReply{{{"b", 2}, {"a", 1}}, "did it"});
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->is_error);
    ASSERT_EQ(out->content.size(), 1u);
    EXPECT_EQ(out->content[0]["type"], "text");
    EXPECT_EQ(out->content[0]["text"], R"({"b":2,"a":1})") << "compact, in the body's key order";
    // Compares the whole list, so an extra, repeated or reordered step fails as well as a missing
    // one.
    EXPECT_EQ(f.trace->steps, c.steps);
    auto entries = f.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, ActivityKind::Tool);
    EXPECT_EQ(entries[0].name, "orvane_x");
    EXPECT_EQ(entries[0].detail, "did it");
    EXPECT_TRUE(entries[0].ok);
    EXPECT_TRUE(entries[0].elapsed_ms.has_value());
  }
}

TEST(ToolFrame, AtExitChangingToolsRefuseWithoutEntryWhileReadersAnswer) {
  Frame f;
  f.exiting = true;
  auto refused = f.run(ToolClass::Changing, BodyReply{{{"ok", true}}, "changed"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kInternalError);
  EXPECT_EQ(refused.error().message, kShutdownRefusal);
  EXPECT_FALSE(refused.error().data);
  // A refused call still raises the mutation count and must drop it again, or the count would stay
  // raised.
  EXPECT_EQ(f.trace->steps, (Steps{"enter_mutation", "leave_mutation"})) << "no gate, no body";
  EXPECT_TRUE(f.entries().empty());

  // Runs on the same Frame, still exiting, so the two entries expected below come from these two
  // calls and none from the refusal.
  for (ToolClass cls : {ToolClass::Reading, ToolClass::Ungated}) {
    auto read = f.run(cls, BodyReply{{{"n", 3}}, "read"});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->content[0]["text"], R"({"n":3})");
  }
  auto entries = f.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].detail, "read");
  EXPECT_EQ(entries[1].detail, "read");
}

TEST(ToolFrame, BodyErrorsPassThroughAndAreRecordedWithTheirCode) {
  struct Case {
    McpError error;
    const char* detail;
  };
  // The expected detail carries the code alone; the message and the echoed value stay out of the
  // activity entry.
  const Case cases[] = {
      {invalid_params_echo("unknown id", "x9"), "ERR code=-32602"},
      {McpError{kInternalError, "search failed", std::nullopt}, "ERR code=-32603"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    Frame f;
    auto out = f.run(ToolClass::Changing, unexpected(c.error));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, c.error.code);
    EXPECT_EQ(out.error().message, c.error.message);
    EXPECT_EQ(out.error().data, c.error.data);
    // An error from the body must still release the gate and leave the mutation count, in the same
    // order as a success.
    EXPECT_EQ(f.trace->steps,
              (Steps{"enter_mutation", "lock", "body", "unlock", "leave_mutation"}));
    auto entries = f.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].detail, c.detail);
    EXPECT_FALSE(entries[0].ok);
  }
}

TEST(ToolFrame, AReplyQuotingBytesThatAreNotUtf8IsAnsweredWithThemReplacedAfterAnOkEntry) {
  Frame f;
  json::Json reply = json::Json::object();
  // The space after \xff matters: a hex escape takes every hex digit that follows, so a "b"
  // directly after it would be swallowed.
  reply["name"] = std::string("bad \xff byte");  // a stored name, not UTF-8
  auto out = f.run(ToolClass::Reading, BodyReply{reply, "listed"});
  ASSERT_TRUE(out) << out.error().message;
  // EF BF BD is U+FFFD, the replacement character in UTF-8: the single bad byte becomes three, and
  // the text around it is unchanged.
  EXPECT_EQ(out->content[0]["text"], "{\"name\":\"bad \xEF\xBF\xBD byte\"}");
  auto entries = f.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].ok) << "the entry is written before the reply";
  EXPECT_EQ(entries[0].detail, "listed");
  EXPECT_EQ(f.trace->steps, (Steps{"lock_shared", "body", "unlock_shared"}));
}

TEST(ToolFrame, WithoutHooksToolsStillRun) {
  McpDeps deps;  // no gate, no mutation count
  // Changing is the class that uses both the exclusive gate and the mutation hook, so it exercises
  // their absence.
  auto out = run_in_frame(deps, "orvane_y", ToolClass::Changing, [] {
    // Naming BodyOutcome makes the lambda return the outcome type; otherwise its return type would
    // be deduced as BodyReply.
    return BodyOutcome(BodyReply{{{"ok", true}}, "y"});
  });
  ASSERT_TRUE(out);
  EXPECT_EQ(out->content[0]["text"], R"({"ok":true})");
}

}  // namespace
}  // namespace orvane::mcp
