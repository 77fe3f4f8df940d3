// Session bus connections for the desktop services the program calls.
#include "session_bus.h"

#include <cstdlib>
#include <filesystem>

#include "base/environment_folder.h"

namespace orvane::platform::detail {

namespace {

// An empty DBUS_SESSION_BUS_ADDRESS counts as unset, so the lookup goes on to the socket in the
// runtime folder.
std::optional<std::string> session_bus_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return std::string(a);
  if (const char* run = folder_variable("XDG_RUNTIME_DIR")) {
    std::filesystem::path socket = std::filesystem::path(run) / "bus";
    std::error_code ec;
    if (std::filesystem::exists(socket, ec)) {
      // Characters such as ',' and ';' separate parts of a D-Bus address, so a path holding one
      // must be percent-escaped or it would be split. GLib allocates the escaped text, hence the
      // g_free once it is copied.
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return std::nullopt;
}

// Takes ownership of `error` and frees it, so the caller must not touch it afterwards; the text is
// copied out first.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

BusConnection open_session_bus(std::string& error) {
  auto address = session_bus_address();
  if (!address) {
    error = "no session bus";
    return nullptr;
  }
  GError* failure = nullptr;
  // This opens a connection of its own, not the shared one g_bus_get hands out, so dropping the
  // BusConnection affects no other user. The message-bus flag makes GLib register with the bus as
  // part of connecting.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure);
  if (!bus) {
    error = take_message(failure);
    return nullptr;
  }
  return BusConnection(bus);
}

GVariant* call_bus(GDBusConnection* bus, const char* name, const char* object,
                   const char* interface, const char* method, GVariant* args,
                   const GVariantType* reply_type, std::string& error, int timeout_ms) {
  GError* failure = nullptr;
  // A floating `args` is consumed by the call. A reply whose type differs from `reply_type` counts
  // as a failure, and a reply that is returned belongs to the caller, who must unref it.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name, object, interface, method, args, reply_type,
                                  G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &failure);
  if (!reply) error = take_message(failure);
  return reply;
}

}  // namespace orvane::platform::detail
