/*
 * Gives the DAW error codes their names, turns a command error into JSON, and builds the refusal
 * for calls to the retired API. The two names of a code come from one table that is indexed by the
 * enum value.
 */
#include "daw/errors.h"

#include <cstdlib>
#include <cstring>

#include "base/logging.h"

namespace orvane::daw {
namespace {

struct Names {
  std::string_view wire;
  std::string_view text;
};
// Rows must stand in the order of the DawErrorCode enumerators, because wire_name and text_form
// use the code's number as the index. A new code needs its row at the same position, or the codes
// after it would get a neighbour's names.
constexpr Names kNames[] = {
    {"extNotConnected", "ExtNotConnected"},
    {"extOutdated", "ExtOutdated"},
    {"extTimeout", "ExtTimeout"},
    {"extFailed", "ExtFailed"},
    {"extForbiddenDestination", "ExtForbiddenDestination"},
    {"hostNotFound", "HostNotFound"},
    {"noSendTarget", "NoSendTarget"},
    {"configDirNotFound", "ConfigDirNotFound"},
    {"configDirInvalid", "ConfigDirInvalid"},
    {"extNotBundled", "ExtNotBundled"},
    {"noItems", "NoItems"},
    {"resolveFailed", "ResolveFailed"},
    {"tooLarge", "TooLarge"},
    {"cancelled", "Cancelled"},
    {"io", "Io"},
};

}  // namespace

std::string_view wire_name(DawErrorCode code) { return kNames[static_cast<size_t>(code)].wire; }
std::string_view text_form(DawErrorCode code) { return kNames[static_cast<size_t>(code)].text; }

json::Json to_json(const DawCommandError& error) {
  json::Json out = json::Json::object();
  out["code"] = std::string(wire_name(error.code));
  out["message"] = error.message;
  return out;
}

RetiredApiError reject_deprecated_daw_api(std::string_view method) {
  logging::warn("orvane::daw", "DAW 連携: 廃止した orvane api が呼ばれました (0.7.x の古い ReaScript が残っています) method={}",
                method);
  const char* show = std::getenv("ORVANE_CLI_SHOW_UNRELEASED");
  // The variable must be exactly "1" to select the longer message; the error code is the same
  // either way.
  if (show != nullptr && std::strcmp(show, "1") == 0) {
    return {"unknownMethod", "orvane api was removed; sending to a DAW now goes through the DAW extension (see: orvane help)"};
  }
  return {"unknownMethod", "orvane api was removed (run: orvane --help)"};
}

}  // namespace orvane::daw
