#pragma once
// Early return of an error Result, converting the error to the caller's type.
// Shared by the database layer and the domain code written over it.
#include <utility>

#include "base/result.h"

#define DB_CONCAT_INNER(a, b) a##b
#define DB_CONCAT(a, b) DB_CONCAT_INNER(a, b)

// DB_TRY(expr): returns expr's error from the enclosing function.
#define DB_TRY(expr)                                                  \
  do {                                                                \
    auto&& db_try_r_ = (expr);                                        \
    if (!db_try_r_) return ::orvane::unexpected(std::move(db_try_r_).error()); \
  } while (0)

// DB_TRY_ASSIGN(auto x, expr): x = *expr, or returns expr's error.
#define DB_TRY_ASSIGN(lhs, expr) DB_TRY_ASSIGN_IMPL(DB_CONCAT(db_try_v_, __LINE__), lhs, expr)
#define DB_TRY_ASSIGN_IMPL(tmp, lhs, expr)                         \
  auto tmp = (expr);                                               \
  if (!tmp) return ::orvane::unexpected(std::move(tmp).error());   \
  lhs = std::move(*tmp)
