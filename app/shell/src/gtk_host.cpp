// The window shell on GTK 3 + WebKitGTK: one web view per window, assets from
// the orvane:// scheme with the security policy header, command calls through
// the script message handler "orvane", events by evaluating a dispatch call.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <utility>

#include "base/durable_file.h"
#include "base/logging.h"
#include "platform/startup_error.h"
#include "shell/asset_serving.h"
#include "shell/command_gate.h"
#include "shell/reply_script.h"
#include "shell/shell.h"
#include "exit_deadline.h"
#include "gtk_drag_out.h"
#include "large_reply_release.h"
#include "page_extensions.h"
#include "page_painting.h"
#include "page_recovery.h"

namespace orvane::shell {
namespace {

constexpr std::string_view kLog = "orvane::shell";
constexpr const char* kScheme = "orvane";
constexpr std::string_view kWindowIconKey = "/resources/app-icon.png";
constexpr std::uint32_t kInitialBackground = 0x1a1a1a;
// How long a closing main page may take to write its layout.
constexpr guint kPageFlushTimeoutMs = 2000;

// Set once in init_display. Until then it names no thread, so on_main is false everywhere.
std::thread::id g_main_thread;

bool on_main() { return std::this_thread::get_id() == g_main_thread; }

// While the loop runs, a call from the window thread runs f before returning, and a call from
// another thread queues f and returns without waiting. Either way the heap copy is deleted by the
// destroy notify, after f has run.
void run_on_main(std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Runs `f` on the window thread and waits for its answer.
template <typename R>
R on_main_sync(std::function<R()> f) {
  // Waiting here on the window thread would block the very loop that has to run the task, so f is
  // called directly. A caller on another thread must not hold a lock the window thread may want,
  // since it sleeps until the loop reaches the task.
  if (on_main()) return f();
  // std::function needs a copyable callable and packaged_task can only be moved, hence the
  // shared_ptr. An exception thrown by f travels through the future to the caller.
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  auto answer = task->get_future();
  run_on_main([task] { (*task)(); });
  return answer.get();
}

class GtkHost;

// User data for the signal handlers of one window. It carries the label and no GTK pointers, so
// code that needs the window looks it up in windows_ and can tell when it has gone.
struct WindowSlot {
  GtkHost* host;
  std::string label;
  PageRecovery recovery;
};

// Joins three paths: on_scheme serves the pages, on_message passes their calls through deliver to
// the invoke handler, and send_reply and emit carry answers and events back. windows_,
// window_state_ and the exit flags have no lock. The overrides that touch them first move to the
// window thread with on_main_sync or run_on_main, as do with_window and send_reply; the callbacks
// and the other window code expect to be there already.
class GtkHost final : public WindowHost {
 public:
  GtkHost(const AppContext& context, const ShellHooks& hooks, const ShellOptions& options)
      : context_(context), hooks_(hooks), options_(options) {}

  // Separate from the constructor because the AppHandle is made from the shared_ptr that owns this
  // host. It has to run before any window exists: app() dereferences app_ without a check, and the
  // signal handlers call it.
  void attach(AppHandle app) { app_.emplace(std::move(app)); }
  const AppHandle& app() const { return *app_; }

  bool headless() const override { return false; }

  Result<void, std::string> emit(std::optional<std::string_view> label, std::string_view event,
                                 const json::Json& payload) override {
    // Event "splash-phase" with payload "x" becomes window.__orvane_dispatch &&
    // window.__orvane_dispatch("splash-phase","x"); and a document without the bridge ignores it.
    std::string script = "window.__orvane_dispatch && window.__orvane_dispatch(" +
                         ascii_json_text(json::Json(std::string(event))) + "," + ascii_json_text(payload) +
                         ");";
    // The task may run after the caller's buffers are gone, so it takes strings of its own.
    // Without a label every window gets the event.
    std::optional<std::string> target = label ? std::optional<std::string>(*label) : std::nullopt;
    run_on_main([this, script, target] {
      for (auto& [name, w] : windows_) {
        if (target && name != *target) continue;
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
      }
    });
    // Success says only that the script was handed on: a label with no window, or a page without a
    // listener, is not reported.
    return {};
  }

  bool window_exists(std::string_view label) override {
    std::string l(label);
    return on_main_sync<bool>([this, l] { return windows_.count(l) > 0; });
  }

  std::optional<bool> window_visible(std::string_view label) override {
    std::string l(label);
    return on_main_sync<std::optional<bool>>([this, l]() -> std::optional<bool> {
      auto it = windows_.find(l);
      if (it == windows_.end()) return std::nullopt;
      return gtk_widget_get_visible(it->second.window) != FALSE;
    });
  }

  Result<void, std::string> show(std::string_view label) override {
    return with_window(label, [](GtkWidget* w) { gtk_widget_show_all(w); });
  }
  Result<void, std::string> unminimize(std::string_view label) override {
    return with_window(label, [](GtkWidget* w) { gtk_window_deiconify(GTK_WINDOW(w)); });
  }
  Result<void, std::string> focus(std::string_view label) override {
    return with_window(label, [](GtkWidget* w) { gtk_window_present(GTK_WINDOW(w)); });
  }
  Result<void, std::string> close(std::string_view label) override {
    // This takes the same path as the user's close button: on_delete captures the window's state
    // and may hold the main window back until its page has flushed.
    return with_window(label, [](GtkWidget* w) { gtk_window_close(GTK_WINDOW(w)); });
  }
  Result<void, std::string> set_title(std::string_view label, std::string_view title) override {
    std::string t(title);
    return with_window(label, [t](GtkWidget* w) { gtk_window_set_title(GTK_WINDOW(w), t.c_str()); });
  }

  Result<void, std::string> restore_centred(std::string_view label, int width, int height) override {
    return with_window(label, [width, height](GtkWidget* w) {
      GtkWindow* window = GTK_WINDOW(w);
      GdkWindow* shown = gtk_widget_get_window(w);
      const auto state = shown ? gdk_window_get_state(shown) : GdkWindowState(0);
      gtk_window_unfullscreen(window);
      gtk_window_unmaximize(window);
      place_centred(window, width, height);
      // A window manager leaving a maximised or full-screen state gives the
      // window back the size it had before: placed again once it has.
      if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) place_when_normal(window, width, height);
    });
  }

  Result<std::string, std::string> current_url(std::string_view label) override {
    std::string l(label);
    return on_main_sync<Result<std::string, std::string>>(
        [this, l]() -> Result<std::string, std::string> {
          auto it = windows_.find(l);
          if (it == windows_.end()) return unexpected("no window " + l);
          const char* uri = webkit_web_view_get_uri(it->second.view);
          if (!uri) return unexpected(std::string("the web view has no address"));
          return std::string(uri);
        });
  }

  void exit(int code, bool run_exit_event) override {
    // begin_exit reads and changes the window state, so it runs on the window thread; called from
    // another thread, exit may return before the shutdown has begun.
    run_on_main([this, code, run_exit_event] { begin_exit(code, run_exit_event); });
  }

  Result<void, std::string> open_window(const WindowRequest& request) override {
    return on_main_sync<Result<void, std::string>>([this, request]() -> Result<void, std::string> {
      // quitting_ is set before the window states are captured, so no window can slip in behind
      // the saved state.
      if (quitting_) return unexpected(std::string("the application is exiting"));
      if (windows_.count(request.label)) return unexpected("a window " + request.label + " exists");
      WindowConfig config;
      config.label = request.label;
      config.title = request.title;
      config.url = request.url;
      config.width = request.width;
      config.height = request.height;
      create_window(config);
      const Win& w = windows_.at(request.label);
      if (request.min_width > 0 && request.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = request.min_width;
        hints.min_height = request.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
      }
      if (request.background_rgb) paint_background(w.view, *request.background_rgb);
      return {};
    });
  }

  Result<void, std::string> run_script(std::string_view label, std::string_view script) override {
    std::string l(label), text(script);
    return on_main_sync<Result<void, std::string>>([this, l, text]() -> Result<void, std::string> {
      auto it = windows_.find(l);
      if (it == windows_.end()) return unexpected("no window " + l);
      webkit_web_view_evaluate_javascript(it->second.view, text.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      return {};
    });
  }

  Result<void, std::string> begin_drag(std::string_view label, DragOut drag) override {
    std::string l(label);
    // The std::function inside on_main_sync has to be copyable, whatever DragOut holds. Sharing
    // the drag also lets the lambda move it out although its captures are const.
    auto held = std::make_shared<DragOut>(std::move(drag));
    return on_main_sync<Result<void, std::string>>([this, l, held]() -> Result<void, std::string> {
      auto it = windows_.find(l);
      if (it == windows_.end()) return unexpected("no window " + l);
      std::vector<GtkWidget*> own;
      // All windows count as our own, the source included, so a drop on one of them can be told
      // apart from a drop on another program.
      for (auto& [name, w] : windows_) own.push_back(w.window);
      return drag_out_.begin(GTK_WIDGET(it->second.view), std::move(own), std::move(*held));
    });
  }

  void create_start_windows() {
    // The order matters: create_window reads the saved sizes through restore_state, and the
    // default icon is set before the first window opens.
    load_window_state();
    set_window_icon();
    for (const auto& config : context_.windows) {
      if (config.create_at_start) create_window(config);
    }
  }

  int finish() {
    // Called once gtk_main has returned. ExitRequested was sent from begin_exit, before the loop
    // was told to stop; Exit comes with no loop left to serve work queued by run_on_main.
    if (run_exit_event_ && hooks_.on_run_event)
      hooks_.on_run_event(app(), RunEvent{RunEventKind::Exit, {}});
    return exit_code_;
  }

  WebKitWebContext* context() {
    if (web_context_) return web_context_;
    if (options_.webview_data_dir) {
      std::string dir = options_.webview_data_dir->string();
      WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
          "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(), nullptr);
      web_context_ = webkit_web_context_new_with_website_data_manager(data);
      g_object_unref(data);
    } else {
      web_context_ = webkit_web_context_get_default();
    }
    // Before the first view: a page process reads the folder as it starts.
    if (auto modules = page_extensions_directory())
      webkit_web_context_set_web_extensions_directory(web_context_, modules->c_str());
    // The host goes in as a raw pointer with no destroy notify, so it has to outlive the requests;
    // run_gtk keeps it until after the loop.
    webkit_web_context_register_uri_scheme(web_context_, kScheme, &GtkHost::on_scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    // Module scripts are fetched in CORS mode, even from the page's own origin.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkHost::on_automation), this);
    }
    return web_context_;
  }

 private:
  struct Win {
    GtkWidget* window;
    WebKitWebView* view;
  };
  GtkDragOut drag_out_;

  template <typename F>
  Result<void, std::string> with_window(std::string_view label, F f) {
    std::string l(label);
    return on_main_sync<Result<void, std::string>>([this, l, f]() -> Result<void, std::string> {
      // Looked up on the window thread, in the same task that uses it, so the window cannot be
      // destroyed between the two.
      auto it = windows_.find(l);
      if (it == windows_.end()) return unexpected("no window " + l);
      f(it->second.window);
      return {};
    });
  }

  // Asks for the inner size width × height and moves the window to the middle
  // of its monitor's work area, by the asked size, not the one shown now.
  static void place_centred(GtkWindow* window, int width, int height) {
    gtk_window_resize(window, width, height);
    GtkWidget* w = GTK_WIDGET(window);
    GdkDisplay* display = gtk_widget_get_display(w);
    GdkWindow* shown = gtk_widget_get_window(w);
    // Falls from the window's own monitor to the primary one to the first. A window not yet
    // realized has no monitor of its own; with no monitor at all only the resize is asked for.
    GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(display, shown) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    // With a work area of 1920×1040 at (0, 40), a 1200×800 window goes to x = 0 + 720 / 2 = 360
    // and y = 40 + 240 / 2 = 160. A window 2000 wide would give -40 and is held at the area's left
    // edge.
    gdk_monitor_get_workarea(monitor, &area);
    // A screen smaller than the window keeps its top left corner on screen.
    gtk_window_move(window, area.x + std::max(0, (area.width - width) / 2),
                    area.y + std::max(0, (area.height - height) / 2));
  }

  // Places the window once it is neither maximised nor full screen; a newer
  // request replaces one still waiting.
  static void place_when_normal(GtkWindow* window, int width, int height) {
    struct Pending {
      int width, height;
    };
    // The window itself keeps the id of its waiting handler under this key; 0, which GObject gives
    // to no handler, means none is waiting.
    constexpr const char* kKey = "orvane-placement-pending";
    // Disconnecting drops the older request and frees its Pending through the closure's notify.
    if (auto id = reinterpret_cast<gulong>(g_object_get_data(G_OBJECT(window), kKey)))
      g_signal_handler_disconnect(window, id);
    auto on_state = +[](GtkWidget* w, GdkEventWindowState* event, gpointer data) -> gboolean {
      // The event also reports other state changes, and a window that leaves full screen may still
      // be maximised: it goes on waiting until both flags are gone.
      if (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
      auto* pending = static_cast<Pending*>(data);
      place_centred(GTK_WINDOW(w), pending->width, pending->height);
      auto id = reinterpret_cast<gulong>(g_object_get_data(G_OBJECT(w), kKey));
      g_object_set_data(G_OBJECT(w), kKey, nullptr);
      g_signal_handler_disconnect(w, id);  // frees `pending`
      return FALSE;
    };
    // Pending belongs to the closure, so it is deleted on disconnect and also when the window is
    // destroyed while still waiting.
    gulong id = g_signal_connect_data(window, "window-state-event", G_CALLBACK(on_state), new Pending{width, height},
                                      [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                                      GConnectFlags(0));
    g_object_set_data(G_OBJECT(window), kKey, reinterpret_cast<gpointer>(id));
  }

  // Every window of the program (main, splash, help) shows the application
  // icon; it is the embedded front-end's own image, decoded once.
  void set_window_icon() {
    std::optional<Asset> icon = context_.assets ? context_.assets(kWindowIconKey) : std::nullopt;
    if (!icon) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->bytes.data()),
                                           icon->bytes.size(), &error);
    // Closed in any case; after a failed write its own error is of no use.
    bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    if (written && closed) {
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    } else {
      logging::warn(kLog, "window icon not set: {}", error ? error->message : "unreadable image");
    }
    if (error) g_error_free(error);
    g_object_unref(loader);
  }

  // Opaque 0xRRGGBB behind the page, shown until the page paints: the web
  // view's own background and the window's, which shows around the view
  // before the view is first drawn (the desktop theme's colour otherwise).
  static void paint_background(WebKitWebView* view, std::uint32_t rgb) {
    GdkRGBA colour{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &colour);
    // A view not yet added to a window is its own toplevel, so then only the view is painted; for
    // that case create_window calls paint_window as well.
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(window)) paint_window(window, rgb);
  }

  static void paint_window(GtkWidget* window, std::uint32_t rgb) {
    char css[64];
    // The mask keeps the colour to six digits, so the rule has 37 characters and fits the buffer:
    // 0x1a1a1a ends up as #1a1a1a.
    std::snprintf(css, sizeof css, "window { background-color: #%06x; }", rgb & 0xFFFFFFu);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }

  // Asked both when restoring and when capturing, so the splash and help windows open as
  // configured each time.
  static bool state_kept_for(std::string_view label) {
    return label != kSplashLabel && label != kHelpLabel;
  }

  void create_window(const WindowConfig& config) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The label as widget name lets platform code (dialog owners, title-bar
    // styling) find the window without reaching into the shell.
    gtk_widget_set_name(window, config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (config.min_width > 0 && config.min_height > 0) {
      GdkGeometry limits{};
      limits.min_width = config.min_width;
      limits.min_height = config.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    }
    // After the configured size, position and decorations, so that saved values win over them.
    if (state_kept_for(config.label)) restore_state(config.label, GTK_WINDOW(window));

    // The view takes its content manager at construction, so the bridge script and the message
    // handler are set up first; the first document then already finds both.
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    WebKitUserScript* bridge = webkit_user_script_new(
        std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, bridge);
    webkit_user_script_unref(bridge);
    // Each slot is allocated by itself, so its address, which the handlers below receive, stays
    // valid as slots_ grows.
    slots_.push_back(std::make_unique<WindowSlot>(WindowSlot{this, config.label, {}}));
    WindowSlot* slot = slots_.back().get();
    g_signal_connect(ucm, "script-message-received::orvane", G_CALLBACK(&GtkHost::on_message), slot);
    webkit_user_content_manager_register_script_message_handler(ucm, "orvane");

    // context() creates the shared web context for the first view. A driver can use only a view
    // marked as controlled by automation.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(),
                                              "user-content-manager", ucm,
                                              "is-controlled-by-automation",
                                              options_.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);
    g_object_unref(ucm);
    // The pages start in the stored theme's colour (dark without one); a
    // window whose page picks another theme repaints at once.
    const std::uint32_t background = config.background_rgb.value_or(kInitialBackground);
    paint_window(window, background);
    paint_background(view, background);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkHost::on_load_changed), slot);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), slot);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&GtkHost::on_drag_data_received), slot);
    g_signal_connect(view, "context-menu", G_CALLBACK(&GtkHost::on_context_menu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkHost::on_web_process_terminated), slot);
    // Before the first press can arrive: begin_drag is refused for a view whose press was not
    // recorded.
    drag_out_.watch(GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkHost::on_delete), slot);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkHost::on_destroy), slot);
    // Entered before the load starts: shows_own_page, emit and send_reply find the view here, and
    // a message from an unlisted window would be dropped.
    windows_[config.label] = Win{window, view};

    std::string url = std::string(kAppOrigin) + "/" + config.url;
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (config.visible) gtk_widget_show_all(window);
  }

  void begin_exit(int code, bool run_exit_event) {
    // The first call decides the exit code and whether the exit events are sent. quitting_ is set
    // before the hook runs, so an exit requested from inside it, or by a later signal, returns
    // here.
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
    run_exit_event_ = run_exit_event;
    if (run_exit_event && hooks_.on_run_event)
      hooks_.on_run_event(app(), RunEvent{RunEventKind::ExitRequested, {}});
    // Windows still open are captured now; one closed earlier was captured in on_delete, and its
    // entry is already in window_state_.
    for (auto& [label, w] : windows_) capture_state(label, GTK_WINDOW(w.window));
    save_window_state();
    // Last, because the loop must keep running for the page to answer; only the end of the flush
    // stops it.
    flush_main_page([] { gtk_main_quit(); });
  }

  // Before the main page goes, it writes what it still holds (its layout, saved
  // a moment after each change). It is asked once and given a bounded time.
  void flush_main_page(std::function<void()> then) {
    auto it = windows_.find(std::string(kMainLabel));
    if (page_flushed_ || it == windows_.end()) {
      then();
      return;
    }
    page_flushed_ = true;
    // Shared by the page's answer and the timer: whichever comes first runs then(), and done makes
    // the other one do nothing.
    struct Pending {
      std::function<void()> then;
      bool done = false;
      guint timer = 0;  // removed when the page answers first, so nothing is left behind
      void finish() {
        if (done) return;
        done = true;
        then();
      }
    };
    auto pending = std::make_shared<Pending>(Pending{std::move(then)});
    // Each callback owns a shared_ptr of its own, so Pending lives until both have let go, in
    // whichever order they do.
    auto* for_reply = new std::shared_ptr<Pending>(pending);
    auto* for_timer = new std::shared_ptr<Pending>(pending);
    // The call resolves only after the promise from __orvaneBeforeClose has settled; a page
    // without that function answers straight away.
    webkit_web_view_call_async_javascript_function(
        it->second.view, "if (window.__orvaneBeforeClose) await window.__orvaneBeforeClose(); return true;", -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<std::shared_ptr<Pending>*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value) g_object_unref(value);
          // A failed flush is only logged and still goes on to finish(), so it cannot hold up the
          // close.
          if (error) {
            logging::debug(kLog, "main page did not flush before closing: {}", error->message);
            g_error_free(error);
          }
          // Zeroed before the source is removed. Removing it deletes the timer's shared_ptr, while
          // this callback's own keeps Pending alive for finish().
          if (guint timer = std::exchange((*p)->timer, 0)) g_source_remove(timer);
          (*p)->finish();
          delete p;
        },
        for_reply);
    pending->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPageFlushTimeoutMs,
        [](gpointer data) -> gboolean {
          auto& p = *static_cast<std::shared_ptr<Pending>*>(data);
          // The source ends with this return, so its id is forgotten first; a late answer then
          // does not remove a source that no longer exists.
          p->timer = 0;
          p->finish();
          return G_SOURCE_REMOVE;
        },
        for_timer, [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
  }

  // --- window state -------------------------------------------------------
  void load_window_state() {
    // Whatever is there (a folder, a huge number) only costs the saved sizes.
    auto parsed = json::read_strict_file(options_.window_state_file);
    if (parsed && parsed->is_object()) window_state_ = std::move(*parsed);
  }

  void restore_state(const std::string& label, GtkWindow* window) {
    auto it = window_state_.find(label);
    if (it == window_state_.end() || !it->is_object()) return;
    const auto& s = *it;
    auto num = [&](const char* key) -> std::optional<int> {
      auto v = s.find(key);
      if (v == s.end() || !v->is_number_integer()) return std::nullopt;
      return v->get<int>();
    };
    // Width and height count only together and above zero. The position also needs both numbers
    // but may be negative, as on a monitor left of the primary one.
    if (auto w = num("width"), h = num("height"); w && h && *w > 0 && *h > 0)
      gtk_window_set_default_size(window, *w, *h);
    if (auto x = num("x"), y = num("y"); x && y) gtk_window_move(window, *x, *y);
    if (s.value("maximized", false)) gtk_window_maximize(window);
    if (s.value("fullscreen", false)) gtk_window_fullscreen(window);
    if (s.contains("decorations") && s["decorations"].is_boolean())
      gtk_window_set_decorated(window, s["decorations"].get<bool>());
  }

  void capture_state(const std::string& label, GtkWindow* window) {
    if (!state_kept_for(label)) return;
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(window, &w, &h);
    gtk_window_get_position(window, &x, &y);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    json::Json entry = json::Json::object();
    entry["width"] = w;
    entry["height"] = h;
    entry["x"] = x;
    entry["y"] = y;
    entry["maximized"] = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    entry["decorations"] = gtk_window_get_decorated(window) != FALSE;
    entry["fullscreen"] = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // Replaces this label's entry alone, so windows not opened in this run keep what an earlier
    // one saved.
    window_state_[label] = entry;
  }

  void save_window_state() {
    auto written = write_file_atomically(options_.window_state_file, window_state_.dump(2));
    if (!written) logging::debug(kLog, "window state not saved: {}", written.error().message);
  }

  // --- callbacks ------------------------------------------------------------
  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string p = path && *path ? path : "/";
    // builtin_asset stands in only when the program gave no lookup; a lookup that finds nothing
    // ends in the 404 below.
    std::optional<Asset> asset = self->context_.assets ? self->context_.assets(p) : builtin_asset(p);
    GInputStream* stream = nullptr;
    WebKitURISchemeResponse* response = nullptr;
    if (!asset) {
      stream = g_memory_input_stream_new();
      response = webkit_uri_scheme_response_new(stream, 0);
      webkit_uri_scheme_response_set_status(response, 404, "Not Found");
      webkit_uri_scheme_response_set_content_type(response, "text/plain");
    } else {
      // Before the body is copied: a page's style nonce is written into it.
      std::string policy = prepare_response(*asset, self->context_.content_security_policy);
      // Measured after prepare_response, which can change the body's length: a nonce of 16 bytes
      // is 24 characters in base64, whatever length the placeholder had.
      gsize size = asset->bytes.size();
      // The asset ends with this function while the stream may be read later, so the stream gets a
      // copy and frees it with g_free.
      gpointer copy = g_memdup2(asset->bytes.data(), size);
      stream = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(size), g_free);
      response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
      webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
      // The response takes over the headers, so they are not released here.
      webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // A WebDriver session asks for a view to drive: it gets the main window's.
  static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "orvane");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkHost::on_automation_view), self);
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkHost*>(data);
    auto it = self->windows_.find(std::string(kMainLabel));
    return it == self->windows_.end() ? nullptr : it->second.view;
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* slot = static_cast<WindowSlot*>(data);
    if (!slot->host->shows_own_page(slot->label)) {
      logging::warn(kLog, "command call from a page that is not the program's own dropped ({})", slot->label);
      return;
    }
    // A page that calls in counts as working again; on_web_process_terminated asks the same
    // recovery object whether to reload.
    slot->recovery.page_spoke();
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    slot->host->deliver(slot->label, message);
  }

  // Turns one message into a CommandCall. The form is checked first, then __open_external is taken
  // out, then the window's rights are checked, and only then does the handler see the call.
  void deliver(const std::string& label, const std::string& message) {
    auto parsed = json::parse_strict(message);
    if (!parsed || !parsed->is_object()) {
      logging::warn(kLog, "malformed command message from {}", label);
      return;
    }
    const json::Json& m = *parsed;
    // A message without an id counts as 0, an id the bridge never gives to a call, while one
    // without a cmd is malformed.
    auto id = m.contains("id") ? json::as_u64(m["id"]) : Result<std::uint64_t, std::string>(0);
    auto cmd = m.contains("cmd") ? json::as_string(m["cmd"]) : unexpected(std::string("no cmd"));
    if (!id || !cmd) {
      logging::warn(kLog, "malformed command message from {}", label);
      return;
    }
    // Handlers can count on an object: args that are absent, null or an array become {}.
    json::Json args = m.contains("args") && m["args"].is_object() ? m["args"] : json::Json::object();
    // Handled ahead of command_allowed, so links work in every window; the bridge sends it with id
    // 0 and waits for no answer.
    if (*cmd == "__open_external") {
      open_external(args);
      return;
    }
    std::uint64_t call_id = *id;
    if (!command_allowed(label, *cmd)) {
      logging::warn(kLog, "command {} refused for window {}", *cmd, label);
      // Rejecting settles the page's promise, which would otherwise stay pending.
      reject_call(label, call_id, "Command " + *cmd + " not allowed for this window");
      return;
    }
    CommandCall call;
    call.name = *cmd;
    call.args = std::move(args);
    call.window_label = label;
    // The callbacks keep the label and id rather than a view, so a handler may answer later and
    // from another thread; send_reply looks the window up again.
    call.reply = Reply(
        [this, label, call_id](bool ok, json::Json value) { send_reply(label, call_id, ok, ascii_json_text(value)); },
        // A reply written as text goes on as it is, never parsed here.
        [this, label, call_id](std::string text) { send_reply(label, call_id, true, ascii_json(text)); });
    // Copied before the call is moved into the handler, so an unknown command can still be
    // answered.
    Reply reply = call.reply;
    std::string name = call.name;
    bool known = hooks_.invoke_handler && hooks_.invoke_handler(app(), std::move(call));
    if (!known) reply.reject(json::Json("Command " + name + " not found"));
  }

  // The reply reaches the page as a string argument of a small function, not
  // as a literal inside a script: a reply of thousands of rows would otherwise
  // be compiled as script source before the page could parse it.
  void send_reply(const std::string& label, std::uint64_t call_id, bool ok, std::string ascii_text) {
    run_on_main([this, label, call_id, ok, text = std::move(ascii_text)] {
      auto it = windows_.find(label);
      // The window may have closed since the call was made; its reply is then dropped.
      if (it == windows_.end()) return;
      GVariantBuilder args;
      g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
      // A JavaScript number is a double, which holds whole numbers exactly up to 2^53, far beyond
      // ids counted up from 1.
      g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(call_id)));
      g_variant_builder_add(&args, "{sv}", "ok", g_variant_new_double(ok ? 1.0 : 0.0));
      g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(text.c_str()));
      // Sinking the floating reference makes it ours for the length of the call, to be dropped
      // once the view has it.
      GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
      webkit_web_view_call_async_javascript_function(it->second.view, kReplyFunctionBody, -1, arguments, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
      g_variant_unref(arguments);
      release_heap_after_large_reply(text.size());
    });
  }

  void reject_call(const std::string& label, std::uint64_t call_id, const std::string& text) {
    send_reply(label, call_id, false, ascii_json_text(json::Json(text)));
  }

  static void open_external(const json::Json& args) {
    auto url = args.contains("url") ? json::as_string(args["url"]) : unexpected(std::string());
    if (!url) return;
    // Only these beginnings are passed to the system, compared exactly as written; a file: address
    // or an unknown scheme ends here without a word. A failed launch is not reported either.
    for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
      if (url->starts_with(prefix)) {
        g_app_info_launch_default_for_uri(url->c_str(), nullptr, nullptr);
        return;
      }
    }
  }

  // Only the program's own pages may call commands.
  bool shows_own_page(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    const char* uri = webkit_web_view_get_uri(it->second.view);
    return uri && is_app_origin(uri);
  }

  // Navigation stays on orvane://; links elsewhere go to the system's handler.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves the decision to WebKit, so responses are handled as usual; TRUE says it was
    // made here.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    std::string_view u = uri ? uri : "";
    if (u.starts_with("orvane://") || u == "about:blank") return FALSE;
    // Cancelled before the scheme is looked at, so an address open_external refuses goes nowhere
    // instead of loading in the window.
    webkit_policy_decision_ignore(decision);
    // A file dropped where the page did not take it would navigate to it;
    // a dropped sound must never be opened in another program.
    if (u.starts_with("file:")) return TRUE;
    json::Json args = json::Json::object();
    args["url"] = std::string(u);
    open_external(args);
    return TRUE;
  }

  // The page is not shown the paths of files dragged in from other programs
  // (the webview keeps them from scripts); the uri list the drag carries is
  // handed to the page as an event when the webview receives it. The
  // webview's own handling goes on unchanged.
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                                    guint, gpointer user) {
    auto* slot = static_cast<WindowSlot*>(user);
    if (!data || gtk_selection_data_get_length(data) <= 0) return;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    json::Json paths = json::Json::array();
    for (gchar** u = uris; *u; ++u) {
      // Only local files; anything else has no path to register or copy.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.push_back(std::string(path));
        g_free(path);
      }
    }
    g_strfreev(uris);
    if (paths.empty()) return;
    json::Json payload = json::Json::object();
    payload["paths"] = std::move(paths);
    (void)slot->host->emit(slot->label, "orvane://file-drag", payload);
  }

  // The web view's own menu (Back, Forward, Stop, Reload) never shows: its
  // Reload would restart the front-end. The pages draw their own menus.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) {
    return TRUE;
  }

  // A page whose process died would leave its window frozen on its last
  // picture: the page is loaded again, marked so that it tells the user, and
  // comes back in the state its layout keeps. A page that dies again before
  // it has called the program stays down, with a dialog saying so.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* slot = static_cast<WindowSlot*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                           : "it was ended";
    logging::error(kLog, "the page of window {} is gone: {}", slot->label, why);
    const char* uri = webkit_web_view_get_uri(view);
    // Left alone while exiting, when the program itself ended the process, and when the view
    // showed no page of ours: only an own address is loaded again.
    if (slot->host->quitting_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !uri || !is_app_origin(uri)) return;
    if (slot->recovery.page_gone() == PageRecovery::Action::StayDown) {
      logging::error(kLog, "the page of window {} is not loaded again: it died again before it came back", slot->label);
      show_page_lost(slot->host, view);
      return;
    }
    logging::warn(kLog, "the page of window {} is loaded again", slot->label);
    // Loads into the same view, so the slot, its handlers and the bridge script stay in use, and
    // on_load_changed fires again.
    webkit_web_view_load_uri(view, recovered_page_uri(uri).c_str());
  }

  static void show_page_lost(GtkHost* host, WebKitWebView* view) {
    auto [headline, advice] = host->hooks_.page_lost_texts
                                  ? host->hooks_.page_lost_texts()
                                  : std::pair<std::string, std::string>{"The window stopped working and could not be restored.",
                                                                        "Close Orvane and start it again; your libraries and settings are kept."};
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // Both texts go in as arguments of "%s", so a percent sign in them is printed and not read as
    // a format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", advice.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* slot = static_cast<WindowSlot*>(data);
    if (event == WEBKIT_LOAD_STARTED && slot->host->hooks_.on_page_load)
      slot->host->hooks_.on_page_load(slot->host->app(), slot->label);
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* slot = static_cast<WindowSlot*>(data);
    GtkHost* self = slot->host;
    // Done while the window still exists: on_destroy takes it out of windows_, and begin_exit then
    // no longer reaches it.
    self->capture_state(slot->label, GTK_WINDOW(widget));
    // FALSE lets GTK destroy the window. For the main window the first pass starts the flush and
    // returns TRUE; gtk_window_close then brings a second pass, which finds page_flushed_ set and
    // lets it go.
    if (slot->label != kMainLabel || self->page_flushed_) return FALSE;
    // Hold the close until the page has flushed, then close for real.
    self->flush_main_page([widget] { gtk_window_close(GTK_WINDOW(widget)); });
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* slot = static_cast<WindowSlot*>(data);
    GtkHost* self = slot->host;
    // Erased first, so a hook that asks window_exists gets false and the empty check below counts
    // only what is left.
    self->windows_.erase(slot->label);
    if (self->quitting_) return;
    if (self->hooks_.on_run_event)
      self->hooks_.on_run_event(self->app(), RunEvent{RunEventKind::WindowDestroyed, slot->label});
    // The last window gone ends the application.
    if (self->windows_.empty()) self->begin_exit(0, true);
  }

  const AppContext& context_;
  const ShellHooks& hooks_;
  const ShellOptions& options_;
  std::optional<AppHandle> app_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, Win, std::less<>> windows_;
  // Slots stay after their windows are gone, since a signal arriving late may still carry the
  // address; reopening a label adds another.
  std::deque<std::unique_ptr<WindowSlot>> slots_;
  json::Json window_state_ = json::Json::object();
  bool quitting_ = false;
  bool page_flushed_ = false;
  bool run_exit_event_ = true;
  int exit_code_ = 0;
};

