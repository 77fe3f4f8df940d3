#pragma once
// Answers the bridge gives by itself while no connection to the program can
// be made, so an AI client always gets an answer.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::bridge {

inline constexpr int kUnreachable = -32001;

enum class ConnectError { Unresolved, NotEstablished };

// The user-facing message for each error (three lines).
std::string_view offline_message(ConnectError error);

// One compact JSON line (keys in byte order, no line feed) answering the
// request with `method` and `id`.
std::string offline_reply(std::string_view method, const nlohmann::json& id, const nlohmann::json& request,
                          ConnectError error);

// The -32001 answer to a request the program will no longer answer.
std::string unreachable_reply(const nlohmann::json& id, ConnectError error);

}  // namespace orvane::bridge
