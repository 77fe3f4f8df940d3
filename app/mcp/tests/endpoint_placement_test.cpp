// Placing the endpoint of a portable installation: in its data folder when the
// file can be made owner-only there, else evacuated to this user's private
// folder with a redirect in the data folder; and the sweep of folders left by
// runs that ended without clean-up.
#include <sys/xattr.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "mcp/endpoint_placement.h"
#include "platform/local_socket.h"
#include "test_support/capability.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::mcp {
namespace {

using testing::TempDir;

// A default access list on `folder` that grants one more user read access:
// files made in it then carry an access list, so they are not owner-only —
// as on a volume that cannot keep owner-only files. False, with errno, where
// the folder's file system keeps no access lists.
bool grant_others_by_default(const fs::path& folder) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 65534}, {0x04, 0, 0xFFFFFFFF},
                           {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
  std::string bytes(4, '\0');
  std::uint32_t version = 2;
  std::memcpy(bytes.data(), &version, 4);
  for (const Entry& e : entries) bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
  return ::setxattr(folder.c_str(), "system.posix_acl_default", bytes.data(), bytes.size(), 0) == 0;
}

std::optional<EndpointDocument> read_document(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return parse_endpoint_document(std::string((std::istreambuf_iterator<char>(in)), {}));
}

class EndpointPlacement : public ::testing::Test {
 protected:
  // Why a case that needs an access list on the data folder cannot run here;
  // none when the list is in place.
  std::optional<std::string> no_access_lists() {
    if (grant_others_by_default(root_.path())) return std::nullopt;
    return "this case makes the data folder readable to another user through a default access list, and the file "
           "system of " + root_.path().string() + " keeps none (setting system.posix_acl_default: " +
           std::strerror(errno) + ")";
  }
  void SetUp() override {
    if (const char* old = std::getenv("LOCALAPPDATA")) old_ = old;
    ::setenv("LOCALAPPDATA", local_.path().c_str(), 1);
    parent_ = *evacuation_parent();
  }
  void TearDown() override {
    remove_current_evacuation();
    if (old_) ::setenv("LOCALAPPDATA", old_->c_str(), 1);
    else ::unsetenv("LOCALAPPDATA");
  }
  TempDir local_, root_;
  fs::path parent_;
  std::optional<std::string> old_;
  EndpointFile record_{"/run/x/mcp-1.sock", std::string(64, 'b'), {}, {}};
};

TEST_F(EndpointPlacement, WrittenInTheDataFolderWhenItCanBeOwnerOnly) {
  ASSERT_TRUE(place_endpoint(root_.path(), record_, true));
  auto doc = read_document(root_ / "mcp-endpoint.json");
  ASSERT_TRUE(doc && std::holds_alternative<EndpointFile>(*doc));
  EXPECT_EQ(std::get<EndpointFile>(*doc), record_);
  EXPECT_FALSE(current_evacuation_for_tests());
}

TEST_F(EndpointPlacement, EvacuatedWithARedirectWhereOwnerOnlyIsImpossible) {
  if (auto why = no_access_lists()) ORVANE_SKIP_WITHOUT_CAPABILITY(*why);
  // A standard run never evacuates: it fails instead.
  EXPECT_FALSE(place_endpoint(root_.path(), record_, false));
  ASSERT_TRUE(place_endpoint(root_.path(), record_, true));
  auto doc = read_document(root_ / "mcp-endpoint.json");
  ASSERT_TRUE(doc && std::holds_alternative<RedirectFile>(*doc));
  fs::path target = std::get<RedirectFile>(*doc).path;
  EXPECT_EQ(target.parent_path().parent_path(), parent_);
  EXPECT_EQ(target.parent_path().filename().string().size(), 8u);
  EXPECT_TRUE(verify_owner_only(parent_));
  EXPECT_TRUE(verify_owner_only(target.parent_path()));
  EXPECT_TRUE(verify_owner_only(target));
  auto evacuated = read_document(target);
  ASSERT_TRUE(evacuated);
  EXPECT_EQ(std::get<EndpointFile>(*evacuated), record_);
  std::ifstream redirect(root_ / "mcp-endpoint.json");
  std::string redirect_text((std::istreambuf_iterator<char>(redirect)), {});
  EXPECT_EQ(redirect_text.find(record_.token), std::string::npos) << "no secret in the data folder";
  // A second start in the same process reuses the folder.
  ASSERT_TRUE(place_endpoint(root_.path(), record_, true));
  EXPECT_EQ(current_evacuation_for_tests(), target.parent_path());
  remove_current_evacuation();
  EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(EndpointPlacement, SweepKeepsOnlyLiveInstancesAndYoungUnknowns) {
  fs::create_directories(parent_);
  fs::permissions(parent_, fs::perms::owner_all, fs::perm_options::replace);
  TempDir sockets;
  auto listener = platform::SocketListener::bind(sockets / "live.sock");
  ASSERT_TRUE(listener);
  auto make = [&](const char* name, const std::string& content) {
    fs::create_directory(parent_ / name);
    if (!content.empty()) std::ofstream(parent_ / name / "mcp-endpoint.json") << content;
  };
  make("aaaaaaaa", serialize_endpoint({(sockets / "live.sock").string(), "t", {}, {}}));
  make("bbbbbbbb", serialize_endpoint({(sockets / "dead.sock").string(), "t", {}, {}}));
  make("cccccccc", serialize_redirect({"/elsewhere"}));
  make("dddddddd", "");  // unreadable, but young
  make("eeeeeeee", "");  // unreadable and old
  fs::last_write_time(parent_ / "eeeeeeee", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  sweep_evacuation_remnants();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(parent_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"aaaaaaaa", "dddddddd"}));
}

