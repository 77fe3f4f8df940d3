// The clipboard commands through the dispatcher, over a clipboard of the test:
// what is put there and remembered, refusals that keep the remembered list,
// and the headless answers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "commands_export/register.h"
#include "domain_search/clipboard_files.h"
#include "shell/shell.h"

namespace orvane::commands::export_commands {
namespace {

namespace ds = domain::search;
using Paths = std::vector<std::string>;

// Exercises the clipboard commands with an in-memory clipboard that serves as both writer and
// reader. Each test chooses its setting: with_clipboard() registers the fake under both
// interfaces, and a test that leaves it out gets the headless behaviour. call() sends a command
// through the dispatcher and waits for the reply, after which the test compares three things: the
// reply, the list held by the fake, and the list remembered in `last`. The fake's switches make a
// write refuse or a read throw, and must be set before the call they are meant to affect.
struct FakeClipboard final : ds::ClipboardFileWriter, ds::ClipboardFileReader {
  Result<void, std::string> put_file_list(const Paths& paths) override {
    ++puts;
    if (refuse) return unexpected(std::string("ファイル参照のコピーに失敗: refused"));
    held = paths;
    return {};
  }
  bool has_file_list() override { return !held.empty(); }
  Result<Paths, std::string> read_file_list() override {
    if (throw_on_read) throw std::runtime_error("reader broke");
    return held;
  }
  Paths held;
  int puts = 0;
  bool refuse = false;
  bool throw_on_read = false;
};

// `value` carries the result when `ok` is true and the error text when it is false.
struct Outcome {
  bool ok = false;
  json::Json value;
};

class ClipboardCommands : public ::testing::Test {
 protected:
  ClipboardCommands() {
    register_clipboard_commands(dispatcher);
    registry->manage(last);
  }
  ~ClipboardCommands() override { dispatcher.drain(); }

  // The explicit template arguments register one object as two interfaces, so a read sees what an
  // earlier copy put there.
  void with_clipboard() {
    registry->manage<ds::ClipboardFileWriter>(clipboard);
    registry->manage<ds::ClipboardFileReader>(clipboard);
  }

  Outcome call(const std::string& name, const json::Json& args = json::Json::object()) {
    // The lambda holds its own reference, which keeps the promise valid even if call() has already
    // given up waiting.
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

  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<ds::LastAppCopiedFiles> last = std::make_shared<ds::LastAppCopiedFiles>();
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, shell::make_headless_host_for_tests()};
  Dispatcher dispatcher{2};
};

TEST_F(ClipboardCommands, CopyPutsAndRemembersTheListAndReadsItBack) {
  with_clipboard();
  EXPECT_EQ(call("clipboard_has_files").value, false);
  const Paths paths = {"/s/b.wav", "/s/a\\b.wav"};  // separators as they are
  auto copy = call("copy_files_to_clipboard", {{"paths", paths}});
  ASSERT_TRUE(copy.ok) << copy.value;
  EXPECT_TRUE(copy.value.is_null());
  // The list is compared in order, with b before a, so sorting the paths would fail as much as
  // rewriting the backslash.
  EXPECT_EQ(clipboard->held, paths);
  EXPECT_EQ(call("clipboard_has_files").value, true);
  auto read = call("read_files_from_clipboard");
  ASSERT_TRUE(read.ok) << read.value;
  EXPECT_EQ(read.value, json::Json(paths));
  EXPECT_EQ(last->take(), paths);
}

TEST_F(ClipboardCommands, EmptyOrRefusedCopiesKeepThePreviousList) {
  with_clipboard();
  last->store({"/before.wav"});
  clipboard->held = {"/on-clipboard.wav"};

  auto empty = call("copy_files_to_clipboard", {{"paths", json::Json::array()}});
  ASSERT_TRUE(empty.ok) << empty.value;
  EXPECT_TRUE(empty.value.is_null());
  // An empty list succeeds without reaching the writer. The fake counts a put before it looks at
  // `refuse`, so even a refused attempt would show here.
  EXPECT_EQ(clipboard->puts, 0);

  clipboard->refuse = true;
  auto refused = call("copy_files_to_clipboard", {{"paths", Paths{"/new.wav"}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "ファイル参照のコピーに失敗: refused");

  // Three wrong shapes: a bare string, an array with a number in it, and null. `refuse` is still
  // set, so a list that got as far as the writer would come back with the refusal text, which does
  // not contain `paths`.
  const json::Json malformed[] = {json::Json("/one.wav"), json::Json::array({"/a", 3}),
                                  json::Json(nullptr)};
  for (const auto& paths : malformed) {
    SCOPED_TRACE(paths.dump());
    auto bad = call("copy_files_to_clipboard", {{"paths", paths}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.value.get<std::string>().find("`paths`"), std::string::npos) << bad.value;
  }
  // After the empty, refused and malformed copies, both the clipboard and the remembered list
  // still hold what was there at the start.
  EXPECT_EQ(clipboard->held, Paths{"/on-clipboard.wav"});
  EXPECT_EQ(last->take(), Paths{"/before.wav"});
}

TEST_F(ClipboardCommands, WithoutADisplayCopyAndReadRefuseAndThereAreNoFiles) {
  auto copy = call("copy_files_to_clipboard", {{"paths", Paths{"/a.wav"}}});
  EXPECT_FALSE(copy.ok);
  // rfind with position 0 matches only at the start of the text, so the detail after the prefix is
  // left open.
  EXPECT_EQ(copy.value.get<std::string>().rfind("クリップボードを開けません: ", 0), 0u);
  EXPECT_FALSE(last->take());
  // Asking whether there are files answers false here, whereas copy and read answer with an error.
  EXPECT_EQ(call("clipboard_has_files").value, false);
  auto read = call("read_files_from_clipboard");
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.value.get<std::string>().rfind("クリップボードを開けません: ", 0), 0u);
}

TEST_F(ClipboardCommands, AFailingReadTaskIsReported) {
  with_clipboard();
  clipboard->throw_on_read = true;
  auto read = call("read_files_from_clipboard");
  EXPECT_FALSE(read.ok);
  // The exception thrown in the reader becomes an ordinary failed reply, with its what() text
  // after the prefix.
  EXPECT_EQ(read.value, "クリップボード読み取りタスクの実行に失敗: reader broke");
}

}  // namespace
}  // namespace orvane::commands::export_commands
