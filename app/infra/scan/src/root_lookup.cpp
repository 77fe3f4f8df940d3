// The wording of a `dir:` path that no library folder is at.
#include "scan/root_lookup.h"

namespace orvane::infra::scan {

std::string no_library_folder_message(std::string_view path) { return "no library folder at: " + std::string(path); }

}  // namespace orvane::infra::scan
