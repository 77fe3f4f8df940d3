// The portable edition's bridge copy, the checks of which client still refers
// to it, the start-up check's machine binding and registration clean-up, and
// the diagnostics report. Every path lives under a temporary home.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "test_support/scoped_env.h"

#include "ai_client_diagnostics.h"
#include "base/strict_json.h"
#include "bridge_copy.h"
#include "client_registration.h"
#include "codex_config.h"
#include "domain_search_testing/db_fixture.h"
#include "portable_binding.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;

using orvane::testing::ScopedEnv;

// Creates the parent folders as well, so tests can name deep paths directly. The inner block
// closes the stream before the mode is set, and the explicit chmod makes the mode exact whatever
// the umask is.
void write(const fs::path& p, std::string_view bytes, mode_t mode = 0600) {
  fs::create_directories(p.parent_path());
  { std::ofstream(p, std::ios::binary) << bytes; }
  ::chmod(p.c_str(), mode);
}

// Gives an empty string for a file that cannot be opened.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A user whose data base folder, Claude Desktop folder and Codex home are all
// under one temporary folder, in the portable edition unless told otherwise.
class PortableHome : public domain::search::testing::CatalogueTest {
 protected:
  // Three attempts with a pause that does nothing, so a test that meets a held lock gets its
  // answer without real waiting.
  PortableHome() {
    set_portable_edition_for_tests(true);
    set_bridge_lock_wait_for_tests({3, [] {}});
    write(bridge_source, "#!/bin/sh\necho bridge\n", 0755);
  }
  // Both settings are held outside the fixture and have to be put back, or the next test would
  // inherit them.
  ~PortableHome() override {
    set_portable_edition_for_tests(std::nullopt);
    set_bridge_lock_wait_for_tests({});
  }
  // The folder that holds the bridge copy. The self-repair test expects the program to arrive at
  // the same place through LOCALAPPDATA.
  fs::path home_folder() const { return base / "orvane-portable"; }

  // Must stay the first of these members, because the paths and variables below are built from it.
  // Members are destroyed in reverse, so the environment is restored before this folder goes.
  orvane::testing::TempDir root;
  fs::path base = root.path() / "local";
  fs::path bridge_source = root.path() / "app" / "orvane-mcp";
  ScopedEnv local{"LOCALAPPDATA", base.string()};
  ScopedEnv home{"HOME", (root.path() / "home").string()};
  ScopedEnv claude{"ORVANE_CLAUDE_CONFIG_DIR", (root.path() / "claude").string()};
  ScopedEnv codex{"CODEX_HOME", (root.path() / "codex").string()};
  // Unset on purpose, so that a data folder named in the environment of the test run cannot
  // redirect these tests.
  ScopedEnv no_profile{"ORVANE_E2E_DATA_DIR", std::nullopt};
};

