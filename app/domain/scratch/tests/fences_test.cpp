// Source deletion fences, the descriptor-walk deletion, and deleteSource in
// the add pipeline.
#include "domain_scratch/fences.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "base/private_runtime_folder.h"
#include "domain_scratch/add_pipeline.h"
#include "scratch_fixture.h"

namespace orvane::domain::scratch {
namespace {

namespace ex = export_files;
using testing::make_wav;

// Gives each test its own temp folder, library and runtime folder, and points the environment at
// them. The environment belongs to the whole process, so the old values are kept and put back at
// the end.
class FenceTest : public testing::ScratchTest {
 protected:
  FenceTest() {
    fs::create_directories(temp);
    fs::create_directories(library);
    fs::create_directories(runtime);
    // The value is copied into a string, because the pointer from getenv may no longer hold once
    // setenv has run.
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir = old;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_runtime = old;
    ::setenv("TMPDIR", temp.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  // A variable that was not set before is unset again, not set to an empty text, as the two can
  // mean different things to a reader.
  ~FenceTest() override {
    if (saved_tmpdir) ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else ::unsetenv("TMPDIR");
    if (saved_runtime) ::setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  ex::ExportGuard guard() {
    ex::GuardRoots roots;
    ex::LibraryRootRow lib;
    lib.id = 1;
    lib.uuid = "u1";
    lib.display_name = "Lib";
    lib.registered_root = library.string();
    lib.resolved_root = library.string();
    roots.libraries.push_back(lib);
    roots.protected_folders = {tmp / "data"};
    return ex::build_guard_from_roots(roots);
  }

  // The folders without /tmp/orvane-<uid>, which is the machine's, not the
  // test's: the REAPER extension, or the case below that trusts it, may
  // make it at any moment.
  static std::vector<fs::path> without_render_folder(std::vector<fs::path> folders) {
    // The null stands for an unset $XDG_RUNTIME_DIR, so this gives the folder under /tmp whatever
    // the environment holds at the moment.
    const fs::path render = private_runtime_folder(nullptr, ::geteuid());
    folders.erase(std::remove(folders.begin(), folders.end(), render), folders.end());
    return folders;
  }

  // These initializers run after the base class has made its folder and before the constructor's
  // body, which creates the three folders.
  fs::path temp = tmp / "usertmp";
  fs::path library = tmp / "lib";
  fs::path runtime = tmp / "runtime";
  std::optional<std::string> saved_tmpdir;
  std::optional<std::string> saved_runtime;
};

TEST_F(FenceTest, OnlyPlainFilesInsideTheUsersTempFolderAndOutsideLibrariesPass) {
  { std::ofstream(temp / "drop.wav") << "x"; }
  { std::ofstream(tmp / "desktop.wav") << "x"; }
  fs::create_directories(temp / "sub");
  fs::create_symlink(temp / "drop.wav", temp / "link.wav");
  fs::create_directories(library / "tmp");
  { std::ofstream(library / "tmp" / "in-lib.wav") << "x"; }
  const auto os_temp = without_render_folder(user_temp_folders());
  // The cases below use this list, so it must hold the test's own temp folder and nothing else
  // before they mean anything.
  ASSERT_EQ(os_temp, std::vector<fs::path>{temp});
  struct Case {
    const char* name;
    fs::path path;
    std::vector<fs::path> temp;
    std::optional<std::string> reason;
  };
  // Each reason is compared word for word, and no reason means the file may be deleted. The kind
  // of file is looked at before the place: the temp folder itself is refused as not a plain file.
  // The file in the library passes the temp test, as its folder is given as the temp folder, and
  // is stopped by the library alone. With two temp folders it is enough to lie in either.
  const Case cases[] = {
      {"a plain file in the temp folder", temp / "drop.wav", os_temp, std::nullopt},
      {"a link into the temp folder", temp / "link.wav", os_temp, "symlink / junction は削除しない"},
      {"a folder", temp / "sub", os_temp, "通常ファイルではない"},
      {"the temp folder itself", temp, os_temp, "通常ファイルではない"},
      {"outside the temp folder", tmp / "desktop.wav", os_temp, "OS 一時フォルダの配下ではない"},
      {"a vanished file", temp / "gone.wav", os_temp, "stat できない"},
      {"no user temp folder", temp / "drop.wav", {}, "一時フォルダを正規化できない"},
      {"a temp folder inside a library", library / "tmp" / "in-lib.wav", {library / "tmp"}, "ライブラリルートの配下にある"},
      {"the second of two temp folders", temp / "drop.wav", {runtime, temp}, std::nullopt},
  };
  const ex::ExportGuard g = guard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(source_delete_fence(c.path, c.temp, g), c.reason);
  }
}

TEST_F(FenceTest, TheUsersTempFoldersAreTmpdirAndTheRuntimeFolderWhenNobodyElseMayWriteThere) {
  // The rights are set outright, since those of a newly made folder depend on the umask of whoever
  // runs the test.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path shared = tmp / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
  fs::create_symlink(runtime, tmp / "runtime-link");
  struct Case {
    const char* name;
    const char* tmpdir;  // null: unset
    const char* runtime;
    std::vector<fs::path> want;
  };
  // The cases hold bare pointers into these strings, so the strings must live until the loop is
  // over.
  const std::string own = runtime.string();
  const std::string shared_text = shared.string();
  const std::string link = (tmp / "runtime-link").string();
  const std::string own_tmp = temp.string();
  // A folder that fails a condition is left out without an error, and the other one still counts.
  // The wanted lists also fix the order: $TMPDIR first, then the runtime folder.
  const Case cases[] = {
      {"TMPDIR unset, a private runtime folder", nullptr, own.c_str(), {runtime}},
      {"both", own_tmp.c_str(), own.c_str(), {temp, runtime}},
      {"a runtime folder others may write into", nullptr, shared_text.c_str(), {}},
      {"a runtime folder given as a link", nullptr, link.c_str(), {}},
      {"a relative runtime folder", nullptr, "runtime", {}},
      {"the shared /tmp", "/tmp", nullptr, {}},
      {"a relative TMPDIR", "relative", nullptr, {}},
  };
  // Without $XDG_RUNTIME_DIR the private runtime folder is /tmp/orvane-<uid>,
  // trusted when it is there and this user's alone: the test below holds it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tmpdir) ::setenv("TMPDIR", c.tmpdir, 1);
    else ::unsetenv("TMPDIR");
    if (c.runtime) ::setenv("XDG_RUNTIME_DIR", c.runtime, 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(without_render_folder(user_temp_folders()), c.want);
  }
}

// The REAPER extension renders into the private runtime folder; without
// $XDG_RUNTIME_DIR (and with or without $TMPDIR) that is /tmp/orvane-<uid>,
// and a render there may be deleted once it is in the scratch, as one in
// $TMPDIR may. One open to others is not trusted.
TEST_F(FenceTest, TheExtensionsRenderFolderIsTrustedWithoutARuntimeFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const fs::path folder = private_runtime_folder();
  ASSERT_EQ(folder, fs::path("/tmp/orvane-" + std::to_string(::geteuid())));
  std::error_code ec;
  // True only when this test made the folder; one that was already there gives false and no error.
  // The end of the test goes by this, so as not to remove a folder that others use.
  const bool made = fs::create_directory(folder, ec);
  ASSERT_FALSE(ec) << ec.message();
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path render = folder / "orvane-render" / "take.wav";
  fs::create_directories(render.parent_path());
  { std::ofstream(render) << "x"; }
  const fs::path outside = tmp / "take.wav";
  { std::ofstream(outside) << "x"; }
  // The null is cast so that both entries have the same type and the list can be deduced.
  for (const char* tmpdir : {static_cast<const char*>(nullptr), temp.c_str()}) {
    SCOPED_TRACE(tmpdir ? "with TMPDIR" : "without TMPDIR");
    if (tmpdir) ::setenv("TMPDIR", tmpdir, 1);
    else ::unsetenv("TMPDIR");
    const auto folders = user_temp_folders();
    EXPECT_NE(std::find(folders.begin(), folders.end(), folder), folders.end());
    // No reason means the file lies in one of the folders. The second file lies in none of them,
    // with $TMPDIR set or not, and gets the reason.
    EXPECT_EQ(is_under_os_temp(render, folders), std::nullopt);
    EXPECT_EQ(is_under_os_temp(outside, folders), std::optional<std::string>("OS 一時フォルダの配下ではない"));
  }
  // Only the rights change here. The folder list is worked out anew at each call, so the same
  // folder has to drop out of it at once.
  fs::permissions(folder, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  const auto open = user_temp_folders();
  EXPECT_EQ(std::find(open.begin(), open.end(), folder), open.end()) << "a folder others may write into";
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  fs::remove(render);
  fs::remove(render.parent_path());
  if (made) fs::remove(folder);
}

TEST_F(FenceTest, TheDeletionWalkRefusesAFolderSwappedForALink) {
  fs::create_directories(temp / "batch");
  { std::ofstream(temp / "batch" / "a.wav") << "x"; }
  // The file lies in the second folder of the list, so the walk must not give up when the first
  // does not fit.
  ASSERT_TRUE(delete_fenced_source(temp / "batch" / "a.wav", {runtime, temp}));
  EXPECT_FALSE(fs::exists(temp / "batch" / "a.wav"));
  { std::ofstream(tmp / "c.wav") << "x"; }
  // A file outside all the given folders is refused here too: the deletion does not lean on the
  // fence having been asked before.
  EXPECT_FALSE(delete_fenced_source(tmp / "c.wav", {runtime, temp}));
  EXPECT_TRUE(fs::exists(tmp / "c.wav"));

  // After the fence: the folder is replaced by a link to somewhere precious.
  fs::create_directories(tmp / "precious");
  { std::ofstream(tmp / "precious" / "b.wav") << "keep"; }
  // The folder is empty by now, which this call needs: it would throw on one that still holds a
  // file.
  fs::remove(temp / "batch");
  fs::create_symlink(tmp / "precious", temp / "batch");
  // By its text the path still lies in the temp folder, but "batch" is now a link. The walk opens
  // the folders one by one and does not follow it, so the file of the same name behind the link
  // stays.
  EXPECT_FALSE(delete_fenced_source(temp / "batch" / "b.wav", {temp}));
  EXPECT_TRUE(fs::exists(tmp / "precious" / "b.wav"));
}

TEST_F(FenceTest, TheParentFolderGoesOnlyWhenEmptyAndNeverTheTempFolder) {
  fs::create_directories(temp / "one");
  fs::create_directories(temp / "two");
  { std::ofstream(temp / "two" / "other.wav") << "x"; }
  const ex::ExportGuard g = guard();
  const auto os_temp = user_temp_folders();
  // The path names the deleted source, and it is the parent folder that is looked at. No a.wav is
  // ever made here, just as it would be gone by this point in an add.
  source_dir_delete_fence(temp / "one" / "a.wav", os_temp, g);
  source_dir_delete_fence(temp / "two" / "a.wav", os_temp, g);
  source_dir_delete_fence(temp / "a.wav", os_temp, g);
  EXPECT_FALSE(fs::exists(temp / "one"));
  // "two" still holds another file, so it must stay along with it.
  EXPECT_TRUE(fs::exists(temp / "two" / "other.wav"));
  EXPECT_TRUE(fs::is_directory(temp));
}

TEST_F(FenceTest, TheAddDeletesASourceOnlyAfterAFreshCopy) {
  const fs::path kept = tmp / "kept.wav";
  make_wav(kept, 0.2);
  const fs::path src = temp / "drop" / "b.wav";
  fs::create_directories(src.parent_path());
  fs::copy_file(kept, src);
  // The time is kept because the add deletes the source, and the second round needs a file that
  // looks untouched.
  const auto stamp = fs::last_write_time(src);
  AddContext ctx;
  // Deleting needs the guard and the list of temp folders as well as the request's own flag; the
  // last part of this test leaves the context empty.
  ctx.guard = guard();
  ctx.os_temps = user_temp_folders();
  ScratchAddRequest r;
  r.path = src.string();
  r.delete_source = true;
  auto first = add_scratch_items(*store, {r}, ctx);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->added.size(), 1u);
  EXPECT_EQ(first->source_deleted, 1u);
  EXPECT_FALSE(fs::exists(src));

  // The same file again, unchanged: Existing keeps the source, because the
  // scratch copy may be older than it.
  fs::copy_file(kept, src);
  // The copy made above gets a time of its own. With that time the file could pass for a changed
  // source, and the add would update the item instead of finding it.
  fs::last_write_time(src, stamp);
  auto second = add_scratch_items(*store, {r}, ctx);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->existing, first->added);
  EXPECT_EQ(second->source_deleted, 0u);
  EXPECT_TRUE(fs::exists(src));

  // Without a guard nothing is deleted at all.
  make_wav(temp / "drop" / "c.wav", 0.3);
  r.path = (temp / "drop" / "c.wav").string();
  auto unguarded = add_scratch_items(*store, {r}, AddContext{});
  ASSERT_TRUE(unguarded);
  // The add itself succeeds, so the source stays for want of a guard and not because the copy
  // failed. The request still carries its deletion flag from before.
  EXPECT_EQ(unguarded->added.size(), 1u);
  EXPECT_TRUE(fs::exists(temp / "drop" / "c.wav"));
}

TEST_F(FenceTest, RemovingAnItemFolderThatIsGoneIsQuiet) {
  // The folder holds another one, so removing it has to go all the way down; a plain remove would
  // fail on it.
  fs::create_directories(scratch_item_dir(store->root(), 3) / "deep");
  delete_scratch_copy(*store, 3);
  EXPECT_FALSE(fs::exists(scratch_item_dir(store->root(), 3)));
  // The second call finds nothing to remove and must come back without throwing.
  delete_scratch_copy(*store, 3);
}

}  // namespace
}  // namespace orvane::domain::scratch
