#pragma once
// Another program writing a library's catalogue (an sqlite3 shell inside a
// transaction). It holds meta.db until the library's connection, waiting for
// it, asks: then it lets go, or keeps it and the wait ends there, as the busy
// timeout would. Whether the connection asked at all says whether a write
// waited or was refused at once. Letting go gives the connection back its
// busy timeout.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "database/db.h"

namespace orvane::infra::database::testing {

class CatalogueHolder {
 public:
  enum class Then { LetsGo, KeepsIt };

  CatalogueHolder(Db& db, std::string uuid, Then then) : db_(db), uuid_(std::move(uuid)), lets_go_(then == Then::LetsGo) {
    auto opened = Connection::open(db.data_dir() / "libs" / uuid_ / "meta.db", OpenFlags::kNoCreate);
    EXPECT_TRUE(opened);
    if (!opened) return;
    other_ = std::move(*opened);
    EXPECT_TRUE(other_.execute_batch("BEGIN IMMEDIATE"));
    EXPECT_TRUE(db::with_library(db_, uuid_, [&](Connection& c) {
      sqlite3_busy_handler(c.raw(), &CatalogueHolder::on_busy, this);
      return Result<void, DbError>{};
    }));
  }
  CatalogueHolder(const CatalogueHolder&) = delete;
  CatalogueHolder& operator=(const CatalogueHolder&) = delete;
  ~CatalogueHolder() {
    (void)other_.execute_batch("ROLLBACK");
    (void)db::with_library(db_, uuid_, [](Connection& c) {
      EXPECT_TRUE(c.set_busy_timeout_ms(5000));
      return Result<void, DbError>{};
    });
  }

  // How often the library's connection asked for the catalogue.
  int asked() const { return asked_; }

 private:
  static int on_busy(void* self, int) {
    auto* h = static_cast<CatalogueHolder*>(self);
    ++h->asked_;
    if (!h->lets_go_) return 0;
    (void)h->other_.execute_batch("ROLLBACK");
    return 1;
  }

  Db& db_;
  std::string uuid_;
  bool lets_go_;
  int asked_ = 0;
  Connection other_;
};

}  // namespace orvane::infra::database::testing
