// The clip folder commands through the dispatcher: the stored setting, the
// default folders, refusals that keep the old setting, and opening (with the
// folder created first).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "commands_export/register.h"
#include "fixture.h"
#include "shell/shell.h"
#include "test_support/temp_dir.h"

namespace orvane::commands::export_commands {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;

// Runs the clip folder commands against a temporary directory and checks both their replies and
// what they leave on disk. The fixture registers the commands and fills the registry with a
// database, the folder places and an opener that only records the paths it is given. call() then
// sends one command through the dispatcher and waits for its Outcome. The stored setting lives on
// between the calls of one test, so their order matters there, while each test starts from a fresh
// fixture.
struct Outcome {
  bool ok = false;
  json::Json value;
};

class ClipFolderCommands : public ::testing::Test {
 protected:
  ClipFolderCommands() {
    register_clip_folder_commands(dispatcher);
    fs::create_directories(tmp / "appdata");
    registry->manage(std::make_shared<infra::database::Db>(dbt::open_test_db(tmp / "data")));
    registry->manage(std::make_shared<ClipFolderPlaces>(
        ClipFolderPlaces{std::nullopt, tmp / "docs", std::vector<fs::path>{tmp / "appdata"}}));
    registry->manage(std::make_shared<ClipFolderOpener>(ClipFolderOpener{[this](const fs::path& p) {
      opened.push_back(p);
      return Result<void, std::string>();
    }}));
  }
  ~ClipFolderCommands() override { dispatcher.drain(); }

  Outcome call(const std::string& name, const json::Json& args = json::Json::object()) {
    // Shared with the reply lambda, so a reply that comes after the timeout below still finds a
    // live promise.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = name;
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, json::Json v) {
      promise->set_value({ok, std::move(v)});
    });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not reply";
      return {};
    }
    return answer.get();
  }

  orvane::testing::TempDir tmp;
  std::vector<fs::path> opened;
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, shell::make_headless_host_for_tests()};
  // Declared last and so destroyed first, before the registry and the handle that its commands
  // work with.
  Dispatcher dispatcher{2};
};

TEST_F(ClipFolderCommands, SetTrimsStoresAndFallsBack) {
  const std::string defaults = (tmp / "docs" / "Orvane" / "Clips").string();
  auto initial = call("get_clip_export_dir");
  ASSERT_TRUE(initial.ok) << initial.value;
  // Comparing the dumps pins the whole object, so an additional member would fail here too.
  EXPECT_EQ(initial.value.dump(),
            json::Json({{"selected", nullptr}, {"effective", defaults}}).dump());

  const std::string mine = (tmp / "mine").string();
  auto set = call("set_clip_export_dir", {{"path", "  " + mine + " "}});
  ASSERT_TRUE(set.ok) << set.value;
  EXPECT_EQ(set.value["selected"], mine);
  EXPECT_EQ(set.value["effective"], mine);
  // A second command reads the value back, which shows it was stored and not merely echoed by the
  // setter.
  EXPECT_EQ(call("get_clip_export_dir").value["selected"], mine);

  // Refusals keep the stored folder.
  const std::pair<std::string, std::string> refused[] = {
      {"relative/clips", "クリップ保存フォルダは絶対パスで指定してください"},
      {(tmp / "appdata" / "Clips").string(),
       "クリップ保存フォルダがアプリのデータフォルダの中にあります。設定 > "
       "システムで別のフォルダを選んでください"},
  };
  for (const auto& [path, text] : refused) {
    SCOPED_TRACE(path);
    auto r = call("set_clip_export_dir", {{"path", path}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, text);
    EXPECT_EQ(call("get_clip_export_dir").value["selected"], mine);
  }

  // Three spaces trim to an empty path, which is accepted and clears the choice: `selected` is
  // null again and `effective` returns to the default.
  auto cleared = call("set_clip_export_dir", {{"path", "   "}});
  ASSERT_TRUE(cleared.ok) << cleared.value;
  EXPECT_EQ(cleared.value.dump(),
            json::Json({{"selected", nullptr}, {"effective", defaults}}).dump());
}

TEST_F(ClipFolderCommands, OpenCreatesTheDefaultFolderFirst) {
  auto r = call("open_clip_export_dir");
  ASSERT_TRUE(r.ok) << r.value;
  // The fixture makes only "appdata" itself, so this folder exists afterwards because the command
  // created it.
  const fs::path folder = tmp / "docs" / "Orvane" / "Clips";
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], folder);
}

TEST_F(ClipFolderCommands, StartUpSweepDeletesOnlyPartialClipsOfTheFolderInForce) {
  const fs::path folder = tmp / "docs" / "Orvane" / "Clips";
  fs::create_directories(folder);
  // The two names differ only in the ".part" ending, so that ending alone decides which file the
  // sweep deletes.
  const fs::path partial = folder / "door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav.part";
  const fs::path finished = folder / "door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav";
  // Each temporary stream closes at the end of its statement, so both files are complete on disk
  // before the sweep runs.
  for (const auto& p : {partial, finished}) std::ofstream(p) << "RIFF";
  auto job = clip_stale_sweep_job(app);
  ASSERT_TRUE(job);
  (*job)();
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(finished));

  // Without a database there is nothing to decide the folder from.
  shell::AppHandle bare{std::make_shared<shell::StateRegistry>(), shell::make_headless_host_for_tests()};
  EXPECT_FALSE(clip_stale_sweep_job(bare));
}

}  // namespace
}  // namespace orvane::commands::export_commands
