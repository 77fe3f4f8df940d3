// The entry point the host calls on load (with its record) and on unload
// (with null): binds the host's functions, starts the socket server and
// registers the timer and the hooks; unload drops queued work and armed
// drags and withdraws the registrations. Each load starts afresh, as a host
// may unload the extension and load it again in the same process.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "api.h"
#include "kept_for_process.h"
#include "copy/arm_tables.h"
#include "library/actions.h"
#include "library/menu.h"
#include "log.h"
#include "main_queue.h"
#include "peaks/peaks.h"
#include "pipe_server.h"
#include "private_dir.h"
#include "reaper_orvane/host_interface.h"
#include "state.h"

namespace orvane::reaper {
namespace {

const char kBuildInfo[] = "REAPER_ORVANE_BUILD v0.7.4 panic=unwind";

// The host is handed the addresses of these two records at registration, so they have static
// lifetime and are not locals of the load.
reaper_host::CustomAction show_in_library_action{0, "ORVANE_SHOW_IN_LIBRARY", "Orvane: Show in library", nullptr};
reaper_host::CustomAction find_similar_action{0, "ORVANE_FIND_SIMILAR", "Orvane: Find similar sounds", nullptr};
// Both numbers stay 0 until the host assigns them during a load. The hooks pass them on at each
// call, so the handlers can tell these commands from others.
int show_in_library_command = 0;
int find_similar_command = 0;
bool menu_ready = false;
// Sockets a load of this process listens on: their servers outlive unload,
// so a later load on the same name finds it taken by itself.
std::set<std::string> served_paths;

bool on_hook_command(int command, int /*flag*/) {
  return handle_library_command(command, show_in_library_command, find_similar_command);
}
// Both command hooks are registered and end in the same handler, so a command is treated alike
// whichever one the host calls.
bool on_hook_command2(void*, int command, int, int, int, void*) { return on_hook_command(command, 0); }
void on_custom_menu(const char* menu_id, void* menu, int flag) {
  if (!menu_ready) return;
  on_extensions_menu(menu_id, menu, flag, show_in_library_command, find_similar_command);
}

std::string hex_upper(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

std::string fnv1a64_hex(const std::string& text) {
  std::uint64_t h = 14695981039346656037ULL;
  // The byte is taken as unsigned: a signed char above 0x7F would be sign-extended and change the
  // hash of a path with non-ASCII characters. The multiplication is meant to wrap at 64 bits.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// Threads of the extension outlive the host's unload; keep the code mapped.
void pin_module() {
  Dl_info info{};
  // dladdr finds this library's own file from the address of a function in it. RTLD_NOLOAD reopens
  // the copy already loaded, and RTLD_NODELETE keeps it mapped after the host closes its handle.
  if (::dladdr(reinterpret_cast<void*>(&pin_module), &info) != 0 && info.dli_fname) {
    ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

// Failures here are logged and not returned, so the extension still loads when it has no log file
// or no socket.
void set_up_log_and_server(ExtensionState& ext) {
  std::string socket_path;
  std::string log_folder;
  std::string outcome;
  DirResult runtime = private_runtime_dir();
  const char* env = std::getenv("ORVANE_REAPER_SOCK");
  // An empty variable counts as unset and leads to the default socket.
  if (env != nullptr && env[0] != '\0') {
    socket_path = env;
    // The hash turns a socket path, slashes included, into one folder name, so each overridden
    // socket gets a log folder of its own.
    if (!runtime.path.empty()) log_folder = runtime.path + "/orvane-reaper-" + fnv1a64_hex(socket_path);
  } else {
    SocketName name = default_socket_path();
    if (name.path.empty()) {
      outcome = "the runtime folder could not be made: " + name.error;
    } else {
      socket_path = name.path;
      log_folder = runtime.path + "/orvane-reaper";
    }
  }
  if (!log_folder.empty()) {
    // Both ways of building log_folder put a slash before the last component, so rfind finds one
    // and the split gives parent and name.
    const auto slash = log_folder.rfind('/');
    DirResult logs = private_subdir(log_folder.substr(0, slash), log_folder.substr(slash + 1));
    if (logs.path.empty()) {
      log_line("ログのフォルダ " + log_folder + " を作れない (ログは stderr だけ): " + logs.error);
    } else {
      ext.log_file_path.set(logs.path + "/ext.log");
    }
  } else if (!runtime.path.empty() || !runtime.error.empty()) {
    if (outcome.empty()) log_line("ログのフォルダを作れない (ログは stderr だけ): " + runtime.error);
  }
  if (!socket_path.empty()) {
    const int err = start_pipe_server(socket_path);
    // A name in use is no failure when an earlier load in this process took it: that server still
    // listens, so the name is published as if it had just been opened.
    if (err == 0 || (err == EADDRINUSE && served_paths.count(socket_path))) {
      ext.listening_pipe_name.set(socket_path);
      log_line("待ち受け: " + socket_path);
    } else if (err == EADDRINUSE) {
      start_retry_thread(socket_path);
      outcome = socket_path + " is in use; retrying for 10 s (" + os_error_text(err) + ")";
    } else {
      outcome = socket_path + ": " + os_error_text(err);
    }
  }
  if (!outcome.empty()) log_line("待ち受けを開けない: " + outcome);
}

// Gives 0 to refuse the load, for a foreign version or missing entry functions. A missing REAPER
// function still gives 1: the server and the menu hook are set up, but the timer and actions are
// not.
int load_extension(reaper_host::PluginRecord& record) {
  if (record.caller_version != reaper_host::kCallerVersion) {
    log_line("caller_version 0x" + hex_upper(static_cast<unsigned>(record.caller_version)) + " は想定 (0x" +
             hex_upper(reaper_host::kCallerVersion) + ") と違うので読み込まない");
    return 0;
  }
  if (!record.GetFunc || !record.Register) {
    log_line("GetFunc / Register が無いので読み込まない");
    return 0;
  }
  // Comes before the server starts, so no thread can be running in code the host might unmap.
  pin_module();
  ExtensionState& ext = extension_state();
  // The previous load's socket name is noted before the state is cleared, because
  // set_up_log_and_server needs it to recognise a name this process already holds.
  if (const std::string* previous = ext.listening_pipe_name.get()) served_paths.insert(*previous);
  ext.clear_for_load();
  auto* registration = new RegistrationApi{record.Register,
                                           reinterpret_cast<bool (*)()>(record.GetFunc("AddExtensionsMainMenu"))};
  keep_for_process(registration);
  // The record is filled before its pointer is published with release order, so a thread that
  // loads it with acquire order sees both members set.
  reaper_api().registration.store(registration, std::memory_order_release);

  const std::string missing = bind_required_and_optional(record.GetFunc);
  if (!missing.empty()) {
    log_line("REAPER の関数 " + missing + " が無いので機能を有効にしない");
    ext.api_missing_note.set("missing " + missing);
    ext.missing_api_name.set(missing);
    ext.reaper_version.set("");
  } else {
    const std::string drop_missing = first_missing_drop_function(*optional_api());
    if (!drop_missing.empty()) {
      log_line("REAPER の関数 " + drop_missing + " が無いので、D&D は置き直さない (REAPER 自身の取り込みのまま)");
    }
    const RequiredApi& api = *required_api();
    if (const char* resource = api.GetResourcePath(); resource && resource[0] != '\0') {
      ext.reaper_resource_dir.set(resource);
    }
    const char* version = api.GetAppVersion();
    ext.reaper_version.set(version ? version : "");
  }
  const char* test_env = std::getenv("ORVANE_REAPER_EXT_TEST");
  // Only the exact value "1" turns this on. It is stored before the server starts, so the first
  // request already meets the final setting.
  ext.test_ops_enabled.store(test_env != nullptr && std::strcmp(test_env, "1") == 0);

  set_up_log_and_server(ext);

  if (required_api()) {
    record.Register("timer", reinterpret_cast<void*>(&on_timer));
    // The host answers with the command number it assigned, or 0 on failure, which is logged below
    // without ending the load.
    show_in_library_command = record.Register("custom_action", &show_in_library_action);
    find_similar_command = record.Register("custom_action", &find_similar_action);
    const int hook2 = record.Register("hookcommand2", reinterpret_cast<void*>(&on_hook_command2));
    const int hook = record.Register("hookcommand", reinterpret_cast<void*>(&on_hook_command));
    log_line("actions: show=" + std::to_string(show_in_library_command) + " similar=" +
             std::to_string(find_similar_command) + " hookcommand2=" + std::to_string(hook2) +
             " hookcommand=" + std::to_string(hook));
    if (show_in_library_command == 0 || find_similar_command == 0) {
      log_line("アクションの登録に失敗した (custom_action が 0 を返した)");
    }
  }
  // The menu functions are bound before menu_ready is set and the hook registered, since
  // on_custom_menu ignores calls until the flag is true.
  bind_menu_functions(record.GetFunc);
  menu_ready = true;
  const int menu = record.Register("hookcustommenu", reinterpret_cast<void*>(&on_custom_menu));
  std::string added = "None";
  if (registration->AddExtensionsMainMenu) added = registration->AddExtensionsMainMenu() ? "Some(true)" : "Some(false)";
  log_line("menus: hookcustommenu=" + std::to_string(menu) + " AddExtensionsMainMenu=" + added);
  const std::string* version = ext.reaper_version.get();
  log_line(std::string("読み込んだ (版 ") + kExtensionVersion + "、REAPER " +
           (version && !version->empty() ? *version : std::string("?")) + "、機能 " +
           (required_api() ? "有効" : "無効") + ")");
  return 1;
}

void unload_extension() {
  ExtensionState& ext = extension_state();
  // The flag is raised before queued jobs, arms and peaks are dropped, so code that checks it can
  // decline new work while they are being emptied.
  ext.shutting_down.store(true);
  drop_queued_jobs();
  arm_tables().clear();
  if (const size_t peaks = drop_pending_peaks(); peaks > 0) {
    log_line("ピーク: 終了するので、作る途中の " + std::to_string(peaks) + " 件をやめた");
  }
  // The pointer is null if no load got as far as registering, and then there is nothing to
  // withdraw. Each withdrawal passes the same function pointer as its registration, and the timer
  // depends on the same condition as in the load.
  if (const RegistrationApi* reg = reaper_api().registration.load()) {
    if (required_api()) reg->Register("-timer", reinterpret_cast<void*>(&on_timer));
    reg->Register("-hookcustommenu", reinterpret_cast<void*>(&on_custom_menu));
    reg->Register("-hookcommand2", reinterpret_cast<void*>(&on_hook_command2));
    reg->Register("-hookcommand", reinterpret_cast<void*>(&on_hook_command));
  }
  if (const std::string* name = ext.listening_pipe_name.get()) log_line("待ち受けを終える: " + *name);
}

}  // namespace
}  // namespace orvane::reaper

extern "C" __attribute__((visibility("default"))) int ReaperPluginEntry(void* /*module*/,
                                                                          reaper_host::PluginRecord* record) {
  // An exception must not cross the C boundary into the host, so anything thrown by a load or
  // unload ends here as a log line and a 0.
  try {
    if (record == nullptr) {
      orvane::reaper::unload_extension();
      return 0;
    }
    return orvane::reaper::load_extension(*record);
  } catch (...) {
    orvane::reaper::log_line("entry: panic を止めた: " +
                             orvane::reaper::panic_message(std::current_exception()));
    return 0;
  }
}

// Gives a pointer to static text, so the caller has nothing to free and may ask before any load.
extern "C" __attribute__((visibility("default"))) const char* reaper_orvane_build_info() {
  return orvane::reaper::kBuildInfo;
}