// Installs three times: into nothing, over an identical copy, and over an outdated one.
TEST_F(PortableHome, InstallMakesAnOwnerOnlyHomeAndLeavesAnIdenticalCopyAlone) {
  auto installed = install_os_side_bridge(bridge_source, home_folder());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, home_folder() / "orvane-mcp");
  EXPECT_EQ(read(*installed), read(bridge_source));
  struct stat st;
  ASSERT_EQ(::stat(home_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(installed->c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  // The inode number identifies the file itself. Replacing it with a new file of the same bytes
  // would pass a content check but show another number here.
  const ino_t first = st.st_ino;

  ASSERT_TRUE(install_os_side_bridge(bridge_source, home_folder()));
  ASSERT_EQ(::stat(installed->c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, first) << "an identical copy is not replaced";

  // Now the source differs from the installed copy, so the next install has to replace it and
  // leave no temporary file behind.
  write(bridge_source, "#!/bin/sh\necho newer bridge\n", 0755);
  ASSERT_TRUE(install_os_side_bridge(bridge_source, home_folder()));
  EXPECT_EQ(read(*installed), read(bridge_source));
  for (const auto& entry : fs::directory_iterator(home_folder()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(PortableHome, InstallRefusesLinksAndASourceOthersCouldHaveReplaced) {
  fs::create_directories(home_folder());
  // The target has the same bytes as the source and is runnable, so the refusal below comes from
  // the link itself and not from different content.
  write(root.path() / "elsewhere" / "orvane-mcp", read(bridge_source), 0755);
  fs::create_symlink(root.path() / "elsewhere" / "orvane-mcp", home_folder() / "orvane-mcp");
  auto through_link = install_os_side_bridge(bridge_source, home_folder());
  ASSERT_FALSE(through_link);
  EXPECT_NE(through_link.error().find("symlink"), std::string::npos);
  fs::remove(home_folder() / "orvane-mcp");

  ::chmod(bridge_source.c_str(), 0775);  // group-writable
  // The link has been removed, which leaves the group-write bit on the source as the reason to
  // refuse. No copy may appear in that case.
  auto untrusted = install_os_side_bridge(bridge_source, home_folder());
  ASSERT_FALSE(untrusted);
  EXPECT_FALSE(fs::exists(home_folder() / "orvane-mcp"));
}

// The bridge, its lock file and leftover temporaries are the program's own and are removed. The
// folder goes with them only if nothing else is in it.
TEST_F(PortableHome, RemovalSweepsTemporariesAndKeepsAFolderThatHoldsOtherFiles) {
  ASSERT_TRUE(install_os_side_bridge(bridge_source, home_folder()));
  write(home_folder() / "orvane-mcp.812.tmp", "half");
  ASSERT_TRUE(remove_os_side_bridge(home_folder()));
  EXPECT_FALSE(fs::exists(home_folder())) << "an empty bridge home goes";

  // The folder was deleted by the removal above; write() creates it again, this time without a
  // bridge in it.
  write(home_folder() / "orvane-mcp.812.tmp", "half");
  write(home_folder() / "someone-elses.txt", "keep");
  ASSERT_TRUE(remove_os_side_bridge(home_folder())) << "no bridge file is not a failure";
  EXPECT_FALSE(fs::exists(home_folder() / "orvane-mcp.812.tmp"));
  EXPECT_FALSE(fs::exists(home_folder() / "bridge.lock"));
  EXPECT_TRUE(fs::exists(home_folder() / "someone-elses.txt"));
}

// Plays the other instance from within the same process. This works because flock ties the lock to
// the open file description, so a second open of the file conflicts with the first.
TEST_F(PortableHome, AnotherInstanceHoldingTheLockIsWaitedForThenReported) {
  fs::create_directories(home_folder());
  int other = ::open((home_folder() / "bridge.lock").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  int pauses = 0;
  // Pauses fall between attempts and not after the last one, so 50 attempts make 49 pauses.
  set_bridge_lock_wait_for_tests({50, [&] { ++pauses; }});
  auto busy = install_os_side_bridge(bridge_source, home_folder());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), kBridgeBusyText);
  EXPECT_EQ(pauses, 49);
  ::close(other);
  // Closing the descriptor released the lock. The file bridge.lock still exists, but its presence
  // alone does not block anyone.
  EXPECT_TRUE(install_os_side_bridge(bridge_source, home_folder()));
}

// "c" has the same length and differs in its last byte, while "d" is a shorter beginning of the
// same text. A missing file counts as different and is not an error.
TEST(BridgeContent, SameBytesOnly) {
  orvane::testing::TempDir tmp;
  write(tmp / "a", "abcdef");
  write(tmp / "b", "abcdef");
  write(tmp / "c", "abcdeg");
  write(tmp / "d", "abc");
  EXPECT_TRUE(same_file_content(tmp / "a", tmp / "b"));
  EXPECT_FALSE(same_file_content(tmp / "a", tmp / "c"));
  EXPECT_FALSE(same_file_content(tmp / "a", tmp / "d"));
  EXPECT_FALSE(same_file_content(tmp / "a", tmp / "missing"));
}

// Blanks around the command are ignored, so a padded path to the real file is still found. A
// folder counts as missing, and so does a link, even though this one leads to a runnable file.
TEST(RegisteredExecutable, MissingOnlyWhenDefinitelyUnusable) {
  orvane::testing::TempDir tmp;
  write(tmp / "bridge", "x", 0755);
  fs::create_directories(tmp / "folder");
  fs::create_symlink(tmp / "bridge", tmp / "link");
  struct Case {
    std::string command;
    bool missing;
  } cases[] = {{"", true},
               {"   ", true},
               {(tmp / "gone").string(), true},
               {(tmp / "folder").string(), true},
               {(tmp / "link").string(), true},
               {(tmp / "bridge").string(), false},
               {"  " + (tmp / "bridge").string() + " ", false}};
  for (const auto& c : cases) EXPECT_EQ(registered_exe_missing(c.command), c.missing) << "'" << c.command << "'";
}

// Absent means the configuration was understood and has no such entry; Undecided means it could
// not be found or understood. The difference matters because the bridge copy is cleared once no
// client refers to it, and an unreadable file may still hold a reference.
TEST_F(PortableHome, EntryStatesNeverTakeAnUnreadableFileForAbsent) {
  ConfigDiscovery none;
  // With no configuration folder known, nothing can be said. Once the folder is known, a missing
  // file inside it is a definite Absent.
  EXPECT_EQ(claude_entry_state(none, "orvane"), EntryState::Undecided);
  ConfigDiscovery found;
  found.config_dir = root.path() / "claude";
  found.source = ConfigDiscovery::Source::Known;
  fs::create_directories(*found.config_dir);
  EXPECT_EQ(claude_entry_state(found, "orvane"), EntryState::Absent) << "no file";
  struct Case {
    std::string text;
    // The states expected for the keys "orvane" and "orvane-portable". An entry counts as Present
    // even when it is an empty object, and an empty file is Undecided although a missing one is
    // Absent.
    EntryState orvane, portable;
  } cases[] = {
      {R"({"mcpServers":{"orvane":{}}})", EntryState::Present, EntryState::Absent},
      {R"({"mcpServers":[]})", EntryState::Absent, EntryState::Absent},
      {R"([1,2])", EntryState::Absent, EntryState::Absent},
      {"", EntryState::Undecided, EntryState::Undecided},
      {"\xEF\xBB\xBF{}", EntryState::Undecided, EntryState::Undecided},
      {"{not json", EntryState::Undecided, EntryState::Undecided},
  };
  for (const auto& c : cases) {
    write(*found.config_dir / std::string(kClaudeConfigFileName), c.text);
    EXPECT_EQ(claude_entry_state(found, "orvane"), c.orvane) << c.text;
    EXPECT_EQ(claude_entry_state(found, "orvane-portable"), c.portable) << c.text;
  }
  ConfigDiscovery codex_found;
  codex_found.config_dir = root.path() / "codex";
  write(*codex_found.config_dir / "config.toml", "[mcp_servers.orvane-portable]\ncommand = \"/x\"\n");
  EXPECT_EQ(codex_entry_state(codex_found, "orvane-portable"), EntryState::Present);
  EXPECT_EQ(codex_entry_state(codex_found, "orvane"), EntryState::Absent);
  // The same line is drawn for TOML: a string in place of the table is readable and holds no
  // entry, while the unclosed bracket further down cannot be parsed.
  write(*codex_found.config_dir / "config.toml", "mcp_servers = \"text\"\n");
  EXPECT_EQ(codex_entry_state(codex_found, "orvane-portable"), EntryState::Absent);
  write(*codex_found.config_dir / "config.toml", "mcp_servers = [\n");
  EXPECT_EQ(codex_entry_state(codex_found, "orvane-portable"), EntryState::Undecided);
}

// An entry goes when its key is one of the program's own and its command is gone. In the JSON file
// "orvane" meets both conditions, "orvane-portable" still has its bridge, and "other" has lost its
// command but belongs to someone else.
TEST_F(PortableHome, StartUpPrunesOnlyOurEntriesWhoseBridgeIsGone) {
  const fs::path alive = root.path() / "alive-bridge";
  write(alive, "x", 0755);
  const std::string gone = (root.path() / "gone-bridge").string();
  const fs::path claude_file = root.path() / "claude" / "claude_desktop_config.json";
  write(claude_file, R"({"mcpServers":{"orvane":{"command":")" + gone + R"("},"orvane-portable":{"command":")" +
                         alive.string() + R"("},"other":{"command":")" + gone + R"("}}})");
  const fs::path codex_file = root.path() / "codex" / "config.toml";
  write(codex_file, "# my settings\nmodel = \"x\"\nmcp_servers = { orvane-portable = { command = \"" + gone +
                        "\" }, keep = { command = \"" + gone + "\" } }\n");
  // Overrides the portable edition set by the fixture. Entries under both keys are still examined,
  // since the Codex one removed below is the portable key.
  set_portable_edition_for_tests(false);
  portable_ai_startup_check(*db);

  json::Json claude_after = json::Json::parse(read(claude_file));
  EXPECT_FALSE(claude_after["mcpServers"].contains("orvane"));
  EXPECT_TRUE(claude_after["mcpServers"].contains("orvane-portable"));
  EXPECT_TRUE(claude_after["mcpServers"].contains("other"));
  std::string codex_after = read(codex_file);
  // The user's comment is still there, so the file was edited in place and not written anew.
  EXPECT_NE(codex_after.find("# my settings"), std::string::npos);
  EXPECT_EQ(codex_registered_command(codex_after, "orvane-portable"), std::nullopt);
  EXPECT_EQ(codex_registered_command(codex_after, "keep"), gone);
}

// Files are tried in order and a missing one is skipped. "  0123abcd\n" is trimmed and joined to
// the user number 1000, giving "0123abcd/1000". A file with nothing but blanks gives no
// identifier.
TEST(MachineIdentifier, FirstReadableIdTrimmedWithTheUser) {
  orvane::testing::TempDir tmp;
  write(tmp / "dbus-id", "  0123abcd\n");
  EXPECT_EQ(machine_identifier_from({tmp / "missing", tmp / "dbus-id"}, 1000), "0123abcd/1000");
  write(tmp / "blank", "\n");
  EXPECT_EQ(machine_identifier_from({tmp / "blank"}, 1000), std::nullopt);
  EXPECT_EQ(machine_identifier_from({tmp / "missing"}, 1000), std::nullopt);
}

// Adds a machine identity of the test's own, so that "this machine" is machine-a for the current
// user. The tests vary the binding stored in the database and the switch, then run the start-up
// check.
class MachineBinding : public PortableHome {
 protected:
  MachineBinding() {
    write(id_file, "machine-a\n");
    set_machine_id_files_for_tests({id_file});
  }
  ~MachineBinding() override { set_machine_id_files_for_tests({}); }
  // Reads the stored value directly; "(none)" means that no row was found or the query could not
  // be run.
  std::string config(const std::string& key) {
    auto value = std::string("(none)");
    infra::database::db::with_core_mut(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT value FROM app_config WHERE key = ?1");
      if (!st || !st->bind(1, std::string_view(key))) return;
      if (auto row = st->step(); row && *row) value = *st->get_text(0);
    });
    return value;
  }
  fs::path id_file = root.path() / "machine-id";
  // The second half of the identifier. For user number 1000 it is "/1000", which makes this
  // machine "machine-a/1000".
  std::string me = "/" + std::to_string(::geteuid());
};

