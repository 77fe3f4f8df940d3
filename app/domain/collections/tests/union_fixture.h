/*
 * Sets up folders, collections and smart collections in a test database, next to a fake index that
 * holds the sounds their counts are taken from. Tests add rows through the helpers and then pass
 * deps() to the code under test. Rows go straight in as SQL, so tests can also store states such
 * as an unreadable rule.
 */
#pragma once
// A catalogue of collections over a fake search index of five sounds.
#include <string>
#include <vector>

#include "domain_collections/collection_union.h"
#include "domain_search_testing/fake_ports.h"
#include "tags_fixture.h"

namespace orvane::domain::collections::testing {

using infra::database::testing::core_exec;
using search::testing::FakeIndex;
using search::testing::FakeSound;

// Rows 0..4 are files 1..5 of library 1 named a..e; a rule's "query" text
// matches file names by substring in the fake index.
class CollectionUnion : public tags::testing::TagsTest {
 protected:
  static std::vector<FakeSound> sounds() {
    std::vector<FakeSound> out;
    for (int f = 1; f <= 5; ++f) {
      FakeSound s;
      s.file_id = f;
      // File 1 becomes "a" and file 5 becomes "e", so a query for "e" matches exactly one file.
      s.file_name = std::string(1, static_cast<char>('a' + f - 1));
      out.push_back(s);
    }
    return out;
  }
  FakeIndex index{sounds()};
  search::testing::FakeCatalogue catalogue;
  // The index is shared with the fixture and not copied: tests read and reset index.leases between
  // calls that use the same deps. The last entry is a function that gives 0 each time, which keeps
  // results repeatable.
  UnionDeps deps() { return UnionDeps{db(), index, catalogue, [] { return std::int64_t{0}; }}; }

  // The parent is pasted in as SQL, so it is either an id such as "1" or the word NULL for the top
  // level.
  void folder(int id, const std::string& uuid, const std::string& parent, int sort, const std::string& name) {
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (" +
                        std::to_string(id) + ", '" + uuid + "', '" + name + "', " + parent + ", " +
                        std::to_string(sort) + ", 0)");
  }
  // The files belong to library 1 and keep the order given, with positions from 0. An id outside 1
  // to 5 is allowed and stands for a file that is not indexed.
  void collection(int id, int folder_id, int sort, const std::string& name, std::vector<std::int64_t> files) {
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) "
                    "VALUES (" + std::to_string(id) + ", 'l" + std::to_string(id) + "', 'collection', '" + name +
                        "', " + std::to_string(folder_id) + ", " + std::to_string(sort) + ", 0, 0)");
    int position = 0;
    for (std::int64_t f : files) {
      core_exec(db(), "INSERT INTO list_items VALUES (" + std::to_string(id) + ", 1, " + std::to_string(f) +
                          ", " + std::to_string(position++) + ", 0)");
    }
  }
  // The rule is stored as given, without a check, so a test can pass "{" to get a rule that cannot
  // be read.
  void smart(int id, int folder_id, int sort, const std::string& name, const std::string& rule) {
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, parent_folder_id, sort_order, created_at, "
                    "updated_at) VALUES (" + std::to_string(id) + ", 's" + std::to_string(id) + "', 'smart', '" +
                        name + "', '" + rule + "', " + std::to_string(folder_id) + ", " + std::to_string(sort) +
                        ", 0, 0)");
  }
};


}  // namespace orvane::domain::collections::testing
