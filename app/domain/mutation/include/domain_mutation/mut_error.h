#pragma once
// The one error of every journalled change, whoever asked for it: a closed
// kind, a fixed English sentence for whoever reads the reply, and the
// offending input echoed back where one value was at fault. Unexpected
// failures become Internal through mut_internal_error, which logs the
// technical cause and keeps it out of the reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/errors.h"

namespace orvane::domain::mutation {

// Consumers choose by value; the order is fixed.
enum class MutErrorKind : std::uint8_t {
  Invalid = 0,
  NotFound = 1,
  Conflict = 2,
  Locked = 3,
  WrongKind = 4,
  Cycle = 5,
  OutOfRange = 6,
  TooMany = 7,
  Unavailable = 8,
  Refused = 9,
  RolledBack = 10,
  Partial = 11,
  Internal = 12,
  StoreFailed = 13,
};
std::string_view mut_error_kind_name(MutErrorKind kind);

struct MutError {
  MutErrorKind kind = MutErrorKind::Internal;
  std::string_view message;  // a constant of the program, never formatted
  std::optional<std::string> echo;

  bool operator==(const MutError&) const = default;
  // MutError { kind: Conflict, message: "...", echo: Some("...") }
  std::string debug() const;
};

MutError mut_error_with_echo(MutErrorKind kind, std::string_view message, std::string echo);
// The Internal message of a change a full disk stopped, whichever step it was.
inline constexpr std::string_view kDiskFull = "the disk of the data folder is full";

// Logs WARN "変更系: 内部エラー" (error = detail, message) and returns Internal
// with `message`, or kDiskFull when the detail says the disk is full: the one
// cause the user can mend is named.
MutError mut_internal_error(std::string_view message, std::string_view detail);
MutError mut_internal_error(std::string_view message, const infra::database::DbError& error);

}  // namespace orvane::domain::mutation
