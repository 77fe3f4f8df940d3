// The desktop layers: the rules they apply, and the D-Bus exchanges with a
// scripted settings portal and file manager on a private session bus.
#include <fnmatch.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "platform/desktop_theme.h"
#include "platform/file_manager.h"
#include "platform/file_picker.h"
#include "platform/ui_languages.h"
#include "test_support/temp_dir.h"

namespace orvane::platform {
namespace {

TEST(DesktopRules, ColourSchemeSources) {
  using S = ColorScheme;
  struct Case {
    std::optional<std::uint32_t> portal;
    std::optional<bool> gtk_dark;
    S want;
  };
  // The last row pairs show the default: an unknown portal value such as 7, or no answer at all,
  // gives Dark when GTK's setting is missing as well.
  const Case cases[] = {
      {1u, false, S::Dark},  {2u, true, S::Light},  // the portal decides when it has a preference
      {0u, false, S::Light}, {0u, true, S::Dark},   // no preference: GTK's setting
      {std::nullopt, false, S::Light},
      {7u, std::nullopt, S::Dark}, {std::nullopt, std::nullopt, S::Dark},
  };
  for (const auto& c : cases) EXPECT_EQ(color_scheme_from(c.portal, c.gtk_dark), c.want);
}

TEST(DesktopRules, LocaleNamesBecomeLanguageTags) {
  struct Case {
    const char* name;
    const char* tag;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", "ja-JP"}, {"zh_TW", "zh-TW"}, {"en", "en"}, {"C", "C"},
      {"sr_RS@latin", "sr-RS-latin"}, {"de_DE.ISO-8859-1@euro", "de-DE-euro"},
  };
  for (const auto& c : cases) EXPECT_EQ(language_tag_from_locale_name(c.name), c.tag) << c.name;

  const char* saved = std::getenv("LANGUAGE");
  // The value is copied because the pointer from getenv may no longer hold it after setenv changes
  // the variable.
  std::string old = saved ? saved : "";
  ::setenv("LANGUAGE", "zh_TW:ja_JP", 1);
  auto languages = preferred_ui_languages();
  ASSERT_FALSE(languages.empty());
  EXPECT_EQ(languages.front(), "zh-TW");
  if (saved) ::setenv("LANGUAGE", old.c_str(), 1); else ::unsetenv("LANGUAGE");
}

TEST(DesktopRules, ChooserGlobsMatchAnyLetterCase) {
  // Each letter becomes a bracket pair, while a digit has no case and stays as it is: "m4a" gives
  // "[mM]4[aA]".
  EXPECT_EQ(any_case_glob("wav"), "*.[wW][aA][vV]");
  EXPECT_EQ(any_case_glob("m4a"), "*.[mM]4[aA]");
  for (const char* name : {"SOUND.WAV", "sound.wav", "Sound.Wav"})
    EXPECT_EQ(fnmatch(any_case_glob("wav").c_str(), name, 0), 0) << name;
  // The pattern must match the whole name, so a longer extension that starts with the same letters
  // is refused.
  EXPECT_NE(fnmatch(any_case_glob("wav").c_str(), "sound.wave", 0), 0);
}

// A private session bus and one thread serving the scripted desktop services.
class ScriptedDesktopBus {
 public:
  // Starts the daemon and waits for the address it prints. Nothing is thrown on failure: the
  // reason goes to failure_, which must be checked before serve(). With --nofork the spawned child
  // is the bus itself, so daemon_ is the right process to signal, and the do-not-reap flag leaves
  // its exit status for stop_daemon().
  ScriptedDesktopBus() {
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr};
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                  // The bus ends with this process, however it ends.
                                  [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr,
                                  &daemon_, nullptr, &out_, nullptr, &error)) {
      failure_ = error ? error->message : "spawn failed";
      if (error) g_error_free(error);
      return;
    }
    address_ = read_line(std::chrono::seconds(10));
    if (address_.empty()) failure_ = "the bus printed no address";
  }
  ~ScriptedDesktopBus() {
    // loop_ stays null when serve() was not called or its thread could not connect; there is then
    // nothing to quit.
    if (GMainLoop* loop = loop_.load()) {
      // A quit before the loop runs would be lost.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!g_main_loop_is_running(loop) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      g_main_loop_quit(loop);
    }
    // The thread must have ended before the loop is released, since run() uses it until it
    // returns. The daemon goes last, after run() has dropped its connection.
    if (server_.joinable()) server_.join();
    if (GMainLoop* loop = loop_.load()) g_main_loop_unref(loop);
    stop_daemon();
    if (out_ >= 0) ::close(out_);
  }

