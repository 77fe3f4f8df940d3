#pragma once
// The GTK drag source behind WindowHost::begin_drag. Window thread only.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/drag_out.h"

namespace orvane::shell {

class GtkDragOut {
 public:
  GtkDragOut() = default;
  GtkDragOut(const GtkDragOut&) = delete;
  GtkDragOut& operator=(const GtkDragOut&) = delete;
  ~GtkDragOut();

  // Watches the presses and releases of a page's view: a drag begins only
  // from a press whose button is still held.
  void watch(GtkWidget* view);

  // `own_windows`: the program's top-level windows (drops there are our own).
  Result<void, std::string> begin(GtkWidget* view, std::vector<GtkWidget*> own_windows,
                                  DragOut drag);

  struct Active;

 private:
  static gboolean on_event(GtkWidget* view, GdkEvent* event, gpointer self);
  static gboolean on_press(GtkWidget* view, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkWidget* view, GdkEventButton* event, gpointer self);
  static void on_view_gone(gpointer self, GObject* view);

  std::map<GtkWidget*, GdkEvent*> presses_;  // a copy of the last press still held, per view
};

}  // namespace orvane::shell
