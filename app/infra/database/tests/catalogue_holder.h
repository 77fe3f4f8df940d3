#pragma once
// Another program writing a library's catalogue (an sqlite3 shell inside a
// transaction). It holds meta.db until a connection waiting for it asks (the
// library's own, or the one a change run in attempts waits with outside its
// locks): then it lets go, or keeps it and the wait ends there, as the busy
// timeout would. Whether a connection asked at all says whether a write
// waited or was refused at once. Letting go gives the connection back its
// busy timeout. Or it keeps the asking connection waiting until the test lets
// go or ends the wait, as the wait's limit would.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/catalogue_attempts.h"
#include "database/db.h"

namespace orvane::infra::database::testing {

class CatalogueHolder {
 public:
  enum class Then { LetsGo, KeepsIt, Waits };

  CatalogueHolder(Db& db, std::string uuid, Then then) : db_(db), uuid_(std::move(uuid)), then_(then) {
    const auto meta = db.data_dir() / "libs" / uuid_ / "meta.db";
    auto opened = Connection::open(meta, OpenFlags::kNoCreate);
    EXPECT_TRUE(opened);
    if (!opened) return;
    other_ = std::move(*opened);
    EXPECT_TRUE(other_.execute_batch("BEGIN IMMEDIATE"));
    EXPECT_TRUE(db::with_library(db_, uuid_, [&](Connection& c) {
      set_busy_handler_for_tests(c, &CatalogueHolder::on_busy, this);
      return Result<void, DbError>{};
    }));
    meta_ = meta;
    bool first = false;
    {
      std::lock_guard lock(holders_mutex());
      first = holders().empty();
      holders().push_back(this);
    }
    // Set outside the holders' lock: the hook runs under the waiter's own.
    if (first) {
      set_catalogue_wait_hook_for_tests([](Connection& waiter, const std::filesystem::path& held) {
        std::lock_guard lock(holders_mutex());
        for (CatalogueHolder* h : holders()) {
          std::error_code same;
          if (std::filesystem::equivalent(held, h->meta_, same)) set_busy_handler_for_tests(waiter, &CatalogueHolder::on_busy, h);
        }
      });
    }
  }
  CatalogueHolder(const CatalogueHolder&) = delete;
  CatalogueHolder& operator=(const CatalogueHolder&) = delete;
  ~CatalogueHolder() {
    bool last = false;
    {
      std::lock_guard lock(holders_mutex());
      std::erase(holders(), this);
      last = holders().empty();
    }
    if (last) set_catalogue_wait_hook_for_tests(nullptr);
    let_go();
    (void)db::with_library(db_, uuid_, [](Connection& c) {
      EXPECT_TRUE(c.set_busy_timeout_ms(5000));
      return Result<void, DbError>{};
    });
  }

  // How often a connection asked for the catalogue.
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // A connection kept waiting (Waits) is told the wait is over.
  void end_wait() {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  // Lets go now, whoever asks later.
  void let_go() {
    std::lock_guard lock(mutex_);
    if (!other_.is_autocommit()) (void)other_.execute_batch("ROLLBACK");
  }

 private:
  static int on_busy(void* self, int) {
    auto* h = static_cast<CatalogueHolder*>(self);
    std::lock_guard lock(h->mutex_);
    ++h->asked_;
    switch (h->then_) {
      case Then::KeepsIt: return 0;
      case Then::LetsGo:
        if (!h->other_.is_autocommit()) (void)h->other_.execute_batch("ROLLBACK");
        return 1;
      case Then::Waits: break;
    }
    if (h->ended_) return 0;
    sqlite3_sleep(1);
    return 1;
  }

  // Every holder alive, for the connection that waits outside a change's locks.
  static std::mutex& holders_mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<CatalogueHolder*>& holders() {
    static std::vector<CatalogueHolder*> all;
    return all;
  }

  Db& db_;
  std::string uuid_;
  std::filesystem::path meta_;
  Then then_;
  std::mutex mutex_;
  int asked_ = 0;
  bool ended_ = false;
  Connection other_;
};

}  // namespace orvane::infra::database::testing
