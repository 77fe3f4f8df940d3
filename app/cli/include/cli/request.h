#pragma once
// One command-line request as the program receives it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"

namespace orvane::cli {

// The sounds selected in the window as a change's request carries them: asked
// before the change began, since the window is not asked while it runs. The
// window's refusal is kept, to be the answer only if the change needs them.
struct WindowSelectionKey {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
};
using PrefetchedSelection = Result<std::vector<WindowSelectionKey>, CmdError>;

struct CmdRequest {
  std::string kind = "cmd";
  std::uint64_t v = 1;
  std::string verb;
  std::optional<std::string> target;
  std::vector<std::string> refs;
  FlagMap flags;
  TypedSpellings typed;  // "typed" on the line, only when not empty
  bool more = false;
  // Set by the changing-command path only; never sent.
  std::shared_ptr<const PrefetchedSelection> selection;
};

struct RefsLine {
  std::vector<std::string> refs;
  bool more = false;
};

// The first line of kind "cmd" (already parsed strictly). Errors name the key
// that is missing or of the wrong type.
Result<CmdRequest, std::string> parse_cmd_request(const json::Json& object);
// A continuation line: exactly {"refs":[...],"more":bool}, or [refs, more].
Result<RefsLine, std::string> parse_refs_line(std::string_view text);

// A request line with members in the protocol's order: kind, v, verb, target
// (when there is one), refs, flags, more (only when true).
std::string request_line_json(const CmdRequest& request);
// {"refs":[...],"more":bool}
std::string refs_line_json(const std::vector<std::string>& refs, bool more);

}  // namespace orvane::cli