  void stop_daemon() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
    // Zero marks the daemon as gone, so the destructor can follow an explicit call without
    // signalling or waiting for that pid again.
    daemon_ = 0;
  }

  const std::string& failure() const { return failure_; }
  const std::string& address() const { return address_; }

  // Serves the portal's Read (answering `color_scheme`) and the file
  // manager's ShowItems and ShowFolders (recording the addresses).
  bool serve(std::uint32_t color_scheme, bool with_file_manager) {
    // Written before the thread starts, so the server thread can read it without the mutex.
    color_scheme_ = color_scheme;
    // The promise is shared with the thread because serve() may give up after ten seconds and
    // return while run() has yet to set it.
    auto ready = std::make_shared<std::promise<bool>>();
    auto answer = ready->get_future();
    server_ = std::thread([this, with_file_manager, ready] { run(with_file_manager, *ready); });
    return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready && answer.get();
  }

  // Returns a copy made under the lock, as the server thread may be adding entries.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Returns the first line without its newline, or an empty string on end of output, a read error
  // or the deadline; a partial line is dropped. Reading byte by byte takes nothing beyond the
  // newline, and the 100 ms poll lets the deadline be checked while the daemon is silent.
  std::string read_line(std::chrono::seconds deadline) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<ScriptedDesktopBus*>(data);
    if (std::string_view(interface) == "org.freedesktop.portal.Settings") {
      // The value is wrapped twice: `inner` is already a variant, and "(v)" boxes it once more. A
      // reader has to unwrap both layers to reach the number.
      GVariant* inner = g_variant_new_variant(g_variant_new_uint32(self->color_scheme_));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", inner));
      return;
    }
    const gchar** uris = nullptr;
    const gchar* startup = nullptr;
    // The "^a&s" format allocates only the array; the strings still belong to `params`. They are
    // therefore copied into calls_, and g_free on the array alone is the right release.
    g_variant_get(params, "(^a&s&s)", &uris, &startup);
    {
      std::lock_guard lock(self->mutex_);
      for (auto* u = uris; u && *u; ++u) self->calls_.push_back(std::string(method) + " " + *u);
    }
    g_free(uris);
    // The call is recorded before this empty reply is sent, so a caller that has its answer will
    // find the entry in calls().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run(bool with_file_manager, std::promise<bool>& ready) {
    // The context becomes this thread's default before the connection and objects are set up,
    // because GLib delivers the method calls to the context that was default at registration. That
    // is what makes on_call run in the loop below.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
      if (error) g_error_free(error);
      ready.set_value(false);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
      return;
    }
    static const char* kXml =
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method></interface>"
        "<interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
        "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&on_call, nullptr, nullptr, {}};
    // The index follows the order of the interfaces in kXml: 0 is the settings portal, 1 the file
    // manager. Swapping them there without changing these calls would put each interface on the
    // wrong object.
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[1],
                                      &vtable, this, nullptr, nullptr);
    // Names are requested after the objects are registered, so whoever finds a name on the bus
    // also finds its object.
    bool owned = request_name(bus, "org.freedesktop.portal.Desktop");
    if (with_file_manager) owned = owned && request_name(bus, "org.freedesktop.FileManager1");
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // Stored before the promise is set, so once serve() has succeeded the destructor is sure to
    // see the loop. The loop may not be running yet at that moment, which is why the destructor
    // waits for it.
    loop_ = loop;
    ready.set_value(owned);
    g_main_loop_run(loop);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Asks the bus daemon itself for the name and blocks until it answers. Any result other than
  // primary ownership counts as failure, as calls to the name would then not arrive here.
  static bool request_name(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;  // primary owner
  }

  GPid daemon_ = 0;
  int out_ = -1;
  std::string address_, failure_;
  std::uint32_t color_scheme_ = 0;
  std::thread server_;
  // Set by the server thread and read by the destructor on the test's thread, hence atomic.
  std::atomic<GMainLoop*> loop_{nullptr};
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Sets or clears environment variables for one test and puts them back.
class EnvScope {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void clear(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~EnvScope() {
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
    }
  }

