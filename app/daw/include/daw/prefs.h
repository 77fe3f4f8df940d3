#pragma once
// The DAW preferences record: read by its rules (each member of its type or
// missing; unknown keys dropped; any error makes the whole record unreadable)
// and written in its fixed member order, so what is stored is always a
// record the program can read back.
#include <string>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::daw {

// The record in its written form, or the reader's error text. The legacy
// `reaperResourceDir` is moved into hosts.reaper.configDir (when that is not
// set) and never kept.
Result<json::Json, std::string> read_daw_prefs(const json::Json& value);

// The strip-silence member read by the same rules (shared with the send
// request); null reads as an empty object.
Result<json::Json, std::string> read_strip_silence(const json::Json& value);

}  // namespace orvane::daw