void present_error_box(std::string_view title, std::string_view text) {
  std::string t(title), body(text);
  // gtk_dialog_run loops until the box is answered, so the caller waits as well, whichever thread
  // it is on.
  on_main_sync<bool>([t, body] {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), t.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  });
}

}  // namespace

bool init_display() {
  // A function-local static runs the start once, even with several callers, and keeps the answer:
  // after a failure later calls return false without a new try.
  static const bool ok = [] {
    // Whichever thread gets here first counts as the window thread from then on, so it must be the
    // one that runs gtk_main.
    g_main_thread = std::this_thread::get_id();
    const PaintingFacts painting = read_painting_facts();
    choose_page_painting(painting);
    if (!gtk_init_check(nullptr, nullptr)) return false;
    reduce_motion_without_gpu(painting);
    platform::set_error_presenter(&present_error_box);
    return true;
  }();
  return ok;
}

int run_gtk(const AppContext& context, const ShellHooks& hooks, const ShellOptions& options,
            std::shared_ptr<StateRegistry> registry, bool& fell_back) {
  // fell_back tells the caller that no window was opened; the 0 is then not an exit code.
  if (!init_display()) {
    fell_back = true;
    return 0;
  }
  auto host = std::make_shared<GtkHost>(context, hooks, options);
  host->attach(AppHandle(std::move(registry), host));
  // SIGINT/SIGTERM/SIGHUP end the loop like a closed window.
  auto on_signal = +[](gpointer data) -> gboolean {
    // Armed before the exit steps, so the bound also covers a hook or page that holds them up.
    // GLib runs this from the main loop and not inside the signal itself, so it may call GTK and
    // allocate.
    arm_exit_deadline();
    static_cast<GtkHost*>(data)->exit(0, true);
    // The source stays for a second signal, which changes nothing: the deadline is armed once and
    // begin_exit returns early.
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGINT, on_signal, host.get());
  g_unix_signal_add(SIGTERM, on_signal, host.get());
  g_unix_signal_add(SIGHUP, on_signal, host.get());
  // Windows come before setup, so the hook can already show, title or message them.
  host->create_start_windows();
  if (hooks.setup) hooks.setup(host->app());
  gtk_main();
  return host->finish();
}

}  // namespace orvane::shell
