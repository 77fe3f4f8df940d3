/*
 * Gives each test its own database and turns rows into short strings that matchers can compare.
 * The add_ helpers insert rows with plain SQL, bypassing the code under test, and attachments and
 * tag_rows read the state back afterwards. Files and tags get caller-chosen ids, so expected
 * values can be written out in the tests.
 */
#pragma once
// A temporary catalogue with libraries, files and tags, and readers that show
// the rows a test compares.
#include <string>
#include <vector>

#include "fixture.h"

namespace orvane::domain::tags::testing {

using namespace infra::database::testing;
using infra::database::Connection;

class TagsTest : public DbTest {
 protected:
  // db() may be used only after this has run.
  void SetUp() override { db_.emplace(open_test_db(data_dir())); }
  infra::database::Db& db() { return *db_; }

  // A library with files 1..n.
  void add_library_with_files(int id, int files) {
    // The library must exist before lib_exec can address it by its uuid.
    add_library(db(), id, lib_uuid(id), "Lib" + std::to_string(id));
    for (int f = 1; f <= files; ++f) {
      lib_exec(db(), lib_uuid(id),
               "INSERT INTO files (id, relative_path, file_name, extension, size_bytes, modified_at, "
               "scanned_at) VALUES (" + std::to_string(f) + ", 'f" + std::to_string(f) + ".wav', 'f" +
                   std::to_string(f) + ".wav', 'wav', 1, 0, 0)");
    }
  }
  // `parent` is spliced in as SQL, so it is an id as text or NULL for the top level. `name` and
  // `uuid` are quoted but not escaped and must not contain an apostrophe. Without a uuid, tag 10
  // gets "t10".
  void add_tag(int id, const std::string& name, const std::string& parent = "NULL",
               int sort_order = 0, const std::string& uuid = "") {
    core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES (" +
                        std::to_string(id) + ", '" + name + "', " + parent + ", " +
                        std::to_string(sort_order) + ", 0, " +
                        (uuid.empty() ? "'t" + std::to_string(id) + "'" : "'" + uuid + "'") + ")");
  }
  // "file:tag" pairs of a library, ascending.
  std::vector<std::string> attachments(int library) {
    std::vector<std::string> out;
    auto read = infra::database::db::with_library(
        db(), lib_uuid(library), [&](Connection& c) -> Result<void, infra::database::DbError> {
          auto stmt = c.prepare("SELECT file_id, tag_id FROM lib.file_tags ORDER BY 1, 2");
          while (*stmt->step()) {
            out.push_back(std::to_string(*stmt->get_i64(0)) + ":" + std::to_string(*stmt->get_i64(1)));
          }
          return {};
        });
    // gtest's ASSERT macros work only in functions returning void, so a failed read is thrown and
    // fails the test that way.
    if (!read) throw std::runtime_error(read.error().display());
    return out;
  }
  // "name@parent#sort" of every tag, by id.
  std::vector<std::string> tag_rows() {
    std::vector<std::string> out;
    infra::database::db::with_core(db(), [&](Connection& c) {
      // A top-level tag shows parent 0, as in "Root@0#0", so tests should not use 0 as a tag id.
      auto stmt = c.prepare(
          "SELECT name, COALESCE(parent_id, 0), sort_order FROM tags ORDER BY id");
      while (*stmt->step()) {
        out.push_back(*stmt->get_text(0) + "@" + std::to_string(*stmt->get_i64(1)) + "#" +
                      std::to_string(*stmt->get_i64(2)));
      }
    });
    return out;
  }

 private:
  // Optional because the database is opened in SetUp, not when the fixture is constructed.
  std::optional<infra::database::Db> db_;
};

}  // namespace orvane::domain::tags::testing
