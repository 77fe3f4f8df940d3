// Endpoint discovery of the bridge.
#include "endpoint_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <variant>

#include "mcp/endpoint_file.h"
#include "platform/data_paths.h"

namespace orvane::bridge {
namespace {

namespace fs = std::filesystem;

// Goes to standard error because descriptor 1 carries the client's messages. The result of the
// write is dropped, so a lost note does not stop the search for an endpoint.
void note(std::string_view text) {
  std::string line = "[orvane-mcp] " + std::string(text) + "\n";
  (void)!::write(2, line.data(), line.size());
}

Candidate candidate_from(const mcp::EndpointFile& r, const char* label) {
  return Candidate{r.pipe, r.token, label, r.origin, r.portable_root};
}

// A direct endpoint record; a redirect, a missing or unreadable file is none.
std::optional<mcp::EndpointFile> read_endpoint_file(const fs::path& path) {
  auto doc = mcp::read_endpoint_document(path);
  if (!doc || !std::holds_alternative<mcp::EndpointFile>(*doc)) return std::nullopt;
  return std::get<mcp::EndpointFile>(*doc);
}

// Gives one candidate or an empty list; a redirect counts as empty here. discover_endpoints
// returns this list as it is, so an unreadable file leads to no other place.
std::vector<Candidate> one_from_file(const fs::path& path, const char* label) {
  if (auto record = read_endpoint_file(path)) return {candidate_from(*record, label)};
  return {};
}

// Compares text, so the byte after the root must be a slash: root "/a/b/" is cut to "/a/b", then
// "/a/b/c" passes while "/a/bc" and "/a/b" itself do not.
bool strictly_under(const fs::path& path, const fs::path& root) {
  std::string p = path.lexically_normal().string();
  std::string r = root.lexically_normal().string();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// Equal spelling is enough, even for a folder that does not exist. Otherwise both must resolve on
// disk, which lets a symbolic link match its target; an error on either side means different.
bool same_place(const std::string& a, const fs::path& b) {
  if (fs::path(a).lexically_normal() == b.lexically_normal()) return true;
  std::error_code e1, e2;
  auto ca = fs::canonical(a, e1);
  auto cb = fs::canonical(b, e2);
  return !e1 && !e2 && ca == cb;
}

std::optional<fs::path> running_bridge_folder() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

bool is_within_allowed_root(const fs::path& path, const fs::path& root) {
  // Must come before strictly_under, whose normalising folds ".." away as text: "/r/link/../x"
  // would look like "/r/x", though the system follows link first and may end outside.
  for (const auto& part : path)
    if (part == "..") return false;
  if (strictly_under(path, root)) return true;
  std::error_code e1, e2;
  auto cp = fs::canonical(path, e1);
  auto cr = fs::canonical(root, e2);
  return !e1 && !e2 && strictly_under(cp, cr);
}

std::optional<Candidate> read_portable_endpoint(const fs::path& file, const std::optional<fs::path>& evacuation_parent) {
  auto doc = mcp::read_endpoint_document(file);
  if (!doc) return std::nullopt;
  if (auto* direct = std::get_if<mcp::EndpointFile>(&*doc)) return candidate_from(*direct, "ポータブル");
  const fs::path target = std::get<mcp::RedirectFile>(*doc).path;
  if (!evacuation_parent) {
    note("リダイレクト先の許可範囲を決められないため候補から外します");
    return std::nullopt;
  }
  if (!is_within_allowed_root(target, *evacuation_parent)) {
    note("リダイレクト先が許可範囲外なので候補から外します");
    return std::nullopt;
  }
  // One descriptor for the checks and the read, so a file swapped after the
  // checks is not the one read.
  int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // O_NOFOLLOW fails with ELOOP on a final symbolic link, but ELOOP also means too many links
  // along the path, so lstat decides whether the note applies.
  if (fd < 0) {
    struct stat link;
    if (errno == ELOOP && ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      note("リダイレクト先が再解析ポイントなので候補から外します");
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // O_NOFOLLOW covers only the last component, so a linked folder earlier in the path could still
  // lead outside. The descriptor's link names the file really opened, and that path is checked
  // again.
  std::error_code ec;
  auto real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  if (!is_within_allowed_root(real, *evacuation_parent)) {
    note("リダイレクト先の実体が許可範囲外なので候補から外します");
    return std::nullopt;
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO; here a FIFO, folder or device is dropped
  // before any read.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > mcp::kEndpointFileMaxBytes) return std::nullopt;
  std::string content;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buf, static_cast<std::size_t>(n));
    if (content.size() > mcp::kEndpointFileMaxBytes) return std::nullopt;  // grew while read
  }
  auto inner = mcp::parse_endpoint_document(content);
  if (!inner) return std::nullopt;
  if (std::holds_alternative<mcp::RedirectFile>(*inner)) {
    note("リダイレクトが二重になっているため候補から外します");
    return std::nullopt;
  }
  return candidate_from(std::get<mcp::EndpointFile>(*inner), "ポータブル");
}

// With a portable root its own file comes first, then the standard folder; without one the
// bridge's folder comes first. Only the portable file may redirect, as the others go through
// read_endpoint_file.
std::vector<Candidate> discover_in(const DiscoveryPlaces& places) {
  const std::string name(mcp::kEndpointFileName);
  std::vector<Candidate> list;
  if (!places.portable_root) {
    if (places.bridge_folder)
      if (auto r = read_endpoint_file(*places.bridge_folder / name)) list.push_back(candidate_from(*r, "ブリッジ同居"));
    if (places.standard_folder)
      if (auto r = read_endpoint_file(*places.standard_folder / name)) list.push_back(candidate_from(*r, "OS 側"));
    return list;
  }
  if (auto own = read_portable_endpoint(*places.portable_root / "local" / "linux" / name, places.evacuation_parent))
    list.push_back(std::move(*own));
  if (!places.standard_folder) return list;
  auto standard = read_endpoint_file(*places.standard_folder / name);
  if (!standard) return list;
  bool same_pipe = !list.empty() && standard->pipe == list.front().pipe;
  // Checked even when the portable file gave nothing: a standard record naming this same portable
  // root is still dropped, and the list may then be empty.
  bool own_mirror = standard->origin == "portable" && standard->portable_root &&
                    same_place(*standard->portable_root, *places.portable_root);
  if (same_pipe || own_mirror) {
    note("OS 側の endpoint は自分自身 (ポータブルの mirror) なので候補から外します");
    return list;
  }
  list.push_back(candidate_from(*standard, "OS 側"));
  return list;
}

std::vector<Candidate> discover_endpoints() {
  const char* pipe = std::getenv("ORVANE_MCP_PIPE");
  const char* token = std::getenv("ORVANE_MCP_TOKEN");
  // An empty pipe falls through to the next source, while an empty token is accepted as long as
  // the variable is set.
  if (pipe && token && *pipe) return {Candidate{pipe, token, "指定", {}, {}}};
  if (const char* file = std::getenv("ORVANE_MCP_ENDPOINT")) return one_from_file(file, "指定");

  std::error_code ec;
  auto decision = platform::decide_override(std::getenv("ORVANE_E2E_DATA_DIR"),
                                            std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE"),
                                            fs::temp_directory_path(ec));
  // An honoured test profile ends the search here, so a missing file in it does not lead to the
  // installed program's endpoint. A folder outside the temporary directory is noted and the usual
  // places are searched.
  if (decision.verdict == platform::OverrideVerdict::Honoured)
    return one_from_file(decision.folder / std::string(mcp::kEndpointFileName), "隔離");
  if (decision.verdict == platform::OverrideVerdict::OutsideTemp)
    note("ORVANE_E2E_DATA_DIR は OS 一時ディレクトリ配下のみ許可されます。無視します: " + decision.folder.string());

  DiscoveryPlaces places;
  places.bridge_folder = running_bridge_folder();
  if (places.bridge_folder) places.portable_root = platform::portable_root_for_executable(*places.bridge_folder / "orvane-mcp");
  places.standard_folder = platform::standard_data_folder();
  places.evacuation_parent = mcp::evacuation_parent();
  return discover_in(places);
}

}  // namespace orvane::bridge
