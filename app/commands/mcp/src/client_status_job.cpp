// A client status check that always answers.
#include "client_status_job.h"

#include <exception>
#include <string>

namespace orvane::commands::mcp {

// Keeps exceptions thrown by the check from reaching the caller: a std::exception adds its what()
// to `failure`, and any other thrown value adds "unknown error".
Result<json::Json, std::string> run_status_check(std::string_view failure, const std::function<json::Json()>& check) {
  try {
    return check();
  } catch (const std::exception& e) {
    return unexpected(std::string(failure) + e.what());
  } catch (...) {
    return unexpected(std::string(failure) + "unknown error");
  }
}

}  // namespace orvane::commands::mcp
