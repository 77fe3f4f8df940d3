// Endpoint discovery: the portable installation's own file, the redirect it
// may hold and the checks on where that redirect leads, and the standard
// folder's copy that is only this installation's mirror.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>

#include "endpoint_discovery.h"
#include "mcp/endpoint_file.h"
#include "test_support/deadline.h"
#include "test_support/temp_dir.h"

namespace orvane::bridge {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // discovery reads it. An existing file is replaced whole, which lets the case loops reuse one
  // path.
  std::ofstream(file, std::ios::binary) << bytes;
}

// The token is the same everywhere because the tests compare labels and pipes only. Without an
// origin and root the record names no installation it belongs to.
std::string endpoint(const std::string& pipe, std::optional<std::string> origin = {},
                     std::optional<std::string> root = {}) {
  return mcp::serialize_endpoint(mcp::EndpointFile{pipe, "tok", origin, root});
}

std::string redirect(const fs::path& to) { return mcp::serialize_redirect(mcp::RedirectFile{to.string()}); }

class PortableDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    places_.portable_root = root_ / "stick";
    places_.standard_folder = root_ / "standard" / "orvane";
    places_.evacuation_parent = root_ / "Temp" / "orvane-mcp-1000";
    fs::create_directories(*places_.evacuation_parent / "0a1b2c3d");
    fs::create_directories(root_ / "elsewhere");
  }
  fs::path own_file() const { return *places_.portable_root / "local" / "linux" / "mcp-endpoint.json"; }
  fs::path evacuated() const { return *places_.evacuation_parent / "0a1b2c3d" / "mcp-endpoint.json"; }
  // Joins label and pipe in the order found, so one comparison checks which places answered, their
  // order and that nothing extra came.
  std::vector<std::string> pipes() {
    std::vector<std::string> out;
    for (const auto& c : discover_in(places_)) out.push_back(c.label + ":" + c.pipe);
    return out;
  }

  testing::TempDir root_;
  DiscoveryPlaces places_;
};

