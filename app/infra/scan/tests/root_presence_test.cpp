// Root presence: the probe (real folders, an injected hung stat, a thread that
// cannot start), the marks with their stale rule, the checks on a real
// catalogue, and the loop's passes.
#include "scan/root_presence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "database/db.h"
#include "database/files.h"
#include "database/paths.h"
#include "scan/file_system.h"
#include "test_support/eventually.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
namespace dbw = database::db;

TEST(RootProber, AnswersFromTheFolderItself) {
  orvane::testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "dir");
  orvane::testing::write_text(tmp / "file.wav", "x");
  std::filesystem::create_directory_symlink(tmp / "dir", tmp / "link");
  // The target is never created, so following this link fails although the link itself exists.
  std::filesystem::create_directory_symlink(tmp / "gone", tmp / "dangling");
  struct Case { const char* name; std::filesystem::path path; ProbeOutcome want; };
  const Case cases[] = {
      {"folder", tmp / "dir", ProbeOutcome::Present},
      {"a file is not a root", tmp / "file.wav", ProbeOutcome::Missing},
      {"link to a folder", tmp / "link", ProbeOutcome::Present},
      {"link to nothing", tmp / "dangling", ProbeOutcome::Missing},
      {"absent", tmp / "absent", ProbeOutcome::Missing},
  };
  // The default prober asks the real file system, and the cases show that it follows links: the
  // outcome is that of the target, not of the link.
  RootProber prober;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prober.probe(c.path.string()).outcome, c.want);
  }
}

// Keys treat repeated separators, a trailing /./ and backslashes as noise, but keep letter case
// and the leading slash. Two spellings with equal keys share one running probe, so a key that was
// too loose would give one folder's answer for another.
TEST(RootProber, PathKeysIgnoreSeparatorNoiseButNotCase) {
  EXPECT_EQ(presence_path_key("/mnt//sfx/./"), presence_path_key("/mnt/sfx"));
  EXPECT_EQ(presence_path_key("\\mnt\\sfx"), presence_path_key("/mnt/sfx"));
  EXPECT_NE(presence_path_key("/mnt/SFX"), presence_path_key("/mnt/sfx"));
  EXPECT_NE(presence_path_key("mnt/sfx"), presence_path_key("/mnt/sfx"));
}

// A stat that hangs until the test lets it go, like a dead network share.
struct HungStat {
  // The promise must be declared before the gate, which is made from it when the members are
  // initialised in order.
  std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
  // The future is shared because the returned function must be copyable and several calls may wait
  // on it. Once released it stays ready, so later calls return at once.
  std::shared_future<void> gate = release->get_future().share();
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  // The function copies the gate and the shared counter instead of pointing at this object, so a
  // probe thread still running may use them after the object is gone.
  FolderStat fn() {
    return [gate = gate, calls = calls](const std::filesystem::path&) -> Result<NodeInfo, std::string> {
      // The call is counted before it waits, so a stat that is still hanging shows in the count.
      ++*calls;
      gate.wait();
      return NodeInfo{NodeKind::Directory, 1, 2, 0, 0};
    };
  }
};

// Each caller gives up after its own 30 ms and gets Unanswered, while the stat goes on in its
// thread. The second spelling, /net//share/, has the same key and so starts nothing new.
TEST(RootProber, HungPathCostsOneThreadAndEachCallerOnlyTheLimit) {
  HungStat hung;
  RootProber prober(hung.fn(), std::chrono::milliseconds(30));
  EXPECT_EQ(prober.probe("/net/share").outcome, ProbeOutcome::Unanswered);
  EXPECT_EQ(prober.probe("/net//share/").outcome, ProbeOutcome::Unanswered);
  EXPECT_EQ(*hung.calls, 1) << "the second check must join the running probe";
  EXPECT_EQ(prober.running(), 1u);

  hung.release->set_value();
  // The count falls on the probe's own thread some time after the release, so it is polled and not
  // read once.
  orvane::testing::eventually([&] { return prober.running() == 0; });
  ASSERT_EQ(prober.running(), 0u);
  // The answered probe left the map: the next request starts afresh.
  EXPECT_EQ(prober.probe("/net/share").outcome, ProbeOutcome::Present);
  // One call hung and one came after the release. A count of 1 would mean the old answer had been
  // kept and handed out again.
  EXPECT_EQ(*hung.calls, 2);
}

