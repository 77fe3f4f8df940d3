// The endpoint record and the owner-only files that carry it.
#include "mcp/endpoint_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/bounded_read.h"
#include "base/logging.h"
#include "base/strict_json.h"
#include "platform/data_paths.h"

namespace orvane::mcp {
namespace {

// Turns endpoint records and redirects into JSON text and back, and stores records in files that
// only their owner can reach. A record is written to a temporary file, flushed, checked for
// owner-only access and then renamed over the endpoint name, so a reader finds either the old file
// or the complete new one. Reading is strict: whatever does not parse into one of the two known
// shapes comes back as nothing. The ownership check also serves for directories.
constexpr std::string_view kLog = "orvane::mcp::endpoint";

std::string quoted(const std::string& text) {
  // The replace handler swaps invalid UTF-8 for a substitute character; the default handler would
  // throw on it.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string errno_text(int err) { return std::strerror(err); }

// An access ACL beyond the mode bits could grant others what the mode denies.
bool has_access_acl(const fs::path& path) {
  // With a null buffer and size 0 the call only asks for the attribute's length, so any result
  // from 0 up means that an ACL is present.
  ssize_t n = ::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
  return n >= 0;
}

// Reads an optional text field; false when present with another type.
bool optional_text(const json::Json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  // A null value counts as absent, so both leave out untouched.
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

// Writes no "kind", which the parser takes as "direct". Optional fields that are unset are left
// out rather than written as null.
std::string serialize_endpoint(const EndpointFile& r) {
  std::string out = "{\n  \"pipe\": " + quoted(r.pipe) + ",\n  \"token\": " + quoted(r.token);
  if (r.origin) out += ",\n  \"origin\": " + quoted(*r.origin);
  if (r.portable_root) out += ",\n  \"portable_root\": " + quoted(*r.portable_root);
  return out + "\n}";
}

std::string serialize_redirect(const RedirectFile& r) {
  return "{\n  \"kind\": \"redirect\",\n  \"path\": " + quoted(r.path) + "\n}";
}

std::optional<EndpointDocument> read_endpoint_document(const fs::path& path) {
  // Also used by the bridge, whose standard streams carry the protocol: no log.
  auto bytes = read_regular_file(path, kEndpointFileMaxBytes);
  if (!bytes) return std::nullopt;
  return parse_endpoint_document(*bytes);
}

std::optional<EndpointDocument> parse_endpoint_document(std::string_view bytes) {
  auto parsed = json::parse_strict(bytes);  // a repeated key fails the parse
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Json& obj = *parsed;
  std::string kind = "direct";
  if (auto it = obj.find("kind"); it != obj.end()) {
    if (!it->is_string()) return std::nullopt;
    kind = it->get<std::string>();
  }
  if (kind == "direct") {
    auto pipe = obj.find("pipe");
    auto token = obj.find("token");
    if (pipe == obj.end() || token == obj.end() || !pipe->is_string() || !token->is_string())
      return std::nullopt;
    EndpointFile r{pipe->get<std::string>(), token->get<std::string>(), {}, {}};
    // Optional fields may be missing, but one of the wrong type rejects the whole record.
    if (!optional_text(obj, "origin", r.origin) || !optional_text(obj, "portable_root", r.portable_root))
      return std::nullopt;
    return r;
  }
  if (kind == "redirect") {
    auto path = obj.find("path");
    if (path == obj.end() || !path->is_string() || path->get<std::string>().empty()) return std::nullopt;
    return RedirectFile{path->get<std::string>()};
  }
  return std::nullopt;
}

bool verify_owner_only(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  // The mask 077 covers all group and other bits: 0600 gives 0 and passes, 0640 gives 040 and
  // fails.
  if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return false;
  return !has_access_acl(path);
}

Result<void, std::string> write_owner_only_file(const fs::path& path, std::string_view bytes) {
  // Every failure goes through here, so a partly written file that may hold the token is unlinked
  // before the error is returned.
  auto fail = [&](std::string error) -> Result<void, std::string> {
    logging::record(logging::Level::Error, kLog, "endpoint ファイルを本人限定で書けません (release は fail-closed)",
                    {{"error", error}});
    ::unlink(path.c_str());
    return unexpected(std::move(error));
  };
  ::unlink(path.c_str());
  // O_EXCL after the unlink means the file is created by this call, so it has mode 0600 from the
  // start and does not inherit the wider mode of an older file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path.string() + ": " + errno_text(errno));
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(path.string() + ": " + errno_text(err));
    }
    // write may take only part of the bytes; the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(path.string() + ": " + errno_text(err));
  }
  ::close(fd);
  // A default ACL on the folder can widen access in spite of the 0600 mode, so the finished file
  // is checked as well.
  if (!verify_owner_only(path))
    return fail("endpoint ファイルの所有者 / DACL が本人限定になりませんでした: " + path.string());
  return {};
}

Result<void, std::string> create_owner_only_dir(const fs::path& path) {
  // An existing directory is a failure too (EEXIST); a caller that accepts one has to test for it.
  if (::mkdir(path.c_str(), 0700) != 0) return unexpected(path.string() + ": " + errno_text(errno));
  if (!verify_owner_only(path)) return unexpected(path.string() + " is not owner-only");
  return {};
}

Result<void, std::string> write_endpoint_file(const fs::path& folder, std::string_view temp_name,
                                              const EndpointFile& record) {
  std::string bytes = serialize_endpoint(record);
  fs::path temp = folder / std::string(temp_name);
  auto written = write_owner_only_file(temp, bytes);
  if (!written) {
    // The process id keeps instances from sharing a fallback name: process 1234 uses the temp name
    // plus ".1234.tmp". If this fails as well, the first error is the one returned.
    fs::path fallback = folder / (std::string(temp_name) + "." + std::to_string(::getpid()) + ".tmp");
    if (!write_owner_only_file(fallback, bytes)) return written;
    logging::record(logging::Level::Warn, kLog,
                    "endpoint の一時ファイル名が使えないため PID 付きの名前へ退避しました: " + fallback.string(),
                    {{"error", written.error()}});
    temp = fallback;
  }
  fs::path target = folder / std::string(kEndpointFileName);
  // Both names are in the same folder, so the rename replaces the target in one step.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return unexpected(target.string() + ": " + errno_text(err));
  }
  // Syncing the folder makes the rename itself last through a crash. It is best effort: the
  // endpoint is already in place if the folder cannot be opened.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::optional<fs::path> evacuation_parent() {
  auto standard = platform::standard_data_folder();
  if (!standard) return std::nullopt;
  // For uid 1000 this is the folder orvane-mcp-1000 under Temp, beside the standard data folder.
  return standard->parent_path() / "Temp" / ("orvane-mcp-" + std::to_string(::getuid()));
}

void remove_endpoint_files(const fs::path& folder) {
  std::error_code ec;
  // The last name is the fallback of this process only; fallback files of other process ids stay.
  for (const std::string& name :
       {std::string(kEndpointFileName), std::string(kEndpointTempName),
        std::string(kEndpointTempName) + "." + std::to_string(::getpid()) + ".tmp"}) {
    fs::remove(folder / name, ec);
  }
}

}  // namespace orvane::mcp