// The database is bound to machine-b but opened on machine-a, so the integration is switched off.
// The stored binding is not moved over to the new machine.
TEST_F(MachineBinding, ANewMachineTurnsTheIntegrationOffAndKeepsTheBinding) {
  core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
       "('portable_ai_machine_id', 'machine-b" + me + "')");
  portable_ai_startup_check(*db);
  EXPECT_EQ(config("ai_integration_enabled"), "0");
  EXPECT_EQ(config("portable_ai_machine_id"), "machine-b" + me);
}

// With no binding stored there is nothing to contradict, so the switch stays on and the current
// machine is recorded.
TEST_F(MachineBinding, SwitchedOnWithoutABindingBindsThisMachine) {
  core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1')");
  portable_ai_startup_check(*db);
  EXPECT_EQ(config("ai_integration_enabled"), "1");
  EXPECT_EQ(config("portable_ai_machine_id"), "machine-a" + me);
}

// The machines differ here too, but with the switch already off there is nothing to turn off, and
// the old binding must not be overwritten.
TEST_F(MachineBinding, OffOnANewMachineChangesNothing) {
  core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '0'), "
       "('portable_ai_machine_id', 'machine-b" + me + "')");
  portable_ai_startup_check(*db);
  EXPECT_EQ(config("ai_integration_enabled"), "0");
  EXPECT_EQ(config("portable_ai_machine_id"), "machine-b" + me);
}