// The files of a library looked for in its folder, on a share that hangs
// once past the folder itself: the same limit, one thread, and the folder's
// own probe is not kept waiting behind it.
TEST(RootProber, ALookForFilesIsBoundedAndApartFromTheFolderProbe) {
  HungStat hung;
  auto hangs_below = [inner = hung.fn()](const std::filesystem::path& p) -> Result<NodeInfo, std::string> {
    // Only the folder itself answers at once; a stat of a path below it goes to the hanging
    // function.
    if (p == "/net/share") return NodeInfo{NodeKind::Directory, 1, 2, 0, 0};
    return inner(p);
  };
  RootProber prober(hangs_below, std::chrono::milliseconds(30));
  const std::vector<database::CataloguedFile> files{{"a.wav", 1}, {"b.wav", 2}};
  EXPECT_EQ(prober.probe_files("/net/share", files), ProbeOutcome::Unanswered);
  // This answer arrives while the look for files is still hanging, so the two kinds of probe must
  // be kept apart even for the same root.
  EXPECT_EQ(prober.probe("/net/share").outcome, ProbeOutcome::Present);
  EXPECT_EQ(prober.probe_files("/net/share/", files), ProbeOutcome::Unanswered);
  // The look hangs at its first file and does not go on to the second, so one call is counted
  // although the list holds two files.
  EXPECT_EQ(*hung.calls, 1) << "the second look must join the running one";
  hung.release->set_value();
  orvane::testing::eventually([&] { return prober.running() == 0; });
  ASSERT_EQ(prober.running(), 0u);
}

TEST(RootProber, AThreadThatCannotStartAnswersMissing) {
  // The stat function can be null here because the starter refuses to run the body, so nothing
  // calls it.
  RootProber prober(nullptr, std::chrono::milliseconds(1000),
                    [](std::function<void()>) -> Result<void, std::string> {
                      return unexpected(std::string("EAGAIN"));
                    });
  EXPECT_EQ(prober.probe("/").outcome, ProbeOutcome::Missing);
  // The failed start must not leave its probe registered; a later request for the same path would
  // otherwise join a probe that no thread will ever answer.
  EXPECT_EQ(prober.running(), 0u);
}

// A check takes a snapshot before it probes and hands its epoch and the library's generation back
// with the result. If a user action has moved either in the meantime, the result is refused as
// Stale and the mark stays as it is.
TEST(PresenceMarks, UserActionsMakeSlowerChecksStale) {
  RootPresence p(std::make_shared<RootProber>());
  auto seen = p.snapshot();
  EXPECT_EQ(p.record_probe_result(1, true, seen.epoch, seen.generation_of(1)),
            RecordAnswer::Changed);
  // The same snapshot is accepted twice, so recording a result does not itself make a running
  // check stale. The second answer is Unchanged because the mark was already set.
  EXPECT_EQ(p.record_probe_result(1, true, seen.epoch, seen.generation_of(1)),
            RecordAnswer::Unchanged);
  EXPECT_TRUE(p.is_marked_missing(1));

  // A deletion (clear) during a check: that library's result is dropped.
  p.clear_presence_mark(1);
  // The result says missing, but it was measured before the clear. Accepting it would bring back
  // the mark of a library that has just been deleted.
  EXPECT_EQ(p.record_probe_result(1, true, seen.epoch, seen.generation_of(1)),
            RecordAnswer::Stale);
  EXPECT_FALSE(p.is_marked_missing(1));

  // Clearing everything, even an empty set, makes every running check stale.
  seen = p.snapshot();
  p.clear_all_presence_marks();
  // Library 2 has had no mark and no clear of its own, so only the general clear can make this
  // result stale.
  EXPECT_EQ(p.record_probe_result(2, true, seen.epoch, seen.generation_of(2)),
            RecordAnswer::Stale);

  // The return value tells whether the mark changed: setting it the first time does, setting it
  // again does not, and removing it does.
  EXPECT_TRUE(p.set_presence_mark(3, true));
  EXPECT_FALSE(p.set_presence_mark(3, true));
  EXPECT_TRUE(p.set_presence_mark(3, false));

  // Before the start-up check there is no list at all, which differs from an empty list. Storing
  // sorts the ids, so 5, 2, 9 is read back as 2, 5, 9.
  EXPECT_FALSE(p.startup_missing_libraries());
  p.store_startup_missing({5, 2, 9});
  EXPECT_EQ(*p.startup_missing_libraries(), (std::vector<std::uint32_t>{2, 5, 9}));
}

