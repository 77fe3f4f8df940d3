// Reading the clipboard's file list through GTK.
#include "commands_search/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>

namespace orvane::commands::search {

using domain::search::ClipboardFileReader;

namespace {

constexpr auto kMainThreadWait = std::chrono::seconds(10);

using Paths = Result<std::vector<std::string>, std::string>;

Paths read_on_main_thread() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return unexpected(std::string("クリップボードを開けません: no display"));
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) {
    return unexpected(std::string("クリップボードを開けません: no clipboard on the display"));
  }
  // Null when the clipboard holds no file list (text, an image, nothing).
  gchar** uris = gtk_clipboard_wait_for_uris(clipboard);
  std::vector<std::string> paths;
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    GError* error = nullptr;
    gchar* path = g_filename_from_uri(*uri, nullptr, &error);
    if (path == nullptr) {
      g_clear_error(&error);
      continue;  // not a local file
    }
    paths.emplace_back(path);  // the file system's bytes, as they are
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

class GtkClipboardReader final : public ClipboardFileReader {
 public:
  Paths read_file_list() override {
    if (g_main_context_is_owner(g_main_context_default())) return read_on_main_thread();
    struct Job {
      std::promise<Paths> done;
    };
    auto job = std::make_shared<Job>();
    auto answer = job->done.get_future();
    auto* held = new std::shared_ptr<Job>(job);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<Job>*>(data))->done.set_value(read_on_main_thread());
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
    if (answer.wait_for(kMainThreadWait) != std::future_status::ready) {
      return unexpected(std::string("クリップボードを開けません: the window thread did not answer"));
    }
    return answer.get();
  }
};

}  // namespace

std::shared_ptr<ClipboardFileReader> make_gtk_clipboard_reader() {
  return std::make_shared<GtkClipboardReader>();
}

}  // namespace orvane::commands::search
