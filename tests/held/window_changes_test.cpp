// The window's changes while another program (an sqlite3 shell, a backup
// tool) holds the file they write: every command the table marks as writing
// the databases waits for the file holding no lock, so the command line's
// read and change answer meanwhile; past the wait it answers busy in the
// words the window shows, with nothing changed; once the file is let go it
// ends as it ends on a free file, done once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/app_requests.h"
#include "cli/request_handler.h"
#include "commands_collections/register.h"
#include "commands_daw/register.h"
#include "commands_export/register.h"
#include "commands_library/register.h"
#include "commands_mcp/register.h"
#include "commands_playback/register.h"
#include "commands_settings/register.h"
#include "commands_tags/register.h"
#include "commands_transfer/register.h"
#include "database/catalogue_attempts.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "dispatcher/command_table.h"
#include "dispatcher/dispatcher.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/mutation_state.h"
#include "domain_change_events_testing/recording_host.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_queue.h"
#include "domain_mutation/undo_history.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mcp/control.h"
#include "scan/library_mutation.h"
#include "scan/scan_coordinator.h"
#include "search_index/state.h"
#include "startup/background_threads.h"
#include "startup/flags.h"
#include "test_support/eventually.h"
#include "test_support/patience.h"
#include "test_support/temp_dir.h"

