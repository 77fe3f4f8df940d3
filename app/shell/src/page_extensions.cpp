/*
 * Looks for the web-extensions folder beside the running executable; an unknown program path or an
 * absent folder gives an empty result.
 */
#include "page_extensions.h"

#include <system_error>

#include "base/logging.h"
#include "platform/process.h"

namespace orvane::shell {

std::optional<std::filesystem::path> page_extensions_directory() {
  const auto program = platform::executable_path();
  if (!program) return std::nullopt;
  auto folder = program->parent_path() / "web-extensions";
  // With an error code a failed check counts as no folder and throws nothing.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    logging::warn("orvane::shell", "no page modules beside the program ({}): closed tabs keep their memory",
                  folder.string());
    return std::nullopt;
  }
  return folder;
}

}  // namespace orvane::shell
