/*
 * Lets a test send a command by name and block until its reply arrives, then compare the database,
 * the in-memory index and the recorded events. The constructor puts the shared states into the
 * registry, where the commands look them up; the index joins only when index_catalogue() is
 * called, so a test fills its tables first. Helpers that write with SQL go past the commands and
 * leave the index as it was, which means index_catalogue() has to be called again if the index
 * should show such changes.
 */
#pragma once
// Front-end commands through the program's dispatcher on a real catalogue
// with a live index built from it, the change states set-up manages, and a
// host recording every event.
#include <gtest/gtest.h>

#include <future>

#include "commands_tags/register.h"
#include "database/write_gate.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/op_index.h"
#include "domain_change_events_testing/recording_host.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"
#include "scan/library_mutation.h"
#include "search_index/state.h"

namespace orvane::commands::tags::testing {

using json::Json;

// On success value is the command's result; on failure it is the error the command answered with.
struct Outcome {
  bool ok;
  Json value;
};

class CommandHarness : public domain::search::testing::CatalogueTest {
 protected:
  CommandHarness() {
    // The fixture keeps ownership of the database, so the registry gets a pointer whose deleter
    // does nothing; a normal deleter would free it twice.
    registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
    registry->manage(std::make_shared<infra::database::WriteGate>());
    registry->manage(pending);
    manage_change_states(app);
  }
  // Runs before any member is destroyed, so commands still at work find the registry, host and
  // index alive.
  ~CommandHarness() override { dispatcher.drain(); }

  // Builds the live index from the catalogue as it is now.
  void index_catalogue() {
    index = std::shared_ptr<search_index::SearchIndexState>(domain::search::testing::DbIndexFeeder(*db).build());
    registry->manage(index);
  }

  Outcome call(std::string name, const Json& args) {
    // Shared with the reply closure, so a reply that comes after the time limit still has a
    // promise to fulfil when this function has already returned.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    // A command that never replies becomes a test failure after 60 seconds instead of a hang.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return {false, nullptr};
    }
    return answer.get();
  }

  // parent is SQL text, either "NULL" for a root or an id such as "1". The uuid is derived from
  // the id, so tag 3 gets 'u3'.
  void add_tag(int id, const std::string& name, const std::string& parent = "NULL", int order = 0) {
    core("INSERT INTO tags (id, name, parent_id, created_at, sort_order, uuid) VALUES (" + std::to_string(id) +
         ", '" + name + "', " + parent + ", 0, " + std::to_string(order) + ", 'u" + std::to_string(id) + "')");
  }
  void link(int library, std::int64_t file, int tag) {
    lib(library, "INSERT INTO file_tags (file_id, tag_id) VALUES (" + std::to_string(file) + ", " +
                     std::to_string(tag) + ")");
  }
  // Reads the database, not the index, in ascending tag order, so results compare directly with a
  // literal list.
  std::vector<std::int64_t> tags_of(int library, std::int64_t file) {
    std::vector<std::int64_t> out;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library), [&](infra::database::Connection& c)
                                          -> Result<void, infra::database::DbError> {
      auto st = c.prepare("SELECT tag_id FROM lib.file_tags WHERE file_id = " + std::to_string(file) + " ORDER BY tag_id");
      while (st && st->step().value_or(false)) out.push_back(st->get_i64(0).value_or(-1));
      return {};
    });
    return out;
  }
  std::int64_t core_int(const std::string& sql) {
    // Stays -1 when the query fails or yields no row, so a test expecting a count of 0 cannot pass
    // by accident.
    std::int64_t n = -1;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare(sql);
      if (st && st->step().value_or(false)) n = st->get_i64(0).value_or(-1);
    });
    return n;
  }
  std::string core_text(const std::string& sql) {
    std::string text = "(none)";
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare(sql);
      if (st && st->step().value_or(false)) text = st->get_text(0).value_or("(not text)");
    });
    return text;
  }
  // Tags of the index row holding (library, file).
  std::vector<std::uint32_t> index_tags_of(int library, std::int64_t file) {
    auto access = index->read();
    auto store = access->parts().column_store.lock();
    auto tags = access->parts().tag_index.lock();
    // The index is keyed by row number, so the (library, file) key is first turned into its row. A
    // key the index does not hold gives an empty list, just like a file without tags.
    auto rows = search_index::rows_for_keys(**store, {{library, file}});
    if (rows.rows.isEmpty()) return {};
    auto out = (*tags)->tags_of_file(rows.rows.minimum());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<domain::change_events::testing::RecordingHost> host =
      std::make_shared<domain::change_events::testing::RecordingHost>();
  shell::AppHandle app{registry, host};
  std::shared_ptr<infra::scan::PendingDeletions> pending = std::make_shared<infra::scan::PendingDeletions>();
  std::shared_ptr<search_index::SearchIndexState> index;
  // Declared last and therefore destroyed first, ahead of the states its commands use.
  Dispatcher dispatcher{2};
};

class TagCommandsTest : public CommandHarness {
 protected:
  TagCommandsTest() { register_tag_commands(dispatcher); }
};

}  // namespace orvane::commands::tags::testing
