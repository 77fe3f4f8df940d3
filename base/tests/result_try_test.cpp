/*
 * Checks the macros that return early when a Result holds an error. Helper functions each use one
 * spelling of ORVANE_TRY or ORVANE_TRY_ASSIGN on make or make_void, and a table runs each with
 * success and failure. Further tests cover how the error converts to the caller's type, that named
 * Results are left intact, that temporaries are moved, and that the expression runs once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane {
namespace {

struct Err {
  std::string message;
};

// The caller's error type, built from the callee's the way a layer wraps a
// lower layer's error.
struct WideErr {
  WideErr(Err e) : message("wrapped: " + std::move(e.message)) {}  // NOLINT: implicit on purpose
  std::string message;
};

// Built from Err only explicitly; `return unexpected(e)` still converts it.
struct StrictErr {
  explicit StrictErr(const Err& e) : message("strict: " + e.message) {}
  std::string message;
};

// Long enough that a moved-from std::string would be left empty.
const std::string kLongText = "a value too long for the small-string buffer of any library";

Result<std::string, Err> make(bool ok) {
  if (ok) return kLongText;
  return unexpected(Err{"no value"});
}

Result<void, Err> make_void(bool ok) {
  if (ok) return {};
  return unexpected(Err{"no value"});
}

// Each forwards make(ok) (or make_void) through one spelling of the macros.
Result<std::string, WideErr> via_try_void(bool ok) {
  // The caller's error type differs from the callee's, so the early return has to go through
  // WideErr's converting constructor, which adds "wrapped: ".
  ORVANE_TRY(make_void(ok));
  return std::string("done");
}
Result<std::string, WideErr> via_try_value(bool ok) {
  ORVANE_TRY(make(ok));
  return std::string("done");
}
Result<std::string, WideErr> via_try_named(bool ok) {
  auto r = make(ok);
  // On success r must still hold its value, because the next line reads it.
  ORVANE_TRY(r);
  return *r;
}
Result<std::string, WideErr> via_assign_auto(bool ok) {
  // The variable has to land in the enclosing scope. If the macro wrapped its work in a block of
  // its own, v would be gone by the return.
  ORVANE_TRY_ASSIGN(auto v, make(ok));
  return v;
}
Result<std::string, WideErr> via_assign_const(bool ok) {
  ORVANE_TRY_ASSIGN(const auto v, make(ok));
  return v;
}
Result<std::string, WideErr> via_assign_typed(bool ok) {
  ORVANE_TRY_ASSIGN(std::string v, make(ok));
  return v;
}
Result<std::string, WideErr> via_assign_existing(bool ok) {
  // Differs from kLongText, so a macro that skipped the assignment or filled a new variable would
  // show in the result.
  std::string v = "before";
  ORVANE_TRY_ASSIGN(v, make(ok));
  return v;
}
// Both uses share one source line, so any helper names the macro makes must differ by more than
// the line number. The first always succeeds; ok decides the second.
Result<std::string, WideErr> via_two_on_one_line(bool ok) {
  // clang-format off
  ORVANE_TRY_ASSIGN(auto a, make(true)); ORVANE_TRY_ASSIGN(auto b, make(ok));
  // clang-format on
  return a == b ? std::string(a) : std::string("differ");
}
// Here the macro and its semicolon must form a single statement, and the else must still belong to
// this if. When ok is false the macro returns, so the last line is reached only if the error was
// not forwarded.
Result<std::string, WideErr> via_try_in_unbraced_if(bool ok) {
  if (!ok)
    ORVANE_TRY(make(ok));
  else
    return std::string("done");
  return std::string("unreachable");
}

// One row per spelling; they share a signature, so a plain function pointer is enough.
struct ForwardCase {
  const char* name;
  Result<std::string, WideErr> (*run)(bool);
  std::string on_success;
};

TEST(ResultTry, ForwardsTheErrorAndKeepsTheValue) {
  const std::vector<ForwardCase> cases = {
      {"void result", via_try_void, "done"},
      {"value result", via_try_value, "done"},
      {"named result", via_try_named, kLongText},
      {"assign to auto", via_assign_auto, kLongText},
      {"assign to const auto", via_assign_const, kLongText},
      {"assign to a typed declaration", via_assign_typed, kLongText},
      {"assign to an existing variable", via_assign_existing, kLongText},
      {"two on one line", via_two_on_one_line, kLongText},
      {"inside an unbraced if", via_try_in_unbraced_if, "done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ok = c.run(true);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, c.on_success);
    // Both make functions fail with "no value", so the same wrapped text is expected from each
    // spelling.
    auto failed = c.run(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "wrapped: no value");
  }
}

TEST(ResultTry, ConvertsTheErrorAsTheCallersReturnDoes) {
  // StrictErr has an explicit constructor, so a plain return of an Err would not compile here. On
  // failure the first macro returns already, and the prefix must appear once.
  auto strict = [](bool ok) -> Result<int, StrictErr> {
    ORVANE_TRY(make(ok));
    ORVANE_TRY_ASSIGN(auto v, make(ok));
    return static_cast<int>(v.size());
  };
  ASSERT_TRUE(strict(true));
  ASSERT_FALSE(strict(false));
  EXPECT_EQ(strict(false).error().message, "strict: no value");

  // The same error type passes through untouched.
  auto same = [](bool ok) -> Result<void, Err> {
    ORVANE_TRY(make(ok));
    return {};
  };
  ASSERT_FALSE(same(false));
  EXPECT_EQ(same(false).error().message, "no value");
}

TEST(ResultTry, NamedResultIsNotMovedFrom) {
  // The long text is the error message this time: had the macro moved it out, the check after the
  // call would find it changed.
  Result<std::string, Err> failed = unexpected(Err{kLongText});
  auto forward_failed = [&]() -> Result<void, Err> {
    ORVANE_TRY(failed);
    return {};
  };
  ASSERT_FALSE(forward_failed());
  EXPECT_EQ(failed.error().message, kLongText);

  Result<std::string, Err> held = kLongText;
  auto copy_out = [&]() -> Result<std::string, Err> {
    ORVANE_TRY(held);
    // Assigning from a named Result must copy, leaving held as it was.
    ORVANE_TRY_ASSIGN(auto v, held);
    return v;
  };
  ASSERT_TRUE(copy_out());
  EXPECT_EQ(*held, kLongText);
}

TEST(ResultTry, TemporariesMoveSoMoveOnlyTypesPass) {
  // Neither the value nor the error can be copied, so a copy of either inside the macros would
  // stop this from compiling. Each call builds fresh pointers, so forward can ask twice.
  auto owned = [](bool ok) -> Result<std::unique_ptr<int>, std::unique_ptr<std::string>> {
    if (ok) return std::make_unique<int>(7);
    return unexpected(std::make_unique<std::string>("gone"));
  };
  auto forward = [&](bool ok) -> Result<int, std::unique_ptr<std::string>> {
    ORVANE_TRY(owned(ok));
    ORVANE_TRY_ASSIGN(std::unique_ptr<int> p, owned(ok));
    return *p;
  };
  ASSERT_TRUE(forward(true));
  EXPECT_EQ(*forward(true), 7);
  auto failed = forward(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(*failed.error(), "gone");
}

TEST(ResultTry, EvaluatesTheExpressionOnce) {
  struct Case {
    const char* name;
    bool ok;
  };
  for (const Case c : {Case{"on success", true}, Case{"on failure", false}}) {
    SCOPED_TRACE(c.name);
    int try_calls = 0;
    int assign_calls = 0;
    // Counts how often the macro's argument is evaluated. A macro that pasted the argument once
    // for the test and again for the error or value would reach 2.
    auto counted = [&](int& calls) {
      ++calls;
      return make(c.ok);
    };
    auto run_try = [&]() -> Result<void, Err> {
      ORVANE_TRY(counted(try_calls));
      return {};
    };
    auto run_assign = [&]() -> Result<std::string, Err> {
      ORVANE_TRY_ASSIGN(auto v, counted(assign_calls));
      return v;
    };
    EXPECT_EQ(run_try().has_value(), c.ok);
    EXPECT_EQ(run_assign().has_value(), c.ok);
    // Holds for both outcomes, as the repeat could sit on either branch.
    EXPECT_EQ(try_calls, 1);
    EXPECT_EQ(assign_calls, 1);
  }
}

}  // namespace
}  // namespace orvane