TEST_F(MachineBinding, SelfRepairRestoresADeletedCopyAndClearsAnUnreferencedOne) {
  const fs::path claude_file = root.path() / "claude" / "claude_desktop_config.json";
  // The command names another path, yet the copy is restored below: the presence of the key is
  // what makes the bridge count as referred to.
  write(claude_file, R"({"mcpServers":{"orvane-portable":{"command":"/somewhere"}}})");
  // The bridge beside this test program is what a copy is made from.
  auto beside = bridge_exe_path();
  ASSERT_TRUE(beside);
  // The file may already stand beside the test program. The test creates it only if it is absent
  // and then removes only what it created.
  const bool made = !fs::exists(*beside);
  if (made) write(*beside, "#!/bin/sh\n", 0755);
  struct Cleanup {
    fs::path path;
    bool made;
    // Done in a destructor so that the file is also removed when an exception leaves the test
    // body.
    ~Cleanup() {
      if (made) fs::remove(path);
    }
  } cleanup{*beside, made};
  // The outcome depends on whether a client refers to the bridge and whether the copy exists:
  // referred to but absent is Restored, both is Healthy, and a copy that nothing refers to any
  // more is Cleared along with its folder.
  EXPECT_EQ(self_repair_bridge(), RepairOutcome::Restored);
  EXPECT_TRUE(fs::exists(home_folder() / "orvane-mcp"));
  EXPECT_EQ(self_repair_bridge(), RepairOutcome::Healthy);
  write(claude_file, R"({"mcpServers":{}})");
  EXPECT_EQ(self_repair_bridge(), RepairOutcome::Cleared);
  EXPECT_FALSE(fs::exists(home_folder()));
}

