#include "large_reply_release.h"

#include <glib.h>

#include "base/heap_release.h"

namespace orvane::shell {
namespace {

// Long enough for the command's worker to have destroyed its reply value and
// for the page's message to have gone; several large replies in a row share one.
constexpr guint kReleaseDelayMs = 500;
bool g_release_pending = false;

gboolean release_now(gpointer) {
  g_release_pending = false;
  release_free_heap();
  return G_SOURCE_REMOVE;
}

}  // namespace

void release_heap_after_large_reply(std::size_t reply_bytes) {
  if (reply_bytes < kLargeReplyBytes || g_release_pending) return;
  g_release_pending = true;
  g_timeout_add(kReleaseDelayMs, release_now, nullptr);
}

}  // namespace orvane::shell
