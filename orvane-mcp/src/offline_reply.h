#pragma once
// Answers the bridge gives by itself while no connection to the program can
// be made, so an AI client always gets an answer.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::bridge {

inline constexpr int kUnreachable = -32001;

// Why no connection could be made. A failure to establish carries the last
// reason a candidate gave.
struct ConnectError {
  enum class Kind { Unresolved, NotEstablished };
  Kind kind = Kind::Unresolved;
  std::string reason;

  static ConnectError unresolved() { return {Kind::Unresolved, {}}; }
  static ConnectError not_established(std::string reason) { return {Kind::NotEstablished, std::move(reason)}; }
};

// The reason kept when candidates were seen but none failed before the deadline.
inline constexpr std::string_view kTimedOutBeforeTrying = "接続先はあるが接続を試みる前に時間切れ";

// The text that stands for the error in the bridge's diagnostic lines.
std::string connect_error_text(const ConnectError& error);

// The user-facing message for each kind of error (three lines).
std::string_view offline_message(ConnectError::Kind kind);

// One compact JSON line (keys in byte order, no line feed) answering the
// request with `method` and `id`: initialize and tools/list as a server with
// no tools yet, anything else (ping included) with -32001.
std::string offline_reply(std::string_view method, const nlohmann::json& id, const nlohmann::json& request,
                          const ConnectError& error);

// The -32001 answer to a request the program will no longer answer.
std::string unreachable_reply(const nlohmann::json& id, ConnectError::Kind kind);

}  // namespace orvane::bridge
