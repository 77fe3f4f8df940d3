// Reading a plan document: its shape, the op table, fields and $ref.
#include "cli_plans/plan_input.h"

#include <gtest/gtest.h>

namespace orvane::cli::plans {
namespace {

// Repeats one op n times as a plan text: two ops give {"ops":[op,op]}, with a comma before each op
// but the first.
std::string ops_of(int n, const std::string& op) {
  std::string text = "{\"ops\":[";
  for (int i = 0; i < n; ++i) text += (i ? "," : "") + op;
  return text + "]}";
}

// Checks code and full message of each refusal, from the outer shape of the document down to
// single fields and references.
TEST(PlanInput, RefusalsOfTheDocumentAndItsOps) {
  struct Case {
    // A std::string and not a char pointer, because the long plan is put together at run time.
    std::string text;
    const char* code;
    const char* message;
  };
  const std::string create = R"({"op":"create","name":"A"})";
  // Where an input has several faults, the case also fixes which one is named. With "zz" and then
  // a null "aa", the unknown field "aa" is reported, ahead of both "zz" and the null. The 201 ops
  // are one above the limit.
  const Case cases[] = {
      {"[1]", "badArgs", "--plan takes one JSON object: {\"ops\":[\u2026]}"},
      {"{}", "badArgs", "--plan needs \"ops\": {\"ops\":[{\"op\":\u2026}, \u2026]}"},
      {R"({"q":"rain"})", "badArgs", "--plan takes a plan ({\"ops\":[\u2026]}), but this looks like conditions"},
      {R"({"ops":[],"dry_run":true})", "badArgs", "--plan: unknown key \"dry_run\" (a plan has only \"ops\")"},
      {R"({"ops":[]})", "badArgs", "the plan has no ops"},
      {ops_of(201, create), "tooMany", "the plan has 201 ops; one plan takes at most 200"},
      {R"({"ops":[3]})", "badArgs", "op 1: each op is a JSON object with \"op\""},
      {R"({"ops":[{"op":"Rename"}]})", "badArgs", "op 1: update tags --plan has no op \"Rename\""},
      {R"({"ops":[{"op":"create","name":"A","zz":1,"aa":null}]})", "badArgs", "op 1 (create): unknown field \"aa\""},
      {R"({"ops":[{"op":"create","name":null}]})", "badArgs", "op 1 (create): \"name\" is null; leave it out instead"},
      {R"({"ops":[{"op":"rename","name":"x"}]})", "badArgs", "op 1 (rename): needs \"target\""},
      {R"({"ops":[{"op":"rename","target":"tag:A","name":"x"},{"op":"move","target":{"$ref":1},"top":true}]})", "badArgs",
       "op 2 (move): {\"$ref\": 1} must point to an earlier op of this plan that creates something"},
      {R"({"ops":[{"op":"create","name":"x","parent":{"$ref":1}}]})", "badArgs",
       "op 1 (create): {\"$ref\": 1} must point to an earlier op of this plan that creates something"},
      {R"({"ops":[{"op":"create","name":"x","parent":{"$ref":0}}]})", "badArgs",
       "op 1 (create): \"parent\": {\"$ref\": n} takes the number of an earlier op (from 1)"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because the plan of 201 ops would flood the output.
    SCOPED_TRACE(c.text.substr(0, 80));
    auto got = read_plan_input(PlanKind::Tags, c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
  }
  // The hint lists the ops that tag plans do know.
  auto unknown = read_plan_input(PlanKind::Tags, R"({"ops":[{"op":"Rename"}]})");
  EXPECT_EQ(unknown.error().hint, "one of: create, rename, move, delete, sort_children");
  // The details carry the op's number and name as data, so a caller need not parse the message.
  auto wrapped = read_plan_input(PlanKind::Tags, R"({"ops":[{"op":"create"}]})");
  EXPECT_EQ(wrapped.error().details->dump(), R"({"op":1,"op_name":"create"})");
  auto bad_json = read_plan_input(PlanKind::Tags, "{\"ops\":");
  // Compares just the beginning, as the text in the parentheses is not fixed by this test.
  EXPECT_TRUE(bad_json.error().message.starts_with("--plan is not valid JSON (")) << bad_json.error().message;
}

// The accepting side of the limit: 200 ops pass where 201 are refused above.
TEST(PlanInput, TwoHundredOpsAndAByteOrderMarkAreRead) {
  auto many = read_plan_input(PlanKind::Tags, ops_of(200, R"({"op":"create","name":"A"})"));
  ASSERT_TRUE(many) << many.error().message;
  EXPECT_EQ(many->size(), 200u);
  // Ops are numbered from 1, as $ref and the messages count them, so the last of 200 is number
  // 200.
  EXPECT_EQ(many->back().number, 200u);
  // The byte order mark follows a newline and a space, so it has to be skipped even when it is not
  // the very first byte.
  auto marked = read_plan_input(PlanKind::Tags, "\n \xEF\xBB\xBF" R"({"ops":[{"op":"create","name":"A"},{"op":"move","target":{"$ref":1},"top":true}]})" "\n");
  ASSERT_TRUE(marked) << marked.error().message;
  // The op's name is taken out of its fields, which leaves the arguments.
  EXPECT_FALSE(marked->front().fields.contains("op"));
}

// One request is changed step by step, so each check depends on the flags left by the lines before
// it.
TEST(PlanInput, FlagRules) {
  CmdRequest r;
  r.verb = "update";
  r.target = "tags";
  EXPECT_EQ(check_plan_flag(r).error().message, "this command needs --plan");
  // Two values stand for a flag given twice.
  r.flags["plan"] = {"{}", "{}"};
  EXPECT_EQ(check_plan_flag(r).error().message, "--plan can be given only once");
  r.flags["plan"] = {"{}"};
  r.flags["top"] = {"true"};
  r.flags["sort-children"] = {"name"};
  // Both top and sort-children are set here; the message names the latter.
  EXPECT_EQ(check_plan_flag(r).error().message, "--plan cannot be combined with --sort-children; put every change in the plan's ops");
  r.flags.erase("top");
  r.flags.erase("sort-children");
  // A dry run is the one flag tried here that goes together with a plan.
  r.flags["dry-run"] = {"true"};
  EXPECT_TRUE(check_plan_flag(r));
  // References belong inside the ops, so one on the command line is refused.
  r.refs = {"tag:A"};
  EXPECT_FALSE(check_plan_flag(r));
  // The singular target has no kind of plan, unlike tags.
  r.target = "tag";
  EXPECT_EQ(plan_kind_for_target(r).error().message, "this command does not take --plan");
}

}  // namespace
}  // namespace orvane::cli::plans
