#pragma once
// Early return of an error Result from SQL work, converting the error to the
// enclosing function's error type.
#include <utility>

#include "base/result.h"

#define SQ_CONCAT_INNER(a, b) a##b
#define SQ_CONCAT(a, b) SQ_CONCAT_INNER(a, b)

#define SQ_TRY(expr)                                                        \
  do {                                                                      \
    auto&& sq_try_r_ = (expr);                                              \
    if (!sq_try_r_) return ::orvane::unexpected(std::move(sq_try_r_).error()); \
  } while (0)

#define SQ_TRY_ASSIGN(lhs, expr) SQ_TRY_ASSIGN_IMPL(SQ_CONCAT(sq_try_v_, __LINE__), lhs, expr)
#define SQ_TRY_ASSIGN_IMPL(tmp, lhs, expr)                       \
  auto tmp = (expr);                                             \
  if (!tmp) return ::orvane::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)
