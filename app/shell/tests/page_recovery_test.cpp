/*
 * Feeds PageRecovery scripted runs of page deaths and signs of life, compares the actions it gives
 * back, then checks the address used for a reloaded page.
 */
#include "page_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::shell {
namespace {

using Action = PageRecovery::Action;

// Each step: the page dies ('x') or speaks ('s'); the actions taken on the deaths.
std::vector<Action> run(std::string_view steps) {
  // A new object for each script, so no count carries over between cases.
  PageRecovery recovery;
  std::vector<Action> out;
  for (char step : steps) {
    // Only a death adds an action, so "sxsx" yields two entries.
    if (step == 'x') out.push_back(recovery.page_gone());
    else recovery.page_spoke();
  }
  return out;
}

TEST(PageRecovery, ReloadsAPageThatCameBackAndNeverLoops) {
  struct Case {
    const char* name;
    std::string_view steps;
    std::vector<Action> want;
  };
  // In the longest script the page speaks before each death, yet the fourth death gets StayDown:
  // speaking again does not bring back unlimited reloads.
  const Case cases[] = {
      {"one crash", "sx", {Action::Reload}},
      {"a crash before the page ever spoke", "x", {Action::Reload}},
      {"dies again before the reloaded page spoke", "sxx", {Action::Reload, Action::StayDown}},
      {"and stays down however often it is told", "sxxx", {Action::Reload, Action::StayDown, Action::StayDown}},
      {"came back, then died again", "sxsx", {Action::Reload, Action::Reload}},
      {"a page that keeps dying stops being reloaded", "sxsxsxsx",
       {Action::Reload, Action::Reload, Action::Reload, Action::StayDown}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.steps), c.want);
  }
}

TEST(PageRecovery, TheReloadedPageIsTheSamePageMarked) {
  // The mark joins with ? or, after an existing query, with &; it is not added twice, and the
  // fragment goes.
  EXPECT_EQ(recovered_page_uri("orvane://app/index.html"), "orvane://app/index.html?recovered=1");
  EXPECT_EQ(recovered_page_uri("orvane://app/index.html?recovered=1"), "orvane://app/index.html?recovered=1");
  EXPECT_EQ(recovered_page_uri("orvane://app/help.html?lang=en#top"), "orvane://app/help.html?lang=en&recovered=1");
}

}  // namespace
}  // namespace orvane::shell