 private:
  // An unset variable is kept as nullopt, apart from one set to an empty text, so that it can be
  // unset again and not left empty. The value is copied before the caller changes the variable.
  void remember(const char* name) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

bool require_bus(const ScriptedDesktopBus& bus) {
  if (bus.failure().empty()) return true;
  // Without a bus the tests are skipped on a developer's machine, but with CI set to "true" a
  // failure is recorded too, so that a missing daemon does not pass unnoticed there.
  if (const char* ci = std::getenv("CI"); ci && std::string_view(ci) == "true") {
    ADD_FAILURE() << "no private session bus: " << bus.failure();
  }
  return false;
}

TEST(DesktopBus, PortalColourSchemeAndFileManagerCalls) {
  ScriptedDesktopBus bus;
  if (!require_bus(bus)) GTEST_SKIP() << bus.failure();
  ASSERT_TRUE(bus.serve(2, true));
  EnvScope env;
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  // serve(2, ...) makes the portal answer 2, which reaches the caller through both variant layers
  // and is then mapped to Light.
  EXPECT_EQ(read_portal_color_scheme(), 2u);
  EXPECT_EQ(system_color_scheme(), ColorScheme::Light);

  orvane::testing::TempDir tmp;
  auto file = tmp / "雨 の 音 \"1\".wav";  // spaces, Japanese and a quote: no command line to break
  ASSERT_TRUE(reveal_in_file_manager(file));
  ASSERT_TRUE(reveal_in_file_manager("/no/longer/there.wav")) << "existence is the file manager's business";
  ASSERT_TRUE(open_folder_in_file_manager(tmp.path()));
  gchar* file_uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  gchar* folder_uri = g_filename_to_uri(tmp.path().c_str(), nullptr, nullptr);
  // The list is compared in order, one entry for each call. The expected addresses come from
  // GLib's own conversion, so the spaces, Japanese letters and quote are compared in their
  // percent-encoded form.
  EXPECT_EQ(bus.calls(), (std::vector<std::string>{std::string("ShowItems ") + file_uri,
                                                   "ShowItems file:///no/longer/there.wav",
                                                   std::string("ShowFolders ") + folder_uri}));
  g_free(file_uri);
  g_free(folder_uri);
}

TEST(DesktopBus, WithoutABusOrAFileManagerTheFallbacksAnswer) {
  orvane::testing::TempDir tmp;
  EnvScope env;
  env.clear("DBUS_SESSION_BUS_ADDRESS");
  env.set("XDG_RUNTIME_DIR", tmp.path().string());  // holds no bus socket
  // Neither source gives an address: the variable is cleared and the runtime folder has no "bus"
  // entry. The read then reports no value and starts no bus.
  EXPECT_EQ(read_portal_color_scheme(), std::nullopt);

  ScriptedDesktopBus bus;
  if (!require_bus(bus)) GTEST_SKIP() << bus.failure();
  ASSERT_TRUE(bus.serve(0, false));  // a portal without preference, no file manager
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  // Zero is an answer, namely that the portal has no preference, and must stay distinct from the
  // nullopt seen above when no portal could be reached.
  EXPECT_EQ(read_portal_color_scheme(), 0u);
  // No application is known for folders in empty data folders, so the
  // fallback fails too and both reasons are reported. GIO keeps the data
  // folders it saw first for the whole process: this part runs in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the "threadsafe" style the child runs this test again from its start, so it has its own bus
  // and serving thread. A plain fork would carry over only the calling thread, leaving nobody to
  // answer. The child exits 0 only if the reveal failed and its error names FileManager1, and the
  // same name must appear in its standard error.
  EXPECT_EXIT(
      {
        for (const char* var : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
          ::setenv(var, (tmp / "empty").c_str(), 1);
        auto shown = reveal_in_file_manager(tmp / "a.wav");
        bool both = !shown && shown.error().find("FileManager1") != std::string::npos;
        std::fprintf(stderr, "%s\n", shown ? "shown" : shown.error().c_str());
        bus.stop_daemon();  // _Exit runs no destructors
        std::_Exit(both ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "FileManager1");
  EXPECT_TRUE(bus.calls().empty());
}

}  // namespace
}  // namespace orvane::platform
