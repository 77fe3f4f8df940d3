// Revealing files and opening folders through the desktop's file manager.
#include "platform/file_manager.h"

#include "session_bus.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// Shows a file or folder to the user by asking the file manager over the session bus, and falls
// back to the default handler for the folder when that request fails. Both ways take a URI, so
// paths pass through file_uri first, which makes them absolute because GLib converts no relative
// path. show holds the order of attempts; the two public functions differ in the bus method they
// name and in the folder used for the fallback.
Result<std::string, std::string> file_uri(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return unexpected(ec.message());
  GError* failure = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &failure);
  if (!uri) {
    std::string text = failure ? failure->message : "not a local path";
    if (failure) g_error_free(failure);
    return unexpected(std::move(text));
  }
  // GLib allocated the string, so it is copied and then released with g_free.
  std::string out(uri);
  g_free(uri);
  return out;
}

// ShowItems or ShowFolders with one address; the bus's reason on failure.
Result<void, std::string> ask_file_manager(const char* method, const std::string& uri) {
  std::string error;
  auto bus = detail::open_session_bus(error);
  if (!bus) return unexpected(std::move(error));
  // The "^as" format reads a null-terminated array, so the closing nullptr is part of the data.
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = detail::call_bus(bus.get(), "org.freedesktop.FileManager1",
                                     "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                     method, g_variant_new("(^ass)", uris, ""), nullptr, error);
  if (!reply) return unexpected(std::move(error));
  g_variant_unref(reply);
  return {};
}

Result<void, std::string> open_with_default_handler(const std::string& uri) {
  GError* failure = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &failure)) return {};
  std::string text = failure && failure->message ? failure->message : "no handler";
  if (failure) g_error_free(failure);
  return unexpected(std::move(text));
}

Result<void, std::string> show(const char* method, const fs::path& item, const fs::path& folder) {
  auto uri = file_uri(item);
  ORVANE_TRY(uri);
  auto shown = ask_file_manager(method, *uri);
  // Success here means the bus call was answered without an error; the default handler is then not
  // started.
  if (shown) return {};
  auto folder_uri = file_uri(folder);
  ORVANE_TRY(folder_uri);
  auto opened = open_with_default_handler(*folder_uri);
  if (opened) return {};
  // Both attempts failed, so both reasons are kept, the bus's first.
  return unexpected(shown.error() + "; " + opened.error());
}

}  // namespace

Result<void, std::string> reveal_in_file_manager(const fs::path& path) {
  // A bare name such as "a.txt" has no parent path; "." stands for its folder, and file_uri
  // resolves it against the current directory.
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  return show("ShowItems", path, folder);
}

Result<void, std::string> open_folder_in_file_manager(const fs::path& folder) {
  return show("ShowFolders", folder, folder);
}

}  // namespace orvane::platform