// A real catalogue with libraries whose roots a scripted stat answers.
struct PresenceFixture : ::testing::Test {
  orvane::testing::TempDir tmp;
  std::optional<database::Db> db;
  // Keys are compared as exact text, so a root must be entered here spelled as the prober will ask
  // for it. A path without an entry answers with an error, which counts as missing.
  std::map<std::string, NodeInfo> disk;  // path -> what stat answers
  // The list needs no lock because the fixture's prober runs its body on the calling thread.
  std::vector<std::string> probed;
  std::shared_ptr<RootPresence> presence;

  PresenceFixture() {
    auto opened = database::open_databases(tmp / "data", false);
    if (!opened) throw std::runtime_error(opened.error().display());
    db.emplace(std::move(*opened));
    // The function captures the fixture itself, so the presence built from it must not be used
    // after the fixture is gone.
    auto stat = [this](const std::filesystem::path& p) -> Result<NodeInfo, std::string> {
      probed.push_back(p.string());
      auto it = disk.find(p.string());
      if (it == disk.end()) return unexpected(std::string("No such file or directory"));
      return it->second;
    };
    presence = std::make_shared<RootPresence>(std::make_shared<RootProber>(
        stat, std::chrono::milliseconds(2000),
        [](std::function<void()> body) -> Result<void, std::string> {
          body();  // answer at once: the tests need no threads
          return {};
        }));
  }
  // An empty fs_id is stored as NULL, meaning that no identity is known for the root yet.
  void add_library(std::uint32_t id, const std::string& root, bool watched,
                   const std::string& fs_id = "") {
    const std::string uuid = std::string(31, '0') + std::to_string(id);
    core("INSERT INTO libraries (id, uuid, display_name, root_path, created_at, watch_enabled, "
         "root_fs_id) VALUES (" + std::to_string(id) + ", '" + uuid + "', 'L', '" + root +
         "', 0, " + (watched ? "1" : "0") + ", " + (fs_id.empty() ? "NULL" : "'" + fs_id + "'") +
         ")");
  }
  void core(const std::string& sql) {
    dbw::with_core_mut(*db, [&](Connection& c) {
      auto r = c.execute_batch(sql);
      if (!r) throw std::runtime_error(sql + ": " + r.error().display());
    });
  }
  static NodeInfo folder(std::uint64_t dev, std::uint64_t ino) {
    return NodeInfo{NodeKind::Directory, dev, ino, 0, 0};
  }
  // EXPECT is used because ASSERT cannot leave a function that returns a value; after a failure
  // the caller gets an empty result instead.
  PresenceCheckResult check(PresenceCheckMode mode, std::set<std::uint32_t> listed = {},
                            bool direct = false) {
    auto r = collect_roots_for_probe(*db, *presence, mode, listed, direct);
    EXPECT_TRUE(r);
    return r ? *r : PresenceCheckResult{};
  }
};