TEST_F(PortableHome, CodexReportSaysWhereItLooked) {
  // The fixture sets CODEX_HOME; unsetting it makes discovery fall back to .codex under the
  // temporary HOME, which does not exist.
  ScopedEnv unset_codex("CODEX_HOME", std::nullopt);
  set_portable_edition_for_tests(false);
  ConfigDiscovery d = discover_codex_home();
  std::string report = client_diagnostics_report("Codex", "1.2.3", d, false);
  // The comparison stops before the OS line, whose content depends on the machine. If that line
  // were absent, find would return npos and the whole report would be compared, failing the check.
  EXPECT_EQ(report.substr(0, report.find("OS: ")),
            "orvane AI integration diagnostics [Codex]\nVersion: 1.2.3\nEdition: standard\n");
  EXPECT_NE(report.find("Entry key: orvane\nCODEX_HOME: not set\nChecked (in order):\n  ~/.codex : missing\n"
                        "Result: not found\nConfigured for orvane: no\n"),
            std::string::npos)
      << report;
  // The problem is added by hand, so the test does not depend on file permissions, which do not
  // stop a run as root. The path lies under HOME and is therefore shown with "~".
  d.problems.push_back({root.path() / "home" / ".codex", "Permission denied"});
  EXPECT_EQ(format_problem_list(d.problems), "~/.codex (Permission denied)");
  std::string with_problem = client_diagnostics_report("Codex", "1.2.3", d, false);
  EXPECT_TRUE(with_problem.ends_with("Could not read (treated as unknown, not as absent):\n  ~/.codex : Permission denied\n"));
}

}  // namespace
}  // namespace orvane::commands::mcp
