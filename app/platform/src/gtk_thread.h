#pragma once
// Running a step on the GTK window thread from any thread. GTK objects may
// only be touched there; the window thread is the one that owns the default
// main context while the event loop runs.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace orvane::platform::detail {

inline bool gtk_display_open() { return gdk_display_get_default() != nullptr; }

// Queues `step` for the window thread's loop; returns at once. Any thread.
inline void post_to_gtk_thread(std::function<void()> step) {
  auto* heap = new std::function<void()>(std::move(step));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Runs `step` on the window thread and waits up to `deadline` for its answer;
// none when no display is open or the loop did not run it in time. On the
// window thread itself the step runs at once.
template <typename R>
std::optional<R> on_gtk_thread(std::function<R()> step, std::chrono::milliseconds deadline) {
  if (!gtk_display_open()) return std::nullopt;
  if (g_main_context_is_owner(g_main_context_default())) return step();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(step));
  auto answer = task->get_future();
  post_to_gtk_thread([task] { (*task)(); });
  if (answer.wait_for(deadline) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// The program's top-level window named `label` (the shell names each window
// after its label), or null. Window thread only.
inline GtkWindow* find_program_window(std::string_view label) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next) {
    GtkWidget* w = GTK_WIDGET(it->data);
    const char* name = gtk_widget_get_name(w);
    if (name && label == name) {
      found = GTK_WINDOW(w);
      break;
    }
  }
  g_list_free(all);
  return found;
}

}  // namespace orvane::platform::detail
