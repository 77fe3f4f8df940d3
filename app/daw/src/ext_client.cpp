/*
 * Talks to the DAW extension over a Unix socket, with one JSON object on one line in each
 * direction. ext_endpoint_name chooses the socket path, and ext_call connects, checks the owner of
 * the other end, sends, reads and sorts failures into ExtError kinds. ext_hello builds on ext_call
 * and accepts the extension only if both its protocol and its own version fit. Each call opens a
 * fresh connection and closes it on return, so no state is kept between calls.
 */
#include "daw/ext_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/private_runtime_folder.h"
#include "database/paths.h"
#include "platform/data_paths.h"
#include "text_rules.h"

namespace orvane::daw {
namespace {

using Clock = std::chrono::steady_clock;
// Upper limit for one reply, which bounds memory if the other end never sends a newline.
constexpr size_t kMaxReply = 4 * 1024 * 1024;

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

ExtError make(ExtError::Kind kind, std::string message = {}) {
  ExtError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

std::string runtime_folder() { return private_runtime_folder(); }

// Owns one descriptor and closes it on whichever path leaves ext_call. Keep a single owner: a copy
// would close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Connects within one second, retrying while the listener's queue is full.
Result<int, ExtError> connect_socket(const std::string& endpoint) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The comparison is >= so that at least one zero byte from the cleared structure remains after
  // the path as its terminator.
  if (endpoint.size() >= sizeof addr.sun_path) {
    return unexpected(make(ExtError::Kind::Connect, endpoint + " (" + os_error(ENAMETOOLONG) + ")"));
  }
  std::memcpy(addr.sun_path, endpoint.data(), endpoint.size());
  const auto window_end = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return unexpected(make(ExtError::Kind::Connect, endpoint + " (" + os_error(errno) + ")"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    // Saved at once, because close may overwrite errno before it is examined.
    const int err = errno;
    ::close(fd);
    if (err != EAGAIN) return unexpected(make(ExtError::Kind::Connect, endpoint + " (" + os_error(err) + ")"));
    if (Clock::now() >= window_end) return unexpected(make(ExtError::Kind::Timeout));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits for `events` until the deadline; false on a time-out.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Whole milliseconds are counted, so less than one remaining already ends the wait. The time
    // left is worked out afresh on each pass, which keeps interrupted polls from stretching the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the next call reports the error
  }
}

bool valid_utf8(const std::string& s, std::string& why) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte calls for, or -1 if it cannot start a
    // character. For C3 A9, n is 1, the second byte matches 10xxxxxx, and i moves on by 2. A
    // sequence cut off by the end of the string fails the length test.
    const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    bool ok = n >= 0 && i + static_cast<size_t>(n) < s.size();
    for (int k = 1; ok && k <= n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      why = "invalid utf-8 sequence at byte " + std::to_string(i);
      return false;
    }
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}

}  // namespace

std::string ExtError::text() const {
  switch (kind) {
    case Kind::Connect: return "拡張につながりません: " + message;
    case Kind::Timeout: return "拡張から時間内に応答がありません";
    // A Version error made straight from an error reply has no ext_version, and then a dash is
    // shown.
    case Kind::Version: return "拡張の版が合いません (拡張: " + ext_version.value_or("-") + "): " + message;
    case Kind::Failed: return "拡張が失敗を返しました (" + code + "): " + message;
    case Kind::Reply: return "拡張の応答を読めません: " + message;
  }
  return message;
}

// A non-empty environment variable wins. Next, an overridden data root puts a hash of its path in
// the name, so that different profiles get different sockets. Otherwise the effective user id is
// used: for user 1000 and the prefix orvane-reaper the name ends in "orvane-reaper-1000".
std::string ext_endpoint_name(const DawHost& host) {
  const std::string env(host.sock_env);
  const char* value = std::getenv(env.c_str());
  if (value != nullptr && value[0] != '\0') return value;
  if (auto profile = platform::data_root_override()) {
    return runtime_folder() + "/" + std::string(host.pipe_prefix) + "-e2e-" + fnv1a64_hex(profile->string());
  }
  return runtime_folder() + "/" + std::string(host.pipe_prefix) + "-" + std::to_string(::geteuid());
}

Result<WireJson, ExtError> ext_call(const std::string& endpoint, const WireJson& request, int timeout_seconds) {
  std::string line;
  try {
    line = request.dump();
  } catch (const std::exception& e) {
    return unexpected(make(ExtError::Kind::Reply, std::string("要求を JSON にできません: ") + e.what()));
  }
  line.push_back('\n');
  auto connected = connect_socket(endpoint);
  ORVANE_TRY(connected);
  Fd sock{*connected};
  // The server must be our own user's before it sees a byte of the request.
  ucred cred{};
  socklen_t len = sizeof cred;
  const bool known = ::getsockopt(sock.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
  // A failed credential query is refused just like a foreign owner; the message then shows a dash
  // for the owner.
  if (!known || cred.uid != ::geteuid()) {
    return unexpected(make(ExtError::Kind::Connect, endpoint + " の待ち受けは今のユーザーのものではありません (所有者: " +
                                                        (known ? std::to_string(cred.uid) : std::string("-")) + ")"));
  }
  // Starts after the connection is made, and is shared by sending and receiving. With 2 seconds, a
  // send that takes 1.5 leaves 0.5 for the reply.
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  for (size_t done = 0; done < line.size();) {
    if (!wait_for(sock.fd, POLLOUT, deadline)) return unexpected(make(ExtError::Kind::Timeout));
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal that could end the
    // process. MSG_DONTWAIT leaves the waiting to wait_for, so a full socket buffer cannot hold
    // the call past its deadline.
    const ssize_t n = ::send(sock.fd, line.data() + done, line.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return unexpected(make(ExtError::Kind::Connect, "通信が切れました: " + os_error(n < 0 ? errno : EPIPE)));
    done += static_cast<size_t>(n);
  }
  std::string reply;
  char buffer[8192];
  for (;;) {
    if (!wait_for(sock.fd, POLLIN, deadline)) return unexpected(make(ExtError::Kind::Timeout));
    // Never 0 here, because the loop ends once the limit is reached. A zero-length recv would
    // return 0 and look like the end of the stream.
    const size_t room = std::min(sizeof buffer, kMaxReply - reply.size());
    const ssize_t n = ::recv(sock.fd, buffer, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return unexpected(make(ExtError::Kind::Connect, "通信が切れました: " + os_error(errno)));
    // The end of the stream also completes a reply, so the closing newline is optional. If nothing
    // came before it, the empty text is reported further down.
    if (n == 0) break;
    const char* lf = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
    // Bytes after the first newline are dropped. The newline test comes before the size test, so a
    // reply whose newline is the very last permitted byte is still accepted.
    reply.append(buffer, lf ? static_cast<size_t>(lf - buffer) + 1 : static_cast<size_t>(n));
    if (lf) break;
    if (reply.size() >= kMaxReply) return unexpected(make(ExtError::Kind::Reply, "応答が大きすぎます"));
  }
  std::string why;
  if (!valid_utf8(reply, why)) return unexpected(make(ExtError::Kind::Reply, "応答が UTF-8 ではありません: " + why));
  const std::string text = trim_white_space(reply);
  if (text.empty()) return unexpected(make(ExtError::Kind::Reply, "応答がありません (拡張が接続を閉じました)"));
  WireJson value;
  try {
    value = WireJson::parse(text);
  } catch (const std::exception& e) {
    return unexpected(make(ExtError::Kind::Reply, std::string("JSON ではありません: ") + e.what()));
  }
  if (!value.is_object() || !value.contains("ok") || !value["ok"].is_boolean()) {
    return unexpected(make(ExtError::Kind::Reply, "`ok` がありません"));
  }
  // The whole reply object is returned, including ok, and callers pick out the members they need.
  if (value["ok"].get<bool>()) return value;
  const std::string code = value.contains("code") && value["code"].is_string() ? value["code"].get<std::string>() : "internal";
  const std::string message =
      value.contains("message") && value["message"].is_string() ? value["message"].get<std::string>() : "";
  // This code gets its own kind, so callers can tell an extension that does not fit from one that
  // failed at its task.
  if (code == "unsupported_version") return unexpected(make(ExtError::Kind::Version, message));
  ExtError failed = make(ExtError::Kind::Failed, message);
  failed.code = code;
  return unexpected(failed);
}

bool version_older_than(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view v) { return infra::database::version_components(trim_white_space(std::string(v))); };
  auto numeric = [](const std::string& s) {
    // At most 19 digits are taken as a number, which fits in 64 bits, so stoull below cannot
    // overflow.
    return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  const auto pa = parts(a);
  const auto pb = parts(b);
  for (size_t k = 0; k < std::max(pa.size(), pb.size()); ++k) {
    // A missing component counts as 0, so the components 1, 2 and 1, 2, 0 compare as equal.
    const std::string x = k < pa.size() ? pa[k] : "0";
    const std::string y = k < pb.size() ? pb[k] : "0";
    // Numbers compare by value, so 9 is older than 10, although as text "10" sorts first. If
    // either side is not a plain number, the pair is compared as text.
    if (numeric(x) && numeric(y)) {
      const auto nx = std::stoull(x), ny = std::stoull(y);
      if (nx != ny) return nx < ny;
    } else if (x != y) {
      return x < y;
    }
  }
  return false;
}

Result<HelloInfo, ExtError> ext_hello(const std::string& endpoint, const std::string& launcher) {
  auto reply = ext_call(endpoint, WireJson{{"v", 1}, {"op", "hello"}, {"orvane_cli", launcher}}, 2);
  ORVANE_TRY(reply);
  const WireJson& r = *reply;
  // A missing member and one of another type both become an empty string.
  auto text = [&](const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  HelloInfo info{text("ext_version"), text("host"), text("host_version"), std::nullopt};
  if (auto pid = r.find("host_pid"); pid != r.end() && pid->is_number_unsigned()) {
    const auto v = pid->get<std::uint64_t>();
    // A process id of 0 or one beyond 32 bits is left unset, and the hello still succeeds.
    if (v >= 1 && v <= 4294967295ULL) info.host_pid = static_cast<std::uint32_t>(v);
  }
  auto v = r.find("v");
  // The protocol version is tested before the extension's own, so a mismatch there is what gets
  // reported when both are wrong.
  const bool version_one = v != r.end() && v->is_number_unsigned() && v->get<std::uint64_t>() == 1;
  if (!version_one) {
    ExtError e = make(ExtError::Kind::Version, "通信の版が違います (拡張: " + (v == r.end() ? std::string("null") : v->dump()) +
                                                   ", Orvane: 1)");
    e.ext_version = info.ext_version;
    return unexpected(e);
  }
  std::string trimmed = trim_white_space(info.ext_version);
  // A blank version is treated as outdated. A version equal to or newer than kProgramExtVersion
  // passes.
  if (trimmed.empty() || version_older_than(trimmed, kProgramExtVersion)) {
    ExtError e = make(ExtError::Kind::Version,
                      "拡張 " + info.ext_version + " は同梱の " + std::string(kProgramExtVersion) + " より古い版です");
    e.ext_version = info.ext_version;
    return unexpected(e);
  }
  return info;
}

// Prefers an orvane-cli beside the running program and otherwise returns the program itself. lstat
// is used, so a symbolic link of that name does not count as a regular file and is passed over.
Result<std::string, std::string> cli_exe_path() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return unexpected("実行ファイルの場所を取得できません: " + ec.message());
  const auto launcher = self.parent_path() / "orvane-cli";
  struct stat st {};
  if (::lstat(launcher.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return launcher.string();
  return self.string();
}

}  // namespace orvane::daw
