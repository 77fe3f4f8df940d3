// File and folder choosers through GtkFileChooserNative, which shows the
// desktop portal's chooser where one runs and GTK's own dialog elsewhere.
#include <cctype>
#include <future>

#include "gtk_thread.h"
#include "platform/file_picker.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using Picked = std::optional<std::vector<fs::path>>;

struct PendingPick {
  std::promise<Picked> answer;
  GtkFileChooserNative* chooser = nullptr;
};

Picked chosen_paths(GtkFileChooser* chooser) {
  std::vector<fs::path> out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = names; it; it = it->next) {
    out.emplace_back(static_cast<const char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(names);
  return out;
}

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* pending = static_cast<PendingPick*>(data);
  Picked picked;
  if (response == GTK_RESPONSE_ACCEPT) picked = chosen_paths(GTK_FILE_CHOOSER(pending->chooser));
  // Released once the response has been delivered: dropping the last
  // reference inside its own signal would free it while GTK still uses it.
  g_idle_add(
      [](gpointer chooser) -> gboolean {
        g_object_unref(chooser);
        return G_SOURCE_REMOVE;
      },
      pending->chooser);
  pending->answer.set_value(std::move(picked));
  delete pending;
}

GtkFileChooserAction action_for(PickKind kind) {
  return kind == PickKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Window thread: builds and shows the chooser; the response settles `pending`.
void show_chooser(const PickRequest& request, PendingPick* pending) {
  GtkWindow* owner = detail::find_program_window(request.owner_label);
  auto label = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  // The places list ("Other Locations") stays GTK's: it takes no label from us.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      request.title.c_str(), owner, action_for(request.kind), label(request.accept_label), label(request.cancel_label));
  pending->chooser = chooser;
  auto* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, request.kind == PickKind::Files);
  if (request.kind != PickKind::Folder && !request.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    for (const auto& ext : request.extensions)
      gtk_file_filter_add_pattern(filter, any_case_glob(ext).c_str());
    gtk_file_chooser_add_filter(as_chooser, filter);  // takes the floating reference
  }
  if (request.initial_dir) gtk_file_chooser_set_current_folder(as_chooser, request.initial_dir->c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), owner != nullptr);
  g_signal_connect(chooser, "response", G_CALLBACK(&on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

class GtkFilePicker final : public FilePicker {
 public:
  Picked pick(const PickRequest& request) override {
    if (!detail::gtk_display_open()) return std::nullopt;
    // Waiting on the window thread would stop the loop that delivers the answer.
    if (g_main_context_is_owner(g_main_context_default())) return std::nullopt;
    auto* pending = new PendingPick;
    auto answer = pending->answer.get_future();
    detail::post_to_gtk_thread([request, pending] { show_chooser(request, pending); });
    // Waits for the user; the chooser has no time limit of its own.
    return answer.get();
  }
};

}  // namespace

std::string any_case_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

std::shared_ptr<FilePicker> make_gtk_file_picker() { return std::make_shared<GtkFilePicker>(); }

}  // namespace orvane::platform
