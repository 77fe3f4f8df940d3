// Reading the clipboard's file list through GTK.
#include "commands_search/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>

namespace orvane::commands::search {

using domain::search::ClipboardFileReader;
using domain::search::ClipboardFileWriter;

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
  if (uris == nullptr) return std::vector<std::string>{};
  // Read as every uri list of the program is read: local files only, the
  // file system's bytes as they are.
  std::string list;
  for (gchar** uri = uris; *uri != nullptr; ++uri) list.append(*uri).append("\n");
  g_strfreev(uris);
  return domain::search::parse_uri_list(list);
}

// Runs `work` on the GTK main thread and waits for it, or gives `late` when
// that thread does not answer in time.
template <typename T, typename Work>
T on_main_thread(Work work, T late) {
  if (g_main_context_is_owner(g_main_context_default())) return work();
  struct Job {
    explicit Job(Work w) : work(std::move(w)) {}
    Work work;
    std::promise<T> done;
  };
  auto job = std::make_shared<Job>(std::move(work));
  auto answer = job->done.get_future();
  auto* held = new std::shared_ptr<Job>(job);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& j = *static_cast<std::shared_ptr<Job>*>(data);
        j->done.set_value(j->work());
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
  if (answer.wait_for(kMainThreadWait) != std::future_status::ready) return late;
  return answer.get();
}

GtkClipboard* default_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

class GtkClipboardReader final : public ClipboardFileReader {
 public:
  Paths read_file_list() override {
    return on_main_thread<Paths>(
        read_on_main_thread,
        unexpected(std::string("クリップボードを開けません: the window thread did not answer")));
  }
};

enum OfferTarget : guint { kUriList, kGnomeCopied, kPlainText };

// Owned by GTK from the moment the clipboard is set: freed when another owner
// takes the clipboard, or the program clears it.
void serve_offer(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto& offer = *static_cast<const domain::search::ClipboardFileOffer*>(data);
  const std::string* bytes = info == kUriList       ? &offer.uri_list
                             : info == kGnomeCopied ? &offer.gnome_copied_files
                                                    : &offer.plain_text;
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes->data()),
                         static_cast<gint>(bytes->size()));
}

void free_offer(GtkClipboard*, gpointer data) {
  delete static_cast<domain::search::ClipboardFileOffer*>(data);
}

using Put = Result<void, std::string>;

Put put_on_main_thread(const std::vector<std::string>& paths) {
  GtkClipboard* clipboard = default_clipboard();
  if (clipboard == nullptr)
    return unexpected(std::string("クリップボードを開けません: no display"));
  static const GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopied},
      {const_cast<gchar*>("text/plain"), 0, kPlainText},
  };
  auto* offer = new domain::search::ClipboardFileOffer(domain::search::clipboard_file_offer(paths));
  if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), serve_offer,
                                   free_offer, offer)) {
    delete offer;  // GTK did not take it
    return unexpected(std::string("ファイル参照のコピーに失敗: the clipboard was not taken"));
  }
  // A clipboard manager may keep the list once the program exits.
  gtk_clipboard_set_can_store(clipboard, targets, 1);
  return {};
}

class GtkClipboardWriter final : public ClipboardFileWriter {
 public:
  Put put_file_list(const std::vector<std::string>& paths) override {
    return on_main_thread<Put>(
        [paths] { return put_on_main_thread(paths); },
        unexpected(std::string("クリップボードを開けません: the window thread did not answer")));
  }

  bool has_file_list() override {
    return on_main_thread<bool>(
        [] {
          GtkClipboard* clipboard = default_clipboard();
          return clipboard != nullptr && gtk_clipboard_wait_is_uris_available(clipboard) == TRUE;
        },
        false);
  }
};

}  // namespace

std::shared_ptr<ClipboardFileReader> make_gtk_clipboard_reader() {
  return std::make_shared<GtkClipboardReader>();
}

std::shared_ptr<ClipboardFileWriter> make_gtk_clipboard_writer() {
  return std::make_shared<GtkClipboardWriter>();
}

}  // namespace orvane::commands::search
