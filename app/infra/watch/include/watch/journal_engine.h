#pragma once
// The change-journal engine: follows a volume-wide journal of changes, maps its
// records to libraries through each library's folder-inode table, reports dirty
// folders, whole-library changes and gaps, and keeps each library's reading
// position in its catalogue. Linux has no such journal; the engine runs against
// a JournalSource of our own, and engine selection never picks it here.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "watch/watch_engine.h"

namespace orvane::infra::watch {

struct JournalInfo {
  std::uint64_t journal_id = 0;
  std::int64_t first_usn = 0;
  std::int64_t next_usn = 0;
};

// One open volume. `read` returns the raw output: the next position (8 bytes,
// little endian) then version-2 records (RecordLength at 0, FRN at 8, parent
// FRN at 16, attributes at 52). Never waits.
class JournalVolume {
 public:
  virtual ~JournalVolume() = default;
  virtual Result<JournalInfo, std::string> query() = 0;
  virtual Result<std::vector<std::uint8_t>, std::string> read(std::int64_t start_usn,
                                                              std::uint64_t journal_id) = 0;
};

class JournalSource {
 public:
  virtual ~JournalSource() = default;
  // The volume key (a drive letter) of a root, or nullopt.
  virtual std::optional<std::string> volume_of(const std::filesystem::path& root) = 0;
  virtual Result<std::unique_ptr<JournalVolume>, std::string> open(const std::string& volume) = 0;
};

// A source with no journal at all: every attach fails. This platform's source.
class NoJournalSource final : public JournalSource {
 public:
  std::optional<std::string> volume_of(const std::filesystem::path&) override {
    return std::nullopt;
  }
  Result<std::unique_ptr<JournalVolume>, std::string> open(const std::string&) override {
    return unexpected(std::string("no change journal on this platform"));
  }
};

// Journal positions and folder tables in the library database.
class JournalStore {
 public:
  virtual ~JournalStore() = default;
  virtual Result<std::optional<std::uint64_t>, std::string> load_dir_frn_missing(
      const std::string& uuid) = 0;
  virtual Result<std::map<std::uint64_t, std::string>, std::string> load_dir_frns(
      const std::string& uuid) = 0;
  virtual Result<std::optional<std::pair<std::uint64_t, std::int64_t>>, std::string>
  load_usn_position(const std::string& uuid) = 0;
  virtual Result<void, std::string> save_usn_position(const std::string& uuid,
                                                      std::uint64_t journal_id,
                                                      std::int64_t usn) = 0;
};

// The store beside NoJournalSource: the journal engine never serves a library
// here, so there are no positions to keep.
class NoJournalStore final : public JournalStore {
 public:
  Result<std::optional<std::uint64_t>, std::string> load_dir_frn_missing(const std::string&) override {
    return std::optional<std::uint64_t>();
  }
  Result<std::map<std::uint64_t, std::string>, std::string> load_dir_frns(const std::string&) override {
    return std::map<std::uint64_t, std::string>();
  }
  Result<std::optional<std::pair<std::uint64_t, std::int64_t>>, std::string> load_usn_position(
      const std::string&) override {
    return std::optional<std::pair<std::uint64_t, std::int64_t>>();
  }
  Result<void, std::string> save_usn_position(const std::string&, std::uint64_t, std::int64_t) override {
    return {};
  }
};

struct JournalRecord {
  std::uint64_t frn = 0;
  std::uint64_t parent_frn = 0;
  bool is_directory = false;
};

struct ParsedJournalRead {
  std::optional<std::int64_t> next_usn;
  std::vector<JournalRecord> records;
};

// Parses one read's output; a corrupt record gives the
// "破損 USN レコード (...)" text.
Result<ParsedJournalRead, std::string> parse_journal_read(const std::vector<std::uint8_t>& bytes);

class JournalEngine final : public WatchEngine {
 public:
  JournalEngine(JournalSource& source, JournalStore& store, std::uint64_t poll_interval_ms)
      : source_(source), store_(store), poll_interval_ms_(poll_interval_ms) {}

  WatchEngineKind kind() const override { return WatchEngineKind::Usn; }
  Result<AttachOk, std::string> attach(std::uint32_t library_id, const std::string& uuid,
                                       const std::filesystem::path& root) override;
  void detach(std::uint32_t library_id) override;
  bool contains(std::uint32_t library_id) const override;
  std::vector<JournalEvent> poll(std::uint64_t now_ms) override;
  std::optional<std::uint64_t> next_poll_due() const override;
  std::optional<std::uint64_t> batch_mark(std::uint32_t) override { return std::nullopt; }
  bool acknowledge(std::uint32_t library_id, bool reload_frns,
                   std::optional<std::uint64_t> mark) override;
  bool reload_dir_frns(std::uint32_t library_id) override;
  void persist_positions() override;

  // Tests watch volumes being opened and dropped with it.
  std::size_t volume_count_for_tests() const { return volumes_.size(); }

 private:
  struct Cursor {
    std::optional<std::int64_t> acknowledged;
    std::optional<std::int64_t> persisted;
    std::string uuid;
    std::unordered_map<std::uint64_t, std::string> frns;
    std::int64_t read_position = 0;
    bool unacknowledged = false;
  };
  struct Volume {
    std::optional<std::string> pending_gap;
    std::map<std::uint32_t, Cursor> libraries;
    std::unique_ptr<JournalVolume> handle;
    std::uint64_t journal_id = 0;
    std::int64_t read_cursor = 0;
    std::string key;
  };
  Cursor* find_cursor(std::uint32_t library_id, Volume** volume = nullptr);
  void drop_empty_volumes();
  bool poll_volume(Volume& volume, std::vector<JournalEvent>& events);

  JournalSource& source_;
  JournalStore& store_;
  std::uint64_t poll_interval_ms_;
  std::uint64_t last_poll_ms_ = 0;
  std::vector<Volume> volumes_;
};

}  // namespace orvane::infra::watch
