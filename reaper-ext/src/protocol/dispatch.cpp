/*
 * Turns one request text into one reply text. check_request either yields a finished error reply,
 * which goes back unchanged, or a typed request, which dispatch_request routes by its variant
 * type. Hello is answered here and can also rewrite the stored launcher path; the send, drop and
 * test operations go to their own handlers. The launcher, version, shutdown and missing-function
 * values come from the shared extension_state().
 */
#include "protocol/dispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "copy/arms.h"
#include "log.h"
#include "private_dir.h"
#include "protocol/protocol.h"
#include "replace/send.h"
#include "state.h"
#include "testops/testops.h"

namespace orvane::reaper {
namespace {

// Splits on '/' and drops empty and "." parts, so "/a//b/./c" gives a, b, c. A ".." part is kept
// as it is, and links are not resolved: the comparison is purely textual.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  return out;
}

bool is_absolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Leaves errno describing the failure when it returns false, because rewrite_config puts it in the
// log.
bool write_whole(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  // write may take only part of the text, so the loop goes on from the bytes already done. An
  // interrupted call is repeated; a return of 0 counts as failure, as the loop could otherwise
  // spin forever.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The text is flushed before the caller renames the file into place, so the final name is not
  // given to data that never reached the disk.
  if (ok && ::fsync(fd) != 0) ok = false;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

// Best effort: a failure is logged and the hello reply is not affected. Without a known resource
// folder nothing is written.
void rewrite_config(const std::string& launcher) {
  auto path = config_file_path();
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    auto stored = read_orvane_cli(text.str());
    // A file that already names the same launcher is left alone. One that is unreadable, not JSON
    // or without an absolute path is replaced.
    if (stored && same_launcher_path(*stored, launcher)) return;
  }
  // The new text goes to a neighbour in the same folder and is renamed over the old file, so a
  // reader finds either the old content or the new, not a half-written one.
  const std::string tmp = *path + ".tmp";
  const std::string body = write_reply(Json{{"orvane_cli", launcher}});
  if (!write_whole(tmp, body) || ::rename(tmp.c_str(), path->c_str()) != 0) {
    log_line("設定ファイル " + *path + " を書けない: " + os_error_text(errno));
    ::unlink(tmp.c_str());
  }
}

std::string hello(const HelloRequest& r) {
  ExtensionState& ext = extension_state();
  if (r.launcher) {
    // A relative launcher is logged and ignored; the hello itself still succeeds.
    if (!is_absolute(*r.launcher)) {
      log_line("hello: orvane_cli が絶対パスでない: " + *r.launcher);
    } else {
      // Read before the set below, since the comparison needs the earlier value. A repeated hello
      // with the same launcher then does not touch the file.
      const auto previous = ext.hello_cli_path.get();
      const bool changed = !previous || !same_launcher_path(*previous, *r.launcher);
      ext.hello_cli_path.set(*r.launcher);
      if (changed) rewrite_config(*r.launcher);
    }
  }
  const std::string* version = ext.reaper_version.get();
  Json reply{{"ok", true},
             {"v", 1},
             {"ext_version", kExtensionVersion},
             {"host", "reaper"},
             {"host_version", version ? *version : std::string()},
             {"host_pid", static_cast<std::uint64_t>(::getpid())}};
  // A missing host function does not fail the hello: the reply stays ok, with ready false and the
  // function's name, so the peer can tell the user why other operations are refused.
  if (const std::string* missing = ext.missing_api_name.get()) {
    reply["ready"] = false;
    reply["missing"] = *missing;
  } else {
    reply["ready"] = true;
  }
  return write_reply(reply);
}

}  // namespace

bool same_launcher_path(const std::string& a, const std::string& b) {
  // components drops the leading slash, so "/a/b" and "a/b" split alike; the first test keeps them
  // apart.
  return is_absolute(a) == is_absolute(b) && components(a) == components(b);
}

std::optional<std::string> config_file_path() {
  auto dir = extension_state().reaper_resource_dir.get();
  if (!dir) return std::nullopt;
  return *dir + "/UserPlugins/reaper_orvane.json";
}

std::optional<std::string> read_orvane_cli(const std::string& file_text) {
  // With exceptions turned off, broken text parses to a discarded value, which is not an object
  // and so ends at the next line.
  Json doc = Json::parse(file_text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("orvane_cli");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  std::string path = it->get<std::string>();
  if (!is_absolute(path)) return std::nullopt;
  return path;
}

std::string dispatch_request(const std::string& text) {
  auto checked = check_request(text);
  if (auto* error = std::get_if<std::string>(&checked)) return *error;
  auto& request = std::get<ParsedRequest>(checked);
  ExtensionState& ext = extension_state();
  // Recorded only after the checks pass, so a malformed request does not count as activity.
  ext.last_request_time.exchange(now_seconds());
  if (auto* h = std::get_if<HelloRequest>(&request)) return hello(*h);
  if (auto* s = std::get_if<SendRequest>(&request)) return handle_send(s->payload);
  if (std::holds_alternative<DropPointClassRequest>(request)) {
    return error_reply(ErrorCode::BadRequest, "drop_point_class is not used on this OS");
  }
  if (auto* t = std::get_if<TestRequest>(&request)) {
    if (!ext.test_ops_enabled.load()) return error_reply(ErrorCode::BadRequest, "test ops are disabled");
    return handle_test_op(t->request);
  }
  // The order matters from here on: drop_copies is answered even when a host function is missing
  // or REAPER is shutting down, while arming and disarming are refused in both cases. A send was
  // routed earlier because handle_send makes these checks itself.
  if (auto* c = std::get_if<DropCopiesRequest>(&request)) return handle_drop_copies(c->arm);
  if (auto missing = api_missing_reply()) return *missing;
  if (ext.shutting_down.load()) return busy_reply("REAPER is shutting down");
  if (auto* a = std::get_if<DropArmRequest>(&request)) return handle_drop_arm(*a);
  // Disarm is the one type left at this point. A new request type needs its own branch above, or
  // std::get throws here.
  return handle_drop_disarm(std::get<DropDisarmRequest>(request).arm);
}

}  // namespace orvane::reaper