// Library 2's folder exists, but its identity is 3 and 55 where 20 and 2 are stored, so it counts
// as missing. Library 3 has no folder at all. Library 1 matches its stored numbers, and library 4
// has none to match, which leaves 2 and 3.
TEST_F(PresenceFixture, AllModeMarksMissingRootsAndUnmountedMountPoints) {
  disk["/mnt/a"] = folder(10, 100);
  disk["/mnt/b"] = folder(3, 55);  // the empty mount point on the root file system
  add_library(1, "/mnt/a", false, format_root_identity(10, 100));
  add_library(2, "/mnt/b", false, format_root_identity(20, 2));  // the disk it was scanned on
  add_library(3, "/mnt/c", false);
  add_library(4, "/mnt/d", false);  // no identity stored yet: any folder counts
  disk["/mnt/d"] = folder(1, 1);
  auto r = check(PresenceCheckMode::All);
  EXPECT_EQ(r.missing_ids, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(presence->is_marked_missing(2));
  EXPECT_FALSE(presence->is_marked_missing(1));
}

// Earlier versions stored some identities with each number padded to 16
// digits (imported libraries); the same folder must still be present.
TEST_F(PresenceFixture, IdentityStoredPaddedByAnEarlierVersionStillMatches) {
  // The comparison has to go by the numbers and not by the text: fe00 equals 000000000000fe00.
  // Library 2 shows that it is still exact, since its folder ends in c0 while the stored identity
  // ends in bf.
  disk["/mnt/a"] = folder(0xfe00, 0xb163bf);
  disk["/mnt/b"] = folder(0xfe00, 0xb163c0);
  add_library(1, "/mnt/a", false, "unix:000000000000fe00:0000000000b163bf");
  add_library(2, "/mnt/b", false, "unix:000000000000fe00:0000000000b163bf");  // another folder
  auto r = check(PresenceCheckMode::All);
  EXPECT_EQ(r.missing_ids, (std::vector<std::uint32_t>{2}));
}

// What a scan stores and what an import or a rebind stores are one text.
TEST(RootIdentity, ScanAndCatalogueWriteOneForm) {
  orvane::testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "root");
  auto read = database::read_file_identity(tmp / "root");
  ASSERT_TRUE(read);
  auto info = real_file_system().stat(tmp / "root", true);
  ASSERT_TRUE(info);
  // The scan's stat, the catalogue's reader and the prober must produce the same text. If one
  // wrote it differently, an untouched folder would look like one with a new identity.
  EXPECT_EQ(format_root_identity(info->dev, info->ino), *read);
  RootProber prober;
  auto answer = prober.probe((tmp / "root").string());
  ASSERT_EQ(answer.outcome, ProbeOutcome::Present);
  EXPECT_EQ(answer.identity, std::optional<std::string>(*read));
}

// Each round first marks both libraries by emptying the disk, then brings back only the first
// root. A marked library must be looked at again even when the mode would not pick it, or its mark
// could never clear.
TEST_F(PresenceFixture, ReplugedDriveClearsItsMarkInEveryMode) {
  add_library(1, "/media/usb", true, format_root_identity(8, 2));
  add_library(2, "/media/other", false, format_root_identity(9, 2));
  for (auto mode : {PresenceCheckMode::All, PresenceCheckMode::Listed, PresenceCheckMode::Watched}) {
    SCOPED_TRACE(static_cast<int>(mode));
    disk.clear();
    check(PresenceCheckMode::All);
    ASSERT_TRUE(presence->is_marked_missing(1));
    // The watcher switches watching off when a watched root vanishes.
    core("UPDATE libraries SET watch_enabled = 0 WHERE id = 1");
    disk["/media/usb"] = folder(8, 2);
    // The list matters only in Listed mode, where it names library 1.
    auto r = check(mode, {1});
    EXPECT_FALSE(presence->is_marked_missing(1));
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(presence->is_marked_missing(2)) << "other libraries keep their marks";
  }
}

