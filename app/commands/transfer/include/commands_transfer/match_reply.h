#pragma once
// The collection-file dialog's match preview as it goes to the window.
#include <functional>
#include <string>

#include "domain_transfer/collection_import.h"

namespace orvane::commands::transfer {

// The reply written as compact JSON text: {"nodes", "folderCount",
// "importable"}. A file at the limits makes a preview and a JSON tree of
// hundreds of MiB; both are gone when `release_heap` runs, so that only the
// text is left when the window has long since closed the dialog.
std::string match_reply_text(domain::transfer::ColMatchResult result, const std::function<void()>& release_heap);

}  // namespace orvane::commands::transfer