TEST_F(PortableDiscovery, RedirectIsFollowedOnlyIntoTheEvacuationFolder) {
  write(evacuated(), endpoint("/run/evacuated.sock"));
  write(root_ / "elsewhere" / "mcp-endpoint.json", endpoint("/run/outside.sock"));
  // Both links lie inside the evacuation folder but lead to a valid record outside it, so a check
  // of the path's text alone would let them through.
  fs::create_symlink(root_ / "elsewhere" / "mcp-endpoint.json", *places_.evacuation_parent / "link.json");
  fs::create_directory_symlink(root_ / "elsewhere", *places_.evacuation_parent / "linked-folder");
  // This target is itself in an allowed place and leads on to a good record; only the second hop
  // is there to refuse it.
  write(*places_.evacuation_parent / "twice" / "mcp-endpoint.json", redirect(evacuated()));
  struct Case {
    const char* what;
    fs::path target;
    std::vector<std::string> want;
  };
  // The dot-dot target begins with the evacuation folder's path, yet two steps up from
  // Temp/orvane-mcp-1000 is the root, so it ends in elsewhere, where a readable record waits.
  const Case cases[] = {
      {"inside", evacuated(), {"ポータブル:/run/evacuated.sock"}},
      {"outside", root_ / "elsewhere" / "mcp-endpoint.json", {}},
      {"dot-dot", *places_.evacuation_parent / ".." / ".." / "elsewhere" / "mcp-endpoint.json", {}},
      {"the folder itself", *places_.evacuation_parent, {}},
      {"symbolic link", *places_.evacuation_parent / "link.json", {}},
      {"through a linked folder", *places_.evacuation_parent / "linked-folder" / "mcp-endpoint.json", {}},
      {"double redirect", *places_.evacuation_parent / "twice" / "mcp-endpoint.json", {}},
      {"missing", *places_.evacuation_parent / "gone" / "mcp-endpoint.json", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(own_file(), redirect(c.target));
    EXPECT_EQ(pipes(), c.want);
  }
  // The loop ended on a missing target. Putting back the redirect that worked in the first case
  // makes the missing evacuation folder the one cause of the empty result.
  write(own_file(), redirect(evacuated()));
  places_.evacuation_parent.reset();  // no place a redirect may lead to
  EXPECT_EQ(pipes(), std::vector<std::string>{});
}

TEST_F(PortableDiscovery, StandardFolderCopyIsDroppedWhenItIsThisInstallationsMirror) {
  write(own_file(), endpoint("/run/own.sock"));
  struct Case {
    const char* what;
    std::string standard;
    std::vector<std::string> want;
  };
  const std::string root = places_.portable_root->string();
  // The same pipe is dropped even with a standard origin. A portable record is dropped when its
  // root is this one, also when spelt with a trailing "/./"; the root with "-2" appended shares
  // the whole prefix but is another folder, so it stays.
  const Case cases[] = {
      {"standard edition running", endpoint("/run/std.sock", "standard"),
       {"ポータブル:/run/own.sock", "OS 側:/run/std.sock"}},
      {"same pipe", endpoint("/run/own.sock", "standard"), {"ポータブル:/run/own.sock"}},
      {"own mirror", endpoint("/run/mirror.sock", "portable", root), {"ポータブル:/run/own.sock"}},
      {"own mirror, path spelt differently", endpoint("/run/mirror.sock", "portable", root + "/./"),
       {"ポータブル:/run/own.sock"}},
      {"another portable installation", endpoint("/run/other.sock", "portable", root + "-2"),
       {"ポータブル:/run/own.sock", "OS 側:/run/other.sock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(*places_.standard_folder / "mcp-endpoint.json", c.standard);
    EXPECT_EQ(pipes(), c.want);
  }
}

TEST(OrdinaryDiscovery, BridgeFolderThenStandardFolder) {
  testing::TempDir root;
  DiscoveryPlaces places;
  places.bridge_folder = root / "bin";
  places.standard_folder = root / "data";
  write(root / "bin" / "mcp-endpoint.json", endpoint("/run/a.sock"));
  write(root / "data" / "mcp-endpoint.json", endpoint("/run/a.sock"));
  std::vector<std::string> labels;
  for (const auto& c : discover_in(places)) labels.push_back(c.label + ":" + c.pipe);
  // With no portable root set, the same pipe in both folders is listed twice, the bridge's folder
  // first.
  EXPECT_EQ(labels, (std::vector<std::string>{"ブリッジ同居:/run/a.sock", "OS 側:/run/a.sock"}));
  write(root / "data" / "mcp-endpoint.json", redirect(root / "x"));  // a redirect is not followed here
  EXPECT_EQ(discover_in(places).size(), 1u);
}

// A FIFO, a link to a device or a huge file in place of the portable
// installation's endpoint file is no candidate, and the standard folder's
// record is still found: the bridge neither blocks nor grows on it.
TEST_F(PortableDiscovery, OddFilesInPlaceOfTheEndpointAreSkippedAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"sparse file of 1 GiB",
       [](const fs::path& p) {
         // resize_file needs a file that exists, so an empty one is written first; growing it sets
         // the length without writing 1 GiB of data.
         write(p, "");
         fs::resize_file(p, std::uint64_t{1} << 30);
       }},
  };
  write(*places_.standard_folder / "mcp-endpoint.json", endpoint("/run/standard.sock"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(own_file().parent_path());
    // mkfifo and create_symlink fail on a path already taken, so the previous case's file goes
    // first. For a link, remove takes the link and leaves its target.
    fs::remove(own_file());
    c.make(own_file());
    // Opening a FIFO for reading can block until a writer comes, so discovery runs on its own
    // thread while this one watches the time.
    auto found = std::async(std::launch::async, [&] { return pipes(); });
    testing::require_within(found, c.name);
    const auto got = found.get();
    // Stops here on a wrong count, since the next line reads the first element.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ends_with(":/run/standard.sock")) << got[0];
  }
}

}  // namespace
}  // namespace orvane::bridge
