/*
 * Gives each test a fresh database and a similarity state whose root lies in the test's temporary
 * folder. Tests first add a library, which also creates its catalogue, then file rows and
 * embeddings under the uuid that returns. Embeddings go to the analysis database and not to the
 * index, so they show up in the index helpers only after a test loads or stages them. Those
 * helpers take the index lock themselves.
 */
#pragma once
// A data folder with libraries, catalogue rows and stored embeddings, and a
// similarity state rooted beside it, for the index loader and seed tests.
#include <gtest/gtest.h>

#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "database/full_scan.h"
#include "domain_similarity/segment_file.h"
#include "domain_similarity/similarity_state.h"
#include "fixture.h"

namespace orvane::domain::similarity {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using dbs::testing::add_library;
using dbs::testing::lib_exec;
using dbs::testing::lib_uuid;
using Vec = std::array<float, kEmbeddingDim>;

// A unit vector along dimension d, so a test can tell which embedding came back by looking at one
// component.
inline Vec axis(std::size_t d) {
  Vec v{};
  v[d] = 1.0f;
  return v;
}

class SimilarityDbTest : public dbs::testing::DbTest {
 protected:
  void SetUp() override {
    db.emplace(dbs::testing::open_test_db(data_dir()));
    state.emplace(tmp.path() / "similarity");
  }

  std::string add_lib(int id) {
    const auto uuid = lib_uuid(id);
    add_library(*db, id, uuid, "lib" + std::to_string(id));
    lib_exec(*db, uuid, "SELECT 1");  // creates the catalogue
    return uuid;
  }
  // Size and modification time are both 1 in every row; tests that record a failed analysis
  // against {1, 1} depend on this to match the file.
  void add_file(const std::string& uuid, std::int64_t id) {
    lib_exec(*db, uuid,
             "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
             "scanned_at) VALUES (" + std::to_string(id) + ", 'f" + std::to_string(id) + ".wav', 'f.wav', 'wav', 1, 1, 0)");
  }
  // Stores the floats as raw bytes under the current extractor name and version, replacing an
  // earlier row with the same key. The vector may have any length, so a test can store one of the
  // wrong size.
  void store_embedding(const std::string& uuid, std::int64_t file_id, const std::vector<float>& v) {
    dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
      auto stmt = c.prepare("INSERT OR REPLACE INTO audio_features VALUES (?1, ?2, ?3, ?4, ?5, 0)");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind(1, std::string_view(uuid)));
      ASSERT_TRUE(stmt->bind(2, file_id));
      ASSERT_TRUE(stmt->bind(3, dbs::kClapExtractorName));
      ASSERT_TRUE(stmt->bind(4, dbs::kClapExtractorVersion));
      ASSERT_TRUE(stmt->bind(5, std::as_bytes(std::span(v))));
      ASSERT_TRUE(stmt->execute());
    });
  }
  void store_embedding(const std::string& uuid, std::int64_t file_id, const Vec& v) {
    store_embedding(uuid, file_id, std::vector<float>(v.begin(), v.end()));
  }
  void analysis_exec(const std::string& sql) {
    dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) { dbs::testing::exec(c, sql); });
  }
  fs::path seg(const std::string& uuid) { return segment_path(state->root(), uuid); }
  // Returns a copy, which stays valid once the lock is released. Don't call this or rows() while
  // the same thread holds the index lock, since a shared_mutex cannot be locked again by its
  // owner.
  std::optional<Vec> embedding(std::int32_t lib, std::int64_t file) {
    std::shared_lock lock(state->index_lock());
    return state->index().indexed_embedding(lib, file);
  }
  std::size_t rows() {
    std::shared_lock lock(state->index_lock());
    return state->index().rows();
  }

  // Members are destroyed in reverse order, so the state goes before the database.
  std::optional<dbs::Db> db;
  std::optional<SimilarityState> state;
};


}  // namespace orvane::domain::similarity
