#pragma once
// The frame of a crash test: a change run in a forked child that SIGKILLs
// itself just before a chosen journal write, then the catalogue opened and
// repaired as the next start does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "domain_mutation/startup_recovery.h"
#include "fixture.h"
#include "journal_state_word.h"
#include "test_support/child_process.h"

namespace orvane::domain::mutation::testing {

using infra::database::Db;

struct KilledChange {
  int status = 0;       // 0: the change ran to the end; -1: it was killed; else the child's failure
  std::string left_in;  // the journal's state the repair found
};

namespace detail {
inline int g_stop_at = 0;
inline int g_writes = 0;
inline void stop_before_write(std::string_view) {
  if (++g_writes == g_stop_at) std::raise(SIGKILL);
}
}  // namespace detail

// `change` runs in the child on the catalogue in `dir` and gives the child's
// exit code (0 when every step succeeded). The repair is checked to leave no
// journal behind; the catalogue is closed again when this returns.
inline KilledChange kill_at_journal_write(const std::filesystem::path& dir, int stop_at,
                                          const std::function<int(Db&)>& change) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return {-3, ""};
  }
  if (pid == 0) {
    detail::g_stop_at = stop_at;
    set_journal_write_observer_for_tests(&detail::stop_before_write);
    auto db = infra::database::testing::open_test_db(dir);
    _exit(change(db));
  }
  KilledChange run;
  run.status = orvane::testing::wait_for_child(pid);
  auto db = infra::database::testing::open_test_db(dir);
  run.left_in = journal_state_of(db);
  recover_journal_at_startup(db);
  EXPECT_EQ(journal_state_of(db), "none") << "left in " << run.left_in;
  infra::database::close_databases(db);
  return run;
}

}  // namespace orvane::domain::mutation::testing