TEST_F(PresenceFixture, UnresolvedPortableRootIsMissingWithoutAProbe) {
  add_library(1, "/mnt/a", false);
  disk["/mnt/a"] = folder(1, 1);
  // The resolver is switched on without a root for library 1. The catalogue's path is then not
  // used as a substitute, so the library is missing although that folder is on the scripted disk.
  db->root_resolver().install();
  auto r = check(PresenceCheckMode::All);
  EXPECT_EQ(r.missing_ids, (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(probed.empty());
}

TEST_F(PresenceFixture, MarkOfADeletedLibraryIsDroppedAndReportedAsAChange) {
  add_library(1, "/mnt/a", false);
  disk["/mnt/a"] = folder(1, 1);
  // No library with id 7 is in the catalogue, so this stands for a mark left over from a deleted
  // one. The check must drop it even though it covers no library.
  presence->set_presence_mark(7, true);
  auto r = check(PresenceCheckMode::Listed, {});
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(presence->is_marked_missing(7));
  EXPECT_TRUE(probed.empty()) << "an empty list covers nothing";
}

TEST_F(PresenceFixture, VanishedRootIsMarkedOnlyWhileItIsStillTheLibrarysRoot) {
  add_library(1, "/mnt/a", true);
  add_library(2, "/mnt/b", true);
  // The first path differs from library 1's root only by a trailing slash and counts as the same.
  // Library 2's root is now /mnt/b, so the report about its old root is out of date, and id 9 is
  // not in the catalogue.
  mark_vanished_roots(*db, *presence, {{1, "/mnt/a/"}, {2, "/mnt/old-b"}, {9, "/x"}});
  EXPECT_TRUE(presence->is_marked_missing(1));
  EXPECT_FALSE(presence->is_marked_missing(2));
  EXPECT_FALSE(presence->is_marked_missing(9));
}

// Both pointers start as null, as they are before anything is registered, and a pass must cope
// with that. The counters are atomic because one test runs the loop on another thread while it
// reads them.
struct Host final : PresenceHost {
  database::Db* db_ = nullptr;
  RootPresence* presence_ = nullptr;
  bool portable_ = false, switch_on = true;
  std::atomic<int> notified = 0, emitted = 0;
  database::Db* db() override { return db_; }
  RootPresence* presence() override { return presence_; }
  bool portable() override { return portable_; }
  bool read_startup_root_check() override { return switch_on; }
  void notify_libraries_changed() override { ++notified; }
  Result<void, std::string> emit_startup_checked() override {
    ++emitted;
    return {};
  }
};

// The first complete pass covers unwatched libraries too, stores the missing ids and sends the
// event. Later passes look only at watched roots, apart from libraries that are already marked.
TEST_F(PresenceFixture, StartupPassStoresTheListOnceThenChecksWatchedRoots) {
  add_library(1, "/mnt/a", true);
  add_library(2, "/mnt/b", false);
  disk["/mnt/b"] = folder(1, 1);
  Host host;
  run_presence_pass(host);  // nothing registered yet: nothing happens
  // The early pass must not use up the start-up step, or the event would never be sent once the
  // database and the presence are there.
  EXPECT_EQ(host.emitted, 0);
  host.db_ = &*db;
  host.presence_ = presence.get();
  run_presence_pass(host);
  EXPECT_EQ(*presence->startup_missing_libraries(), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(host.emitted, 1);
  EXPECT_EQ(host.notified, 1);
  // Cleared so that the list shows only what the second pass asks for.
  probed.clear();
  run_presence_pass(host);
  EXPECT_EQ(host.emitted, 1) << "the start-up event is sent once";
  EXPECT_EQ(probed, (std::vector<std::string>{"/mnt/a"})) << "only the watched root";
}

TEST_F(PresenceFixture, StartupCheckSwitchedOffStillSendsTheEvent) {
  add_library(1, "/mnt/a", true);
  Host host;
  host.db_ = &*db;
  host.presence_ = presence.get();
  host.switch_on = false;
  run_presence_pass(host);
  // The stored list is empty but present, so a reader can tell that the start-up step is over.
  // Nothing was probed, not even the watched root.
  EXPECT_EQ(*presence->startup_missing_libraries(), std::vector<std::uint32_t>{});
  EXPECT_EQ(host.emitted, 1);
  EXPECT_TRUE(probed.empty());

  // Portable runs check whatever the switch says.
  RootPresence fresh(std::make_shared<RootProber>());
  // A new presence is needed because the first one already holds its start-up list. Its prober
  // asks the real file system, so the scripted disk plays no part here.
  host.presence_ = &fresh;
  host.portable_ = true;
  run_presence_pass(host);
  EXPECT_EQ(*fresh.startup_missing_libraries(), std::vector<std::uint32_t>{1});
}

TEST_F(PresenceFixture, LoopWaitsForItsFirstWakeUpAndStopsWhenClosed) {
  PresenceWakeChannel wake(4);
  // The channel lives on the stack, so the shared pointer gets a deleter that does nothing; the
  // default one would try to free it.
  RootPresence woken(std::make_shared<RootProber>(), std::shared_ptr<PresenceWakeChannel>(&wake, [](auto*) {}));
  Host host;
  host.db_ = &*db;
  host.presence_ = &woken;
  // The interval of 10 s is much longer than the roughly 2 s the test waits below, so a pass seen
  // in that time comes from the wake-up and not from the timer.
  std::thread loop([&] { run_presence_loop(host, wake, std::chrono::milliseconds(10000)); });
  woken.wake_presence_loop();
  for (int i = 0; i < 2000 && host.emitted == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The channel must be closed before the join, because closing is what ends the loop and the join
  // would otherwise keep waiting.
  wake.close();
  loop.join();
  EXPECT_EQ(host.emitted, 1);
}

// A library's folder that comes back with a new identity (a copy put back,
// the disk in another port) is its own while it holds one of its catalogued
// files by name and size; an empty mount point or an unrelated folder is not.
struct CopiedFolderFixture : PresenceFixture {
  static constexpr int kFiles = 5;
  const std::string root = "/mnt/sfx";
  CopiedFolderFixture() {
    add_library(1, root, true, format_root_identity(10, 100));
    auto filled = dbw::with_library_mut(*db, std::string(31, '0') + "1", [](Connection& c) -> Result<void, database::DbError> {
      // The recursive query counts i from 0 to 4 and adds five files, doors/f0.wav with 100 bytes
      // up to doors/f4.wav with 104. The cases below rely on these sizes: f3, for example, has
      // 103.
      ORVANE_TRY(c.execute_batch(
          "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 4) "
          "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
          "SELECT i + 1, 'doors/f' || i || '.wav', 'f' || i || '.wav', 'wav', 100 + i, 1, 1 FROM k"));
      return {};
    });
    if (!filled) throw std::runtime_error(filled.error().display());
  }
  // Device and inode are the same for each file, so a match can rest only on the path and the
  // size.
  static NodeInfo file(std::uint64_t size) { return NodeInfo{NodeKind::File, 11, 9, size, 0}; }
  void folder_replaced_by(std::uint64_t dev, std::uint64_t ino, std::map<std::string, std::uint64_t> files) {
    // Without this, files of an earlier case would stay on the disk and make a later folder look
    // like the library's own.
    disk.clear();
    disk[root] = folder(dev, ino);
    for (const auto& [rel, size] : files) disk[root + "/" + rel] = file(size);
  }
  // A probe of any path other than the root can only be a look for a catalogued file.
  bool files_looked_at() const {
    return std::any_of(probed.begin(), probed.end(), [&](const std::string& p) { return p != root; });
  }
};

TEST_F(CopiedFolderFixture, AFolderWithANewIdentityIsTheLibrarysWhileItHoldsOneOfItsFiles) {
  struct Case {
    const char* name;
    std::uint64_t dev, ino;
    std::map<std::string, std::uint64_t> files;
    bool missing;
    bool looks_for_files;
  };
  // One file matching in both name and size is enough. f3.wav with 999 bytes fails on size, and
  // other.wav fails on its name although 103 is the size of f3.wav. With the stored identity, 10
  // and 100, an empty folder passes and no files are looked for.
  const Case cases[] = {
      {"the folder last scanned", 10, 100, {}, false, false},
      {"a copy holding one of its files", 11, 7, {{"doors/f3.wav", 103}}, false, true},
      {"a copy holding the name at another size", 11, 7, {{"doors/f3.wav", 999}}, true, true},
      {"a copy holding an unknown file", 11, 7, {{"doors/other.wav", 103}}, true, true},
      {"an empty mount point", 3, 55, {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_replaced_by(c.dev, c.ino, c.files);
    probed.clear();
    // The cases share one presence, so a mark left by the case before is still there and this
    // check has to replace it.
    auto r = check(PresenceCheckMode::All);
    EXPECT_EQ(presence->is_marked_missing(1), c.missing);
    EXPECT_EQ(r.missing_ids, c.missing ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{});
    EXPECT_EQ(files_looked_at(), c.looks_for_files) << "the catalogue's files are looked for only at a new identity";
  }
}

// A portable library found at another mount point: the identity stored is
// that of the place it was scanned at, so the folder found is not held to it.
TEST_F(CopiedFolderFixture, AFolderFoundInANewPlaceIsNotHeldToTheOldPlacesIdentity) {
  db->root_resolver().install();
  db->root_resolver().set_root(std::string(31, '0') + "1", "/media/other/sfx");
  disk["/media/other/sfx"] = folder(30, 3);
  // The old place also has a folder, with a foreign identity. The list of probed paths shows that
  // it is not asked once the resolver names another root.
  disk[root] = folder(3, 55);
  probed.clear();
  check(PresenceCheckMode::All);
  EXPECT_FALSE(presence->is_marked_missing(1));
  EXPECT_EQ(probed, std::vector<std::string>{"/media/other/sfx"}) << "no files looked for";
}

// What the window's lamp follows from the start through a run and a restart.
TEST_F(CopiedFolderFixture, TheLampFollowsTheFolderAtEachStartAndWhileRunning) {
  Host host;
  host.db_ = &*db;
  host.presence_ = presence.get();
  // The identity is new, but f0.wav has its catalogued size of 100 bytes, so the start-up pass
  // finds the library present and sends no change.
  folder_replaced_by(11, 7, {{"doors/f0.wav", 100}});
  run_presence_pass(host);
  EXPECT_EQ(*presence->startup_missing_libraries(), std::vector<std::uint32_t>{}) << "a copy holding 1 of 5 files";
  EXPECT_FALSE(presence->is_marked_missing(1));

  folder_replaced_by(3, 55, {});  // the copy taken away: an empty mount point
  run_presence_pass(host);
  EXPECT_TRUE(presence->is_marked_missing(1));
  EXPECT_EQ(host.notified, 1);

  // Restarted while the mount point stands empty.
  RootPresence restarted(std::make_shared<RootProber>(presence->prober()));
  host.presence_ = &restarted;
  run_presence_pass(host);
  EXPECT_EQ(*restarted.startup_missing_libraries(), std::vector<std::uint32_t>{1});

  folder_replaced_by(12, 4, {{"doors/f4.wav", 104}});  // the copy back
  // The mark is cleared during an ordinary pass, without another restart: f4.wav with 104 bytes
  // identifies the folder although 12 and 4 is yet another identity.
  run_presence_pass(host);
  EXPECT_FALSE(restarted.is_marked_missing(1));
  // The three notices are the mark set when the copy went away, the mark set again after the
  // restart, and its removal now.
  EXPECT_EQ(host.notified, 3);
}

}  // namespace
}  // namespace orvane::infra::scan
