#pragma once
// The GTK drag source behind WindowHost::begin_drag. Window thread only.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <set>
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
  // from a press whose button is still held. When a drag from the view ends
  // (ours, or the page's own) while the view never saw the button's release,
  // the release is given to the view: the page would otherwise still count
  // the button as held and take its next press for a second button.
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
  static void on_view_drag_end(GtkWidget* view, GdkDragContext* context, gpointer self);
  void release_held(GtkWidget* view);
  void forget(GtkWidget* view);

  struct Held {
    GdkEvent* press = nullptr;  // a copy of the last press whose release the view has not seen
    bool dragged = false;       // a drag was begun from it (one drag per press)
  };
  std::map<GtkWidget*, Held> presses_;
  std::set<Active*> active_;  // drags under way, told when this goes
};

}  // namespace orvane::shell
