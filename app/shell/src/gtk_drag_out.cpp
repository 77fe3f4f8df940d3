// Files dragged out of a window through GTK's drag source: the drop target
// asks for "text/uri-list" or "text/plain" in drag-data-get; drag-failed and
// drag-end tell how the drag ended. A drag holds the pointer, so the button's
// release goes to the drag and never to the page's view: at the drag's end
// the view is given that release.
#include "gtk_drag_out.h"

#include <cstring>

#include "base/logging.h"

namespace orvane::shell {

namespace {

constexpr std::string_view kLog = "orvane::shell";
constexpr guint kTickMs = 16;

enum TargetInfo : guint { kUriList = 1, kPlainText = 2 };

cairo_surface_t* icon_surface(const DragIcon& icon, const std::vector<std::uint8_t>& bgra) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, icon.width, icon.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
  for (int y = 0; y < icon.height; ++y) {
    std::memcpy(data + static_cast<std::size_t>(y) * stride, bgra.data() + y * row, row);
  }
  cairo_surface_mark_dirty(s);
  cairo_surface_set_device_offset(s, -icon.offset_x, -icon.offset_y);
  return s;
}

// The release of `press`'s button, given to the view once a drag has taken
// the real one. It lies outside the page: the drop has been dealt with, so
// no element may take the release for a click or the end of a gesture of its
// own; the page only learns that the button is up. Its state still holds the
// button, as any release's does.
void deliver_release(GtkWidget* view, const GdkEvent* press) {
  constexpr double kOutside = -10000;
  GdkEvent* release = gdk_event_copy(press);
  GdkEventButton& b = release->button;
  b.type = GDK_BUTTON_RELEASE;
  b.time = gtk_get_current_event_time();
  b.x = b.y = kOutside;
  b.x_root = b.y_root = kOutside;
  if (b.window) {
    int rx = 0, ry = 0;
    gdk_window_get_root_coords(b.window, static_cast<int>(kOutside), static_cast<int>(kOutside),
                               &rx, &ry);
    b.x_root = rx;
    b.y_root = ry;
    if (GdkDevice* device = gdk_event_get_device(release)) {
      GdkModifierType mask{};
      gdk_window_get_device_position(b.window, device, nullptr, nullptr, &mask);
      b.state = static_cast<guint>(mask);
    }
  }
  if (b.button >= 1 && b.button <= 5) b.state |= GDK_BUTTON1_MASK << (b.button - 1);
  gtk_widget_event(view, release);
  gdk_event_free(release);
}

}  // namespace

struct GtkDragOut::Active {
  GtkDragOut* owner = nullptr;  // cleared if it goes first
  GtkWidget* view = nullptr;    // the page's view the drag came from; cleared if it goes
  DragOut drag;
  GtkWidget* source = nullptr;  // an invisible widget of its own, so the page's view keeps its drags
  std::vector<GdkWindow*> own;  // the program's top-level windows
  GdkDragContext* context = nullptr;
  guint timer = 0;
  std::optional<DragOutEnd::Result> failed;
  bool over_own = false;
  bool done = false;

  bool is_own(GdkWindow* w) const {
    if (w == nullptr) return false;
    GdkWindow* top = gdk_window_get_toplevel(w);
    for (GdkWindow* o : own) {
      if (o == top || o == w) return true;
    }
    return false;
  }

  void pointer(int& x, int& y) const {
    x = y = 0;
    GdkDevice* device = context ? gdk_drag_context_get_device(context) : nullptr;
    if (device) gdk_device_get_position(device, nullptr, &x, &y);
  }

  void set_icon(const std::vector<std::uint8_t>& bgra) {
    if (!drag.icon || !context) return;
    if (bgra.size() != static_cast<std::size_t>(drag.icon->width) * drag.icon->height * 4) return;
    if (cairo_surface_t* s = icon_surface(*drag.icon, bgra)) {
      gtk_drag_set_icon_surface(context, s);
      cairo_surface_destroy(s);
    }
  }

  static gboolean on_tick(gpointer data) {
    auto* a = static_cast<Active*>(data);
    if (a->done) return G_SOURCE_CONTINUE;
    a->over_own = a->is_own(gdk_drag_context_get_dest_window(a->context));
    if (a->drag.tick) {
      int x, y;
      a->pointer(x, y);
      if (auto picture = a->drag.tick(x, y)) a->set_icon(*picture);
    }
    return G_SOURCE_CONTINUE;
  }