// The private folder all of this user's instances share, found open to
// others: it is made again when no running instance has its endpoint there,
// and left alone (the start failing) while one has.
TEST_F(EndpointPlacement, ASharedFolderOthersCanReachIsMadeAgainUnlessARunningInstanceIsInIt) {
  if (auto why = no_access_lists()) ORVANE_SKIP_WITHOUT_CAPABILITY(*why);
  fs::create_directories(parent_);
  fs::permissions(parent_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  TempDir sockets;
  auto listener = platform::SocketListener::bind(sockets / "live.sock");
  ASSERT_TRUE(listener);
  fs::create_directory(parent_ / "aaaaaaaa");
  std::ofstream(parent_ / "aaaaaaaa" / "mcp-endpoint.json")
      << serialize_endpoint({(sockets / "live.sock").string(), "t", {}, {}});
  auto refused = place_endpoint(root_.path(), record_, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "endpoint 退避の共有親ディレクトリの所有者 / DACL が本人限定ではありません。稼働中の別インスタンスの退避先を"
            "巻き込むため自動削除はしません — 手動で確認してください: " + parent_.string());
  EXPECT_TRUE(fs::exists(parent_ / "aaaaaaaa")) << "a running instance's folder is never deleted";

  std::ofstream(parent_ / "aaaaaaaa" / "mcp-endpoint.json")
      << serialize_endpoint({(sockets / "gone.sock").string(), "t", {}, {}});
  orvane::testing::LogCapture log;
  ASSERT_TRUE(place_endpoint(root_.path(), record_, true));
  EXPECT_EQ(log.count("endpoint 退避の共有親ディレクトリの所有者 / DACL が本人限定でないため作り直します (稼働中の退避先なし): " +
                      parent_.string()),
            1u)
      << log.text();
  EXPECT_TRUE(verify_owner_only(parent_));
  EXPECT_FALSE(fs::exists(parent_ / "aaaaaaaa"));
  auto doc = read_document(root_ / "mcp-endpoint.json");
  ASSERT_TRUE(doc && std::holds_alternative<RedirectFile>(*doc));
}

// A folder made for the endpoint that others could still reach (an access
// list it inherits) is removed and the start fails: the token never goes
// there.
TEST_F(EndpointPlacement, AnEvacuationFolderOthersCouldReachIsRemovedAndRefused) {
  if (auto why = no_access_lists()) ORVANE_SKIP_WITHOUT_CAPABILITY(*why);
  fs::create_directories(parent_);
  fs::permissions(parent_, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_TRUE(grant_others_by_default(parent_));
  ASSERT_TRUE(verify_owner_only(parent_));
  auto refused = place_endpoint(root_.path(), record_, true);
  ASSERT_FALSE(refused);
  const std::string head = "退避ディレクトリの所有者 / DACL が本人限定になりませんでした: " + parent_.string() + "/";
  EXPECT_EQ(refused.error().rfind(head, 0), 0u) << refused.error();
  EXPECT_TRUE(fs::is_empty(parent_)) << "the folder was removed";
  EXPECT_FALSE(fs::exists(root_ / "mcp-endpoint.json"));
  EXPECT_FALSE(current_evacuation_for_tests());
}

// Reading the running endpoint back from the data folder: the record there,
// or one redirect into this user's evacuation folder; any other redirect is
// logged and not followed.
TEST_F(EndpointPlacement, TheRunningEndpointIsReadBackThroughOneRedirectIntoThePrivateFolder) {
  fs::create_directories(parent_ / "aaaaaaaa");
  std::ofstream(parent_ / "aaaaaaaa" / "mcp-endpoint.json") << serialize_endpoint(record_);
  fs::create_directories(parent_ / "bbbbbbbb");
  std::ofstream(parent_ / "bbbbbbbb" / "mcp-endpoint.json")
      << serialize_redirect({(parent_ / "aaaaaaaa" / "mcp-endpoint.json").string()});
  TempDir elsewhere;
  std::ofstream(elsewhere / "mcp-endpoint.json") << serialize_endpoint(record_);
  struct Case {
    const char* what;
    std::string content;  // of the data folder's endpoint file
    bool found;
    const char* line;
  };
  const Case cases[] = {
      {"the record itself", serialize_endpoint(record_), true, nullptr},
      {"a redirect into the private folder", serialize_redirect({(parent_ / "aaaaaaaa" / "mcp-endpoint.json").string()}),
       true, nullptr},
      {"a redirect that climbs out of it",
       serialize_redirect({(parent_ / ".." / "x" / "mcp-endpoint.json").string()}), false,
       "endpoint リダイレクト先が許可範囲外なので追従しません"},
      {"a redirect elsewhere", serialize_redirect({(elsewhere / "mcp-endpoint.json").string()}), false,
       "endpoint リダイレクト先が許可範囲外なので追従しません"},
      {"a redirect to a redirect", serialize_redirect({(parent_ / "bbbbbbbb" / "mcp-endpoint.json").string()}), false,
       "endpoint リダイレクトが二重になっているため追従しません"},
      {"nothing readable", "{", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(root_ / "mcp-endpoint.json", std::ios::trunc) << c.content;
    orvane::testing::LogCapture log;
    auto got = recover_running_endpoint(root_.path());
    EXPECT_EQ(got.has_value(), c.found);
    if (got) {
      EXPECT_EQ(*got, record_);
    }
    if (c.line) {
      EXPECT_EQ(log.count(c.line), 1u) << log.text();
    } else {
      EXPECT_EQ(log.text(), "");
    }
  }
}

}  // namespace
}  // namespace orvane::mcp
