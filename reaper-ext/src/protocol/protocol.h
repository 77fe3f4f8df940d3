#pragma once
// Version 1 of the messages on the extension's socket: the request checks,
// the six error codes and the reply writers. Replies are compact JSON with
// object keys in ascending byte order at every depth.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::reaper {

// std::map keys: every object is written in ascending byte order.
using Json = nlohmann::json;

enum class ErrorCode { BadRequest, UnsupportedVersion, Busy, ForbiddenDestination, HostError, Internal };
const char* error_code_name(ErrorCode code);

// Compact text; invalid UTF-8 in a string is replaced rather than refused.
std::string write_reply(const Json& reply);
std::string error_reply(ErrorCode code, const std::string& message);
std::string busy_reply(const std::string& message);
// Empty when no required host function was missing at load.
std::optional<std::string> api_missing_reply();

struct HelloRequest {
  std::optional<std::string> launcher;
};
struct SendRequest {
  Json payload;
};
struct DropArmRequest {
  std::optional<std::string> arm;
  std::optional<std::vector<Json>> items;
  std::optional<Json> options;
};
struct DropCopiesRequest {
  std::string arm;
};
struct DropDisarmRequest {
  std::string arm;
};
struct DropPointClassRequest {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct TestRequest {
  Json request;
};
using ParsedRequest = std::variant<HelloRequest, SendRequest, DropArmRequest, DropCopiesRequest,
                                   DropDisarmRequest, DropPointClassRequest, TestRequest>;

// The checks in their order: the request, or the error reply text of the
// first that fails. Trailing CR and LF are removed first.
std::variant<ParsedRequest, std::string> check_request(std::string text);

// 1 to 256 bytes, no code point below 32 nor from 127 to 159.
bool is_valid_arm_name(const std::string& name);

}  // namespace orvane::reaper