  static void on_data_get(GtkWidget*, GdkDragContext* context, GtkSelectionData* data,
                          guint info, guint, gpointer self) {
    auto* a = static_cast<Active*>(self);
    const bool own = a->is_own(gdk_drag_context_get_dest_window(context));
    if (own) a->over_own = true;
    const std::vector<std::string> paths = a->drag.serve ? a->drag.serve(own) : std::vector<std::string>{};
    if (info == kUriList) {
      std::vector<gchar*> uris;
      for (const auto& p : paths) {
        if (gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr)) uris.push_back(uri);
      }
      uris.push_back(nullptr);
      gtk_selection_data_set_uris(data, uris.data());
      for (gchar* u : uris) g_free(u);
      return;
    }
    std::string text;
    for (const auto& p : paths) {
      if (!text.empty()) text += '\n';
      text += p;
    }
    if (!gtk_selection_data_set_text(data, text.c_str(), static_cast<gint>(text.size()))) {
      gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                             reinterpret_cast<const guchar*>(text.data()),
                             static_cast<gint>(text.size()));
    }
  }

  static gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer self) {
    auto* a = static_cast<Active*>(self);
    a->failed = result == GTK_DRAG_RESULT_NO_TARGET || result == GTK_DRAG_RESULT_TIMEOUT_EXPIRED
                    ? DragOutEnd::Result::NotTaken
                    : DragOutEnd::Result::Cancelled;
    return TRUE;  // no animation of the icon flying back
  }

  static void on_end(GtkWidget*, GdkDragContext* context, gpointer self) {
    auto* a = static_cast<Active*>(self);
    if (a->done) return;
    a->done = true;
    if (a->is_own(gdk_drag_context_get_dest_window(context))) a->over_own = true;
    DragOutEnd end;
    end.result = a->failed.value_or(DragOutEnd::Result::Dropped);
    end.over_own_window = a->over_own && end.result != DragOutEnd::Result::Cancelled;
    a->pointer(end.x, end.y);
    if (a->owner && a->view) a->owner->release_held(a->view);
    if (a->drag.ended) a->drag.ended(end);
    // The source goes once GTK has finished with it.
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<Active*>(p);
          return G_SOURCE_REMOVE;
        },
        a);
  }

  ~Active() {
    if (owner) owner->active_.erase(this);
    if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    if (timer) g_source_remove(timer);
    if (source) gtk_widget_destroy(source);
  }
};

GtkDragOut::~GtkDragOut() {
  for (Active* a : active_) a->owner = nullptr;
  for (auto& [view, held] : presses_) gdk_event_free(held.press);
}

void GtkDragOut::watch(GtkWidget* view) {
  // "event" comes before the view's own press handler, which keeps the press.
  g_signal_connect(view, "event", G_CALLBACK(&GtkDragOut::on_event), this);
  // The page's own drags (an element dragged by the page) have the view as their source.
  g_signal_connect(view, "drag-end", G_CALLBACK(&GtkDragOut::on_view_drag_end), this);
  g_object_weak_ref(G_OBJECT(view), &GtkDragOut::on_view_gone, this);
}

void GtkDragOut::on_view_drag_end(GtkWidget* view, GdkDragContext*, gpointer self) {
  static_cast<GtkDragOut*>(self)->release_held(view);
}

void GtkDragOut::release_held(GtkWidget* view) {
  auto it = presses_.find(view);
  if (it == presses_.end()) return;
  // The release's own passage through the view's "event" forgets the press.
  GdkEvent* press = gdk_event_copy(it->second.press);
  deliver_release(view, press);
  gdk_event_free(press);
  forget(view);
  logging::debug(kLog, "button release given to the page after a drag");
}

void GtkDragOut::forget(GtkWidget* view) {
  if (auto it = presses_.find(view); it != presses_.end()) {
    gdk_event_free(it->second.press);
    presses_.erase(it);
  }
}

gboolean GtkDragOut::on_event(GtkWidget* view, GdkEvent* event, gpointer self) {
  if (event->type == GDK_BUTTON_PRESS) return on_press(view, &event->button, self);
  if (event->type == GDK_BUTTON_RELEASE) return on_release(view, &event->button, self);
  return FALSE;
}

gboolean GtkDragOut::on_press(GtkWidget* view, GdkEventButton* event, gpointer self) {
  auto* me = static_cast<GtkDragOut*>(self);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  me->forget(view);
  me->presses_[view].press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;  // the page gets the press as ever
}

gboolean GtkDragOut::on_release(GtkWidget* view, GdkEventButton*, gpointer self) {
  static_cast<GtkDragOut*>(self)->forget(view);
  return FALSE;
}

void GtkDragOut::on_view_gone(gpointer self, GObject* view) {
  static_cast<GtkDragOut*>(self)->forget(reinterpret_cast<GtkWidget*>(view));
}

Result<void, std::string> GtkDragOut::begin(GtkWidget* view, std::vector<GtkWidget*> own_windows,
                                            DragOut drag) {
  auto it = presses_.find(view);
  if (it == presses_.end() || it->second.dragged) {
    return unexpected(std::string("ドラッグを始められません (ボタンが押されていません)"));
  }
  it->second.dragged = true;  // one drag per press; the press stays for its release
  GdkEvent* press = it->second.press;

  auto* a = new Active{};
  a->owner = this;
  active_.insert(a);
  a->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&a->view));
  a->drag = std::move(drag);
  for (GtkWidget* w : own_windows) {
    if (GdkWindow* gw = gtk_widget_get_window(w)) a->own.push_back(gw);
  }
  a->source = gtk_invisible_new_for_screen(gtk_widget_get_screen(view));
  gtk_widget_realize(a->source);
  g_signal_connect(a->source, "drag-data-get", G_CALLBACK(&Active::on_data_get), a);
  g_signal_connect(a->source, "drag-failed", G_CALLBACK(&Active::on_failed), a);
  g_signal_connect(a->source, "drag-end", G_CALLBACK(&Active::on_end), a);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
  gtk_target_list_add(targets, gdk_atom_intern_static_string("text/plain"), 0, kPlainText);
  const guint button = press->button.button;
  a->context = gtk_drag_begin_with_coordinates(a->source, targets, GDK_ACTION_COPY, button, press,
                                               -1, -1);
  gtk_target_list_unref(targets);
  if (a->context == nullptr) {
    delete a;
    return unexpected(std::string("ドラッグを始められません (GTK が断りました)"));
  }
  if (a->drag.icon) {
    a->set_icon(a->drag.icon->bgra);
  }
  a->timer = g_timeout_add(kTickMs, &Active::on_tick, a);
  logging::debug(kLog, "drag out begun");
  return {};
}

}  // namespace orvane::shell