namespace orvane::held_files::testing {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using json::Json;

// Thirty-two hex digits padded with zeros: 1 gives thirty-one zeros and a 1, and the buffer's last
// byte is for the terminator. The same string names the library's row in core.db and its folder
// under libs/, so file_of and rows() find the catalogue with it.
std::string lib_uuid(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

// On success the value is the command's result. On failure it is the error, either a plain string
// or an object with a "message", and names_held_file reads both shapes.
struct Answer {
  bool ok = false;
  Json value;
};

// The scan's view of the index, which these commands only ask to follow.
class QuietIndexPort final : public domain::library::ScanIndexPort {
 public:
  // Each call of this port reports success and does nothing, so a command that asks for the index
  // to be saved or rebuilt goes on without writing files of its own.
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override { return true; }
  Result<void, std::string> compose_and_swap() override { return {}; }
  Result<void, std::string> save_all_libraries() override { return {}; }
  Result<void, std::string> rebuild_and_swap() override { return {}; }
};

// A data folder with two libraries ("Foley", library 1, and "Ambience",
// library 2) whose files are on disk, and what the window's commands change:
// tags, collections, a pin, library folders, a library set, the checked list
// and the history. The window's commands run through the program's
// dispatcher, the command line's through its request handler.
class World {
 public:
  // The order matters. The rows go in before the index is built from them, the states are managed
  // and the commands registered before the first made() calls one, and the ids come from those
  // calls. A failed step throws, so no test runs on a half-built world.
  World() {
    auto opened = dbs::open_databases(data(), /*sandbox=*/true);
    if (!opened) throw std::runtime_error(opened.error().display());
    db = std::make_shared<dbs::Db>(std::move(*opened));
    add_library(1, "Foley", {{10, "Doors/door.wav"}, {11, "Doors/creak.wav"}});
    add_library(2, "Ambience", {{20, "Rain/rain.wav"}, {21, "Wind/wind.wav"}});
    // A UCS category on one sound, for the UCS tagging.
    lib(1, "INSERT INTO file_metadata (file_id, key, value) VALUES (10, 'ucs', 'Doors - Wood')");
    // Built from the finished tables, so the index knows the four sounds before a command refers
    // to them by library and file.
    index = std::shared_ptr<search_index::SearchIndexState>(domain::search::testing::DbIndexFeeder(*db).build());

    auto& reg = *registry;
    reg.manage(db);
    reg.manage(index);
    reg.manage(std::make_shared<dbs::WriteGate>());
    reg.manage(coordinator);
    reg.manage(std::make_shared<infra::scan::PendingDeletions>());
    reg.manage(std::make_shared<infra::scan::PendingDirRemovals>());
    reg.manage(std::make_shared<infra::scan::PendingResyncs>());
    reg.manage(std::make_shared<startup::BackgroundThreads>());
    reg.manage(std::make_shared<domain::library::ScanQueue>());
    reg.manage<domain::library::ScanIndexPort>(std::make_shared<QuietIndexPort>());
    reg.manage(std::make_shared<domain::mutation::UndoHistory>());
    reg.manage(control);
    reg.manage(std::make_shared<commands::export_commands::ClipFolderPlaces>(
        commands::export_commands::ClipFolderPlaces{std::nullopt, tmp.path() / "Documents", std::vector<fs::path>{data()}}));
    commands::tags::manage_change_states(app);
    commands::collections::manage_collection_states(reg);
    commands::transfer::manage_transfer_states(app);
    commands::tags::register_tag_commands(dispatcher);
    commands::collections::register_collection_commands(dispatcher);
    commands::library::register_library_commands(dispatcher);
    commands::playback::register_playback_commands(dispatcher);
    commands::settings::register_settings_commands(dispatcher);
    commands::export_commands::register_clip_folder_commands(dispatcher);
    commands::daw::register_daw_commands(dispatcher);
    commands::mcp::register_mcp_commands(dispatcher);
    commands::transfer::register_transfer_commands(dispatcher);
    cli::register_program_commands(command_line, app, "test");
    startup::mark_startup_index_ready();

    // Created in an order their sorting changes.
    rain = made("create_tag", {{"name", "Rain"}})["id"];
    doors = made("create_tag", {{"name", "Doors"}})["id"];
    wood = made("create_tag", {{"name", "Wood"}, {"parentId", doors}})["id"];
    // Foley's first sound gets the Doors tag, so clearing the sound's tags or deleting Doors has a
    // link in the catalogue to take away, besides the rows in core.db.
    made("set_file_tag", {{"items", {{1, 10, 0}}}, {"tagId", doors}, {"attach", true}, {"indexGeneration", generation()}});
    // create_tag answers with an object whose "id" is taken above. The collection, folder, pin and
    // set commands answer with the id itself, so those replies are kept whole.
    box = made("create_collection_folder", {{"name", "Box"}});
    picks = made("create_collection", {{"name", "Picks"}, {"parentFolderId", box}});
    made("add_collection_items", {{"listId", picks}, {"keys", {{1, 10}, {1, 11}}}});
    // Zulu comes before Rainy, and below Shelf comes before Attic, for the same reason as the
    // tags: a sort of names already in order would change no row, and the held file test refuses a
    // command that changes nothing.
    loose = made("create_collection", {{"name", "Zulu"}});
    smart = made("create_smart_collection", {{"name", "Rainy"}, {"queryJson", R"({"version":2,"query":"rain"})"}});
    pin = made("create_pin_with_items", {{"name", "Pin"}, {"keys", {{1, 10}}}});
    shelf = made("create_organizing_folder", {{"name", "Shelf"}});
    attic = made("create_organizing_folder", {{"name", "Attic"}});
    set = made("create_library_set", {{"name", "One"}, {"libraryIds", {1}}});
    made("check_add_many", {{"keys", {{1, 10}}}});
    made("history_record", {{"libraryId", 1}, {"fileId", 10}});
    host->clear();
  }
  // Commands still running are drained first, since they use the states stopped after them. Two
  // owners of the database then remain, this member and the registry, and a higher count means a
  // thread still has it. The wait lets that thread finish before the temporary folder is removed.
  ~World() {
    dispatcher.drain();
    control->stop();
    registry->get<startup::BackgroundThreads>()->stop_all();
    registry->get<domain::library::ScanQueue>()->lock()->jobs.clear();
    // A library's removal shrinks analysis.db on a thread nobody joins.
    (void)orvane::testing::eventually([&] { return db.use_count() <= 2; });
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  fs::path data() const { return tmp.path() / "db_v5"; }
  fs::path root(const std::string& name) const { return tmp.path() / "roots" / name; }
  // Read when a row builds its arguments, so the command names the index as it stands at that
  // moment.
  std::uint64_t generation() const { return index->generation(); }

  // A window command as the page calls it.
  Answer window(const std::string& name, const Json& args) {
    // The promise is shared with the reply because the reply may come after this function has
    // given up waiting. A promise on the stack would be gone by then.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = name;
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    // A command that was not taken will never reply, so this returns at once instead of waiting
    // out the minute. Both early answers carry a plain string as the value.
    if (!dispatcher.invoke(app, std::move(c))) return {false, "not dispatched"};
    if (answer.wait_for(orvane::testing::patient(std::chrono::seconds(60))) != std::future_status::ready)
      return {false, "no reply"};
    return answer.get();
  }

  // A command line's request as its connection runs it: whether it answered
  // without an error.
  Result<void, std::string> command_line_says(std::string verb, std::string target, cli::FlagMap flags = {}) {
    // What the command prints goes to a sink that drops it. The caller learns only success, or the
    // error as "code: message".
    cli::CmdRequest request;
    request.verb = std::move(verb);
    request.target = std::move(target);
    request.flags = std::move(flags);
    cli::FrameSink sink{[](std::string_view) -> Result<void, std::string> { return {}; }, std::chrono::hours(1)};
    cli::CmdReply reply{sink};
    // This returns when the request is finished, so a request that has to wait holds up its
    // caller. The held file test runs it on a thread of its own for that reason.
    auto done = command_line.handle(request, reply);
    if (!done) return unexpected(done.error().code + ": " + done.error().message);
    return {};
  }
  // What the command line changes meanwhile: the other library's ratings.
  Result<void, std::string> command_line_change() {
    // It writes the ratings of sounds 20 and 21 in library 2, whose catalogue no row of the table
    // holds. A delay here therefore points to something the window's command keeps, not to this
    // change wanting the held catalogue.
    return command_line_says("update", "sounds", {{"in", {"library:Ambience"}}, {"rating", {"2"}}});
  }
  Result<void, std::string> command_line_read() { return command_line_says("get", "tags"); }

  // Every row of core.db, analysis.db and each library's catalogue, with
  // what differs from one run to the next (times, fresh identities, this
  // folder's place) put aside.
  std::string rows() const {
    // The files are read through fresh connections, so the dump shows what was committed and
    // nothing a command still has open. SQLite lets readers in beside a write transaction begun
    // with BEGIN IMMEDIATE, so the dump also works while a KeptFile holds the file.
    std::string out = rows_of(data() / "core.db") + rows_of(data() / "analysis.db");
    auto core = dbs::Connection::open(data() / "core.db", dbs::OpenFlags::kNoCreate);
    if (!core) return out + "no core.db";
    auto libraries = core->prepare("SELECT id, uuid FROM libraries ORDER BY id");
    while (libraries && libraries->step().value_or(false)) {
      // Every catalogue file is called meta.db and the uuids are masked, so the id is what tells
      // one library's block from the next. A library whose row is gone from core.db has no block
      // at all.
      out += "library " + std::to_string(libraries->get_i64(0).value_or(-1)) + "\n";
      out += rows_of(data() / "libs" / libraries->get_text(1).value_or("") / "meta.db");
    }
    return out;
  }

  // For steps that must succeed, in the constructor and in a row's preparation. It throws with the
  // command's name and its answer, so a failed step is not mistaken for the behaviour under test.
  json::Json made(const std::string& name, const Json& args) {
    Answer a = window(name, args);
    if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
    return a.value;
  }

  // Members are built from top to bottom and destroyed in reverse. The folder comes first so that
  // it outlives the database and the index. App is built from the registry and the host, and
  // control from the path of sockets, so these must stay above their users.
  orvane::testing::TempDir tmp;
  std::shared_ptr<dbs::Db> db;
  std::shared_ptr<search_index::SearchIndexState> index;
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<domain::change_events::testing::RecordingHost> host =
      std::make_shared<domain::change_events::testing::RecordingHost>();
  shell::AppHandle app{registry, host};
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
  orvane::testing::TempDir sockets;
  std::shared_ptr<orvane::mcp::McpControl> control =
      std::make_shared<orvane::mcp::McpControl>(std::make_shared<orvane::mcp::McpDeps>(), sockets.path());
  commands::Dispatcher dispatcher{2};
  cli::RequestHandler command_line;
  Json rain, doors, wood, box, picks, loose, smart, pin, shelf, attic, set;

 private:
  // Runs SQL directly on core.db, without a window command. The callback returns nothing, so an
  // error can only leave it as an exception.
  void core(const std::string& sql) {
    dbs::db::with_core_mut(*db, [&](dbs::Connection& c) {
      if (auto done = c.execute_batch(sql); !done) throw std::runtime_error(sql + ": " + done.error().display());
    });
  }
  // Here the callback returns a result, so the one check below covers both a library that could
  // not be reached and SQL that failed.
  void lib(int id, const std::string& sql) {
    auto done = dbs::db::with_library_mut(*db, lib_uuid(id), [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
      if (auto ran = c.execute_batch(sql); !ran) return unexpected(dbs::DbError(ran.error()));
      return {};
    });
    if (!done) throw std::runtime_error(sql + ": " + done.error().display());
  }
  void add_library(int id, const std::string& name, const std::vector<std::pair<int, std::string>>& files) {
    const fs::path folder = root(name);
    core("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" + std::to_string(id) + ", '" +
         lib_uuid(id) + "', '" + name + "', '" + folder.string() + "', 0)");
    for (const auto& [file_id, path] : files) {
      fs::create_directories((folder / path).parent_path());
      orvane::testing::write_text(folder / path, std::string(100, 'x'));
      // "Doors/door.wav" gives "door.wav". A path with no slash would give itself whole, because
      // npos plus one wraps to zero.
      const std::string file_name = path.substr(path.rfind('/') + 1);
      // The numbers agree with each other and with the disk: size_bytes is the 100 letters just
      // written, and 48000 samples at 48000 a second last the 1000 ms.
      lib(id, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
              "sample_rate, channels, bit_depth, total_samples, duration_ms) VALUES (" + std::to_string(file_id) + ", '" +
              path + "', '" + file_name + "', 'wav', 100, 1000, 1000, 48000, 1, 16, 48000, 1000)");
    }
  }

  // Each table's rows, sorted, as text.
  std::string rows_of(const fs::path& file) const {
    // A missing file is written into the dump as "none" and is not created by the opening. A
    // command that removes a file therefore shows up as a difference between two dumps.
    auto opened = dbs::Connection::open(file, dbs::OpenFlags::kNoCreate);
    if (!opened) return file.filename().string() + ": none\n";
    dbs::Connection& c = *opened;
    std::vector<std::string> tables;
    auto names = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (names && names->step().value_or(false)) tables.push_back(names->get_text(0).value_or(""));
    // Matches 32 lowercase hex digits with or without the dashes of a uuid. The libraries' own
    // fixed uuids match too, so a dump shows that an identity is there but not which one.
    static const std::regex identity("[0-9a-f]{8}-?[0-9a-f]{4}-?[0-9a-f]{4}-?[0-9a-f]{4}-?[0-9a-f]{12}");
    std::string out;
    for (const auto& table : tables) {
      auto st = c.prepare("SELECT * FROM \"" + table + "\"");
      if (!st) continue;
      // Sorting makes the dump independent of the order in which rows were stored. A multiset
      // keeps equal lines, so a row written twice stays two lines, which is how a change done
      // twice is noticed.
      std::multiset<std::string> lines;
      while (st->step().value_or(false)) {
        std::string line;
        for (int i = 0; i < sqlite3_column_count(st->raw()); ++i) {
          const std::string column = st->column_name(i);
          const auto type = st->column_type(i);
          // A blob counts only by being there, since its bytes are not compared.
          std::string value = type == dbs::ColumnType::Null      ? "NULL"
                              : type == dbs::ColumnType::Integer ? std::to_string(st->get_i64(i).value_or(-1))
                              : type == dbs::ColumnType::Blob    ? "<blob>"
                                                                 : st->get_text(i).value_or("?");
          // Times, the root's file system id and entries of a "value" column longer than 200
          // characters become a star, whatever they hold, NULL included. A command whose one
          // effect is on such a column would look as if it changed nothing.
          if (column.ends_with("_at") || column == "root_fs_id" || (column == "value" && value.size() > 200)) value = "*";
          // Each World has its own temporary folder, so a root such as /tmp/a1/roots/Foley is
          // written as <tmp>/roots/Foley in both. The loop ends because the replacement does not
          // contain the folder's path.
          for (auto at = value.find(tmp.path().string()); at != std::string::npos; at = value.find(tmp.path().string()))
            value.replace(at, tmp.path().string().size(), "<tmp>");
          line += column + "=" + std::regex_replace(value, identity, "<id>") + " ";
        }
        lines.insert(line);
      }
      out += file.filename().string() + "." + table + "\n";
      for (const auto& l : lines) out += "  " + l + "\n";
    }
    return out;
  }
};

// Another program's write transaction on a file of the data folder. A
// connection that waits for it (the one a change waits with outside its
// locks; a library's own while the file is its catalogue) asks it again and
// again until the test lets go or ends the wait, as the wait's limit would.
class KeptFile {
 public:
  // Build it after the World is set up and the row's arguments are made, because from here on
  // nothing else can write the file. The World must outlive it, as the destructor uses its
  // database.
  KeptFile(World& world, fs::path file, std::optional<int> library) : world_(world), file_(std::move(file)) {
    auto opened = dbs::Connection::open(file_, dbs::OpenFlags::kNoCreate);
    if (!opened) throw std::runtime_error("open " + file_.string());
    other_ = std::move(*opened);
    // IMMEDIATE takes the write lock at once, without a write. No row of the file changes, so the
    // later rollback has nothing to undo.
    if (!other_.execute_batch("BEGIN IMMEDIATE")) throw std::runtime_error("hold " + file_.string());
    if (library) {
      library_ = lib_uuid(*library);
      (void)dbs::db::with_library(*world_.db, *library_, [&](dbs::Connection& c) {
        // An SQLite connection has one busy handler, so this replaces the timeout the library's
        // connection had. The destructor has to set a timeout again.
        dbs::set_busy_handler_for_tests(c, &KeptFile::on_busy, this);
        return Result<void, dbs::DbError>{};
      });
    }
    // The hook is told of each connection about to wait and the file it waits for. Only waits for
    // this file get the handler. The comparison takes an error code, so a path that cannot be
    // looked up counts as another file and does not throw.
    dbs::set_catalogue_wait_hook_for_tests([this](dbs::Connection& waiter, const fs::path& held) {
      std::error_code same;
      if (fs::equivalent(held, file_, same)) dbs::set_busy_handler_for_tests(waiter, &KeptFile::on_busy, this);
    });
  }
  // The hook goes first, so no further connection is handed a pointer to this object. The file is
  // let go next, so that a command still waiting can finish and free the library's connection.
  // That connection's handler is replaced last, since it too points here.
  ~KeptFile() {
    dbs::set_catalogue_wait_hook_for_tests(nullptr);
    let_go();
    if (library_) {
      (void)dbs::db::with_library(*world_.db, *library_, [](dbs::Connection& c) {
        (void)c.set_busy_timeout_ms(5000);
        return Result<void, dbs::DbError>{};
      });
    }
  }
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // How often waiting connections have found the file locked, over the object's whole life. A rise
  // tells the test that a command has reached its wait.
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // The waits end where they are, the file still held.
  void end_wait(bool ended = true) {
    // Takes effect the next time a waiting connection asks. With false, later waits last again
    // until the file is let go.
    std::lock_guard lock(mutex_);
    ended_ = ended;
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    // Autocommit is off only while the transaction is open, so a second call, such as the
    // destructor's after the test's own, does nothing.
    if (!other_.is_autocommit()) (void)other_.execute_batch("ROLLBACK");
  }

 private:
  // SQLite calls this on the waiting command's thread, hence the mutex. Zero makes SQLite give up
  // with its busy error, and one makes it try the lock again. SQLite's own count of tries is
  // ignored, because asked_ has to run on across connections and waits.
  static int on_busy(void* self, int) {
    auto* kept = static_cast<KeptFile*>(self);
    std::lock_guard lock(kept->mutex_);
    ++kept->asked_;
    if (kept->ended_) return 0;
    sqlite3_sleep(1);
    return 1;
  }

  World& world_;
  fs::path file_;
  std::optional<std::string> library_;
  std::mutex mutex_;
  int asked_ = 0;
  bool ended_ = false;
  dbs::Connection other_;
};

// Whether a refusal is the busy failure naming `held`, in the words the window
// shows (SQLite's own text, alone or after the command's words).
bool names_held_file(const Answer& answer, const std::string& held) {
  if (answer.ok) return false;
  // An object's "message" is looked at in place of the object. A value that is then still not a
  // string is no busy failure in the window's words.
  const Json& v = answer.value.is_object() && answer.value.contains("message") ? answer.value["message"] : answer.value;
  if (!v.is_string()) return false;
  const std::string text = v.get<std::string>();
  const std::string busy = "database is locked (" + held + ")";
  // The busy words must be the whole text or its end after a colon and a space, as in "some words:
  // database is locked (core.db)". Text after them, or another file's name, does not count.
  return text == busy || text.ends_with(": " + busy);
}

// The same for a change of sounds, which answers library by library: every
// library it was to write is listed as failed, the held file named.
bool lists_held_library(const Answer& answer, const std::string& held) {
  // The command as a whole succeeds here and reports the refusal inside its reply. The rows that
  // use this check write to library 1 alone, so the list must be exactly [1].
  return answer.ok && answer.value["failedLibraryIds"] == Json::array({1}) &&
         answer.value["failedCause"] == Json{{"kind", "held"}, {"file", held}};
}

// FoleyCatalogue is the meta.db of library 1. The catalogue of library 2 is left out on purpose,
// because the command line's change needs it free.
enum class Holds { Core, FoleyCatalogue };

// One window command with what its test needs. Its starting state must let the command change
// something, and its name must be one the command table marks as writing the databases.
struct Row {
  const char* command;
  // The files it writes: a change of core.db and catalogues is run holding each.
  std::vector<Holds> holds;
  // A function, because ids and the index generation are known only once a World exists. It may
  // also prepare files or run commands of its own, so it has to be called before the file is held.
  std::function<Json(World&)> args;
  // Past the wait, when the command answers otherwise than with the failure.
  std::function<bool(const Answer&, const std::string& held)> busy = names_held_file;
};

// Builds the list of [library, file] pairs the commands take: {{1, 10}, {2, 21}} becomes
// [[1,10],[2,21]].
Json items(std::initializer_list<std::array<int, 2>> keys) {
  Json out = Json::array();
  for (const auto& k : keys) out.push_back({k[0], k[1]});
  return out;
}

std::vector<Row> rows() {
  using H = Holds;
  // For arguments that need nothing from the World. The lambda keeps its own copy, so it stays
  // valid after this function returns.
  auto plain = [](Json args) { return [args](World&) { return args; }; };
  return {
      // Collections
      {"add_collection_items", {H::Core}, [](World& w) { return Json{{"listId", w.picks}, {"keys", items({{2, 20}})}}; }},
      {"clear_collections", {H::Core}, plain(Json::object())},
      {"close_pin", {H::Core}, [](World& w) { return Json{{"listId", w.pin}}; }},
      {"create_collection", {H::Core}, [](World& w) { return Json{{"name", "New"}, {"parentFolderId", w.box}}; }},
      {"create_collection_folder", {H::Core}, plain({{"name", "Crate"}})},
      {"create_collection_with_items", {H::Core}, plain({{"name", "Fresh"}, {"keys", items({{1, 10}, {2, 21}})}})},
      {"create_pin_with_items", {H::Core}, plain({{"name", "Pin 2"}, {"keys", items({{1, 11}})}})},
      {"create_smart_collection", {H::Core}, plain({{"name", "Dry"}, {"queryJson", R"({"version":2,"query":"door"})"}})},
      {"delete_collection", {H::Core}, [](World& w) { return Json{{"id", w.loose}}; }},
      {"delete_collection_folder", {H::Core}, [](World& w) { return Json{{"id", w.box}}; }},
      {"delete_collection_folder_recursive", {H::Core}, [](World& w) { return Json{{"id", w.box}, {"allowLocked", false}}; }},
      {"move_collection_node", {H::Core},
       [](World& w) { return Json{{"kind", "collection"}, {"id", w.loose}, {"newParentFolderId", w.box}, {"newIndex", 0}}; }},
      {"remove_collection_items", {H::Core}, [](World& w) { return Json{{"listId", w.picks}, {"keys", items({{1, 10}})}}; }},
      {"rename_collection_node", {H::Core}, [](World& w) { return Json{{"kind", "collection"}, {"id", w.picks}, {"name", "Picked"}}; }},
      {"reorder_collection_items", {H::Core},
       [](World& w) { return Json{{"listId", w.picks}, {"moved", items({{1, 11}})}, {"before", {1, 10}}}; }},
      {"set_collection_item_order", {H::Core}, [](World& w) { return Json{{"listId", w.picks}, {"keys", items({{1, 11}, {1, 10}})}}; }},
      {"set_collection_locked", {H::Core}, [](World& w) { return Json{{"listId", w.picks}, {"locked", true}}; }},
      {"set_collection_node_color", {H::Core}, [](World& w) { return Json{{"kind", "folder"}, {"id", w.box}, {"color", "#112233"}}; }},
      {"set_collection_ops_enabled", {H::Core}, plain({{"enabled", true}})},
      {"set_op_index_enabled", {H::Core}, plain({{"enabled", true}})},
      {"sort_collection_children", {H::Core}, plain({{"folderId", nullptr}})},
      {"update_smart_query", {H::Core}, [](World& w) { return Json{{"listId", w.smart}, {"queryJson", R"({"version":2,"query":"wind"})"}}; }},
      {"import_collections", {H::Core},
       [](World& w) {
         // Box is exported and then deleted, so that the import has a folder to bring back. Both
         // steps write core.db, which works because arguments are built before the file is held.
         const fs::path file = w.tmp.path() / "Box.ovcol";
         w.made("export_collections", {{"folderIds", {w.box}}, {"collectionIds", {w.picks}}, {"destPath", file.string()}});
         w.made("delete_collection_folder_recursive", {{"id", w.box}, {"allowLocked", true}});
         return Json{{"ovcolPath", file.string()}, {"precision", "exists"}, {"inheritColors", true}, {"overwrite", false}};
       }},
      // Tags and ratings
      {"apply_ucs_autotag", {H::Core, H::FoleyCatalogue}, plain({{"libraryIds", {1}}, {"onProgress", 7}}),
       [](const Answer& a, const std::string& held) {
         // This reply has one entry per library, with the failure in its "error". Only the part of
         // the held name before the first slash is looked for: "core.db" has none and is used
         // whole, while "libs/.../meta.db" is shortened to "libs".
         return a.ok && a.value.size() == 1 && a.value[0]["error"].is_string() &&
                a.value[0]["error"].get<std::string>().find(held.substr(0, held.find('/'))) != std::string::npos;
       }},
      {"clear_all_tags", {H::Core, H::FoleyCatalogue}, plain(Json::object())},
      {"clear_file_tags", {H::FoleyCatalogue}, [](World& w) { return Json{{"items", {{1, 10, 0}}}, {"indexGeneration", w.generation()}}; },
       lists_held_library},
      {"create_tag", {H::Core}, plain({{"name", "Wet"}})},
      {"delete_tag", {H::Core, H::FoleyCatalogue}, [](World& w) { return Json{{"id", w.doors}}; }},
      {"delete_tags", {H::Core, H::FoleyCatalogue}, [](World& w) { return Json{{"ids", {w.wood, w.rain}}}; }},
      {"move_tag", {H::Core}, [](World& w) { return Json{{"id", w.rain}, {"newParentId", w.doors}, {"newIndex", 0}}; }},
      {"rename_tag", {H::Core}, [](World& w) { return Json{{"id", w.rain}, {"name", "Drizzle"}}; }},
      {"set_file_ratings", {H::FoleyCatalogue},
       [](World& w) { return Json{{"items", {{1, 10, 0}}}, {"rating", 4}, {"indexGeneration", w.generation()}}; },
       lists_held_library},
      {"set_file_tag", {H::FoleyCatalogue},
       [](World& w) {
         // Sound 11 carries no tag at the start, so this adds a new link to the catalogue.
         return Json{{"items", {{1, 11, 0}}}, {"tagId", w.rain}, {"attach", true}, {"indexGeneration", w.generation()}};
       },
       lists_held_library},
      {"set_tag_color", {H::Core}, [](World& w) { return Json{{"id", w.rain}, {"color", "#112233"}}; }},
      {"sort_tag_children", {H::Core}, plain({{"parentId", nullptr}})},
      // Libraries
      {"apply_library_sets", {H::Core},
       [](World& w) {
         // The set made as "One" with library 1 is renamed and widened to both libraries, so its
         // name and its members change in one call.
         return Json{{"input",
                      {{"deleted", Json::array()},
                       {"knownLibraryIds", {1, 2}},
                       {"sets", {{{"uuid", w.set}, {"name", "Both"}, {"libraryIds", {1, 2}}}}}}}};
       }},
      {"clear_database", {H::Core}, plain(Json::object())},
      {"create_library_set", {H::Core}, plain({{"name", "Two"}, {"libraryIds", {2}}})},
      {"create_organizing_folder", {H::Core}, plain({{"name", "Rack"}})},
      {"delete_library", {H::Core}, plain({{"libraryId", 1}})},
      {"delete_library_set", {H::Core}, [](World& w) { return Json{{"uuid", w.set}}; }},
      {"delete_organizing_folder", {H::Core}, [](World& w) { return Json{{"id", w.shelf}}; }},
      {"move_tree_node", {H::Core},
       [](World& w) { return Json{{"kind", "library"}, {"id", 1}, {"newParentFolderId", w.shelf}, {"newIndex", 0}}; }},
      {"rebind_library_root", {H::Core, H::FoleyCatalogue},
       [](World& w) {
         // Only the parent is created, as the recursive copy makes the Foley folder itself. The
         // new root then has the same files as the old one, and it lies under the temporary
         // folder, so its path is masked alike in both worlds.
         const fs::path moved = w.tmp.path() / "moved" / "Foley";
         fs::create_directories(moved.parent_path());
         fs::copy(w.root("Foley"), moved, fs::copy_options::recursive);
         return Json{{"libraryId", 1}, {"newRoot", moved.string()}};
       }},
      {"register_library", {H::Core},
       [](World& w) {
         // The folder for the new library has to be on disk in each World, and it stays empty.
         fs::create_directories(w.root("Field"));
         return Json{{"name", "Field"}, {"rootPath", w.root("Field").string()}};
       }},
      {"rename_library", {H::Core}, plain({{"libraryId", 1}, {"newName", "Foley 2"}})},
      {"rename_organizing_folder", {H::Core}, [](World& w) { return Json{{"id", w.shelf}, {"name", "Crate"}}; }},
      {"set_active_library_set", {H::Core}, [](World& w) { return Json{{"uuid", w.set}}; }},
      {"set_library_color", {H::Core}, plain({{"libraryId", 1}, {"color", "#112233"}})},
      {"set_library_watch", {H::Core}, plain({{"libraryId", 1}, {"enabled", true}})},
      {"set_organizing_folder_color", {H::Core}, [](World& w) { return Json{{"id", w.shelf}, {"color", "#112233"}}; }},
      {"set_startup_root_check", {H::Core}, plain({{"enabled", false}})},
      {"set_subfolder_color", {H::FoleyCatalogue}, plain({{"libraryId", 1}, {"path", "Doors"}, {"color", "#112233"}})},
      {"set_watch_reconcile_minutes", {H::Core}, plain({{"minutes", 15}})},
      {"sort_organizing_folder_children", {H::Core}, plain({{"folderId", nullptr}})},
      // The checked list and the history
      {"check_add_many", {H::Core}, plain({{"keys", items({{1, 11}})}})},
      {"check_clear", {H::Core}, plain(Json::object())},
      {"check_remove_many", {H::Core}, plain({{"keys", items({{1, 10}})}})},
      {"history_clear", {H::Core}, plain(Json::object())},
      {"history_record", {H::Core}, plain({{"libraryId", 1}, {"fileId", 11}})},
      // Settings kept in core.db
      {"save_collection_io_prefs", {H::Core}, plain({{"payload", R"({"precision":"size"})"}})},
      {"save_library_io_prefs", {H::Core}, plain({{"payload", R"({"precision":"size"})"}})},
      {"save_library_locations_prefs", {H::Core}, plain({{"payload", R"({"open":true})"}})},
      {"save_library_set_prefs", {H::Core}, plain({{"payload", R"({"open":true})"}})},
      {"save_smart_templates", {H::Core}, plain({{"payload", R"([])"}})},
      {"save_ucs_autotag_prefs", {H::Core}, plain({{"payload", R"({"open":true})"}})},
      {"set_clip_export_dir", {H::Core}, [](World& w) { return Json{{"path", (w.tmp.path() / "Clips").string()}}; }},
      {"daw_save_prefs", {H::Core}, plain({{"prefs", {{"sendTarget", "none"}, {"sendOptions", {{"gapS", 1}}}}}})},
      {"set_ai_integration_enabled", {H::Core}, plain({{"enabled", true}})},
  };
}

// The path is relative to the data folder, with forward slashes. The test uses this one string
// both to open the file and to look for its name in the refusal, so the two must be spelled alike.
std::string file_of(Holds holds) {
  return holds == Holds::Core ? "core.db" : "libs/" + lib_uuid(1) + "/meta.db";
}

// Every command the table marks as writing the databases has its row.
TEST(HeldFileWindowChanges, EveryChangingCommandOfTheTableHasARow) {
  std::set<std::string> named;
  for (const Row& row : rows()) named.insert(row.command);
  for (const auto& spec : commands::command_table()) {
    // This finds a command without a row. The opposite case, a row whose command is unknown or
    // marked otherwise, fails at the start of its own held file test.
    if (spec.writes == commands::Writes::Databases) {
      EXPECT_TRUE(named.count(std::string(spec.name))) << "no row for " << spec.name;
    }
  }
}

// A row paired with one file to hold. A command that writes core.db and a catalogue, such as
// clear_all_tags, makes two of these and so runs as two tests.
struct HeldRow {
  Row row;
  Holds holds;
};
// GoogleTest finds this by its name and the argument's type, and prints the command where it would
// otherwise print the struct's bytes.
void PrintTo(const HeldRow& held, std::ostream* out) { *out << held.row.command; }

std::vector<HeldRow> held_rows() {
  std::vector<HeldRow> out;
  for (const Row& row : rows())
    for (Holds holds : row.holds) out.push_back({row, holds});
  return out;
}

class HeldFileWindowChange : public ::testing::TestWithParam<HeldRow> {};

// A free World first records what the command should leave. In a second World the command meets
// the held file twice: once until its wait is ended, when it must be refused, and once until the
// file is let go, when it must finish with the free World's rows.
TEST_P(HeldFileWindowChange, WaitsHoldingNothingAndEndsWholeOrBusy) {
  const Row& row = GetParam().row;
  const Holds holds = GetParam().holds;
  {
    const auto* spec = commands::find_command(row.command);
    ASSERT_TRUE(spec && spec->writes == commands::Writes::Databases) << "the table marks it otherwise";

    // The command on a free file, after the command line's change.
    std::string start_rows, changed_by_command_line, free_rows;
    {
      World free;
      start_rows = free.rows();
      // The held World gets this change during the first wait, so the free one needs it too, or
      // the final dumps could not be equal.
      auto changed = free.command_line_change();
      ASSERT_TRUE(changed) << "the command line's change: " << changed.error();
      const Json args = row.args(free);
      // Taken after the arguments are built, because building them may change rows, as the
      // import's does. The difference from free_rows is then the command's work alone.
      changed_by_command_line = free.rows();
      Answer done = free.window(row.command, args);
      ASSERT_TRUE(done.ok) << done.value.dump();
      free_rows = free.rows();
      ASSERT_NE(free_rows, changed_by_command_line) << "the command changes nothing here";
    }

    World held;
    ASSERT_EQ(held.rows(), start_rows) << "the two worlds begin alike";
    const Json args = row.args(held);
    const std::string file = file_of(holds);
    // The library is named only when its catalogue is held, since its own connection may then be
    // the one that waits. For core.db the hook alone supplies the handler.
    KeptFile kept(held, held.data() / file, holds == Holds::FoleyCatalogue ? std::optional<int>(1) : std::nullopt);

    // Kept past the wait: meanwhile the command line reads and changes.
    auto pending = std::async(std::launch::async, [&] { return held.window(row.command, args); });
    // The command line starts only after the window's command is known to be waiting. Otherwise it
    // might finish before there was anything to be held up by.
    ASSERT_TRUE(orvane::testing::eventually([&] { return kept.asked() > 0; })) << "the command did not wait";
    auto read = std::async(std::launch::async, [&] { return held.command_line_read(); });
    auto change = std::async(std::launch::async, [&] { return held.command_line_change(); });
    const bool answered = orvane::testing::eventually([&] {
      return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
             change.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // The test must not return here. Leaving would destroy the std::async futures, which wait for
    // their threads, before kept is destroyed and lets the file go, and the window's command would
    // still be waiting for it.
    EXPECT_TRUE(answered) << "the command line waited for the window's command";
    EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the window's command answered first, so the command line may have waited for it";
    // The wait has to end before get(), or the refusal would never come while the file stays held.
    kept.end_wait();
    const Answer refused = pending.get();
    for (auto* asked : {&read, &change}) {
      auto said = asked->get();
      EXPECT_TRUE(said) << said.error();
    }
    EXPECT_TRUE(row.busy(refused, file)) << refused.ok << " " << refused.value.dump();
    // The command line's ratings are in and nothing of the refused command is. The file is still
    // held while this is read.
    EXPECT_EQ(held.rows(), changed_by_command_line) << "something was changed past the wait";
    // Without this the second attempt would be turned away the first time it asked.
    kept.end_wait(false);

    // Let go during the wait: it ends as on a free file, done once.
    const int asked = kept.asked();
    auto again = std::async(std::launch::async, [&] { return held.window(row.command, args); });
    // The counter is not reset and already includes the refused attempt, so only a rise above the
    // noted value shows the second attempt waiting.
    ASSERT_TRUE(orvane::testing::eventually([&] { return kept.asked() > asked; })) << "the command did not wait again";
    EXPECT_NE(again.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    kept.let_go();
    const Answer done = again.get();
    EXPECT_TRUE(done.ok) << done.value.dump();
    // Equal dumps also show that the refused attempt left nothing behind that was added to the
    // second.
    EXPECT_EQ(held.rows(), free_rows) << "not what the command does on a free file, or done twice";
  }
}

// The rows are listed when the tests are registered, before a World exists, so they hold only
// functions to be called later.
INSTANTIATE_TEST_SUITE_P(EveryChangingCommand, HeldFileWindowChange, ::testing::ValuesIn(held_rows()),
                         [](const ::testing::TestParamInfo<HeldRow>& info) {
                           // GoogleTest needs a different name for each case, made of letters,
                           // digits and underscores. The suffix keeps the two cases of one command
                           // apart, as in clear_all_tags_HoldingCore and
                           // clear_all_tags_HoldingCatalogue.
                           return std::string(info.param.row.command) +
                                  (info.param.holds == Holds::Core ? "_HoldingCore" : "_HoldingCatalogue");
                         });

}  // namespace
}  // namespace orvane::held_files::testing
