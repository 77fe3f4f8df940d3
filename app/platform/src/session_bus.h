#pragma once
// A private connection to the user's session bus for one short exchange.
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::detail {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
using BusConnection = std::unique_ptr<GDBusConnection, GObjectUnref>;

// Calls of one short exchange give up after this long. The file manager may
// be started by the bus for the call; a settings read never needs that long.
inline constexpr int kBusCallTimeoutMs = 3000;
inline constexpr int kSettingsReadTimeoutMs = 1000;

// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket exists;
// never starts a bus (no autolaunch). Null when there is none; `error` then
// says why.
BusConnection open_session_bus(std::string& error);

// Runs one method call; the reply, or null with `error` set.
GVariant* call_bus(GDBusConnection* bus, const char* name, const char* object,
                   const char* interface, const char* method, GVariant* args,
                   const GVariantType* reply_type, std::string& error,
                   int timeout_ms = kBusCallTimeoutMs);

}  // namespace orvane::platform::detail
