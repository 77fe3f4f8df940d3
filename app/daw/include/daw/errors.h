#pragma once
// The one error every DAW command rejects with: a code the front-end
// switches on and the message it shows.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/strict_json.h"

namespace orvane::daw {

enum class DawErrorCode : std::uint8_t {
  ExtNotConnected,
  ExtOutdated,
  ExtTimeout,
  ExtFailed,
  ExtForbiddenDestination,
  HostNotFound,
  NoSendTarget,
  ConfigDirNotFound,
  ConfigDirInvalid,
  ExtNotBundled,
  NoItems,
  ResolveFailed,
  TooLarge,
  Cancelled,
  Io,
};

// "extNotConnected", ... as the front-end sees them.
std::string_view wire_name(DawErrorCode code);
// "ExtNotConnected", ... for logs.
std::string_view text_form(DawErrorCode code);

struct DawCommandError {
  DawErrorCode code = DawErrorCode::Io;
  std::string message;
};

// {"code": <wire name>, "message": <text>}, in that order.
json::Json to_json(const DawCommandError& error);

// Texts several commands share.
inline constexpr std::string_view kTaskFailedPrefix = "DAW 連携のタスクを実行できません: ";
inline constexpr std::string_view kNoDbText = "DB が初期化されていません";

// The answer to every request of kind `api` on the command line's socket:
// the scripting interface of older releases is gone. Logs the method.
struct RetiredApiError {
  std::string code;
  std::string message;
};
RetiredApiError reject_deprecated_daw_api(std::string_view method);

}  // namespace orvane::daw
