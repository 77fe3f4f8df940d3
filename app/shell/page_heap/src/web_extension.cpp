// The module WebKit loads into each of the window's page processes.
#include <webkit2/webkit-web-extension.h>

#include "page_heap/free_pages.h"

namespace {

// Often enough that a closed tab's memory is back within moments; a pass
// over the heap's free lists takes about a millisecond at most.
constexpr guint kEverySeconds = 10;

gboolean give_back(gpointer) {
  orvane::page_heap::give_back_free_pages();
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_timeout_add_seconds_full(G_PRIORITY_LOW, kEverySeconds, give_back, nullptr, nullptr);
}
