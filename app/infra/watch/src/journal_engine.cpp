/*
 * Follows change journals per volume and turns their records into events for each library: dirty
 * folders, whole library dirty, gap or volume lost. attach() checks the saved position against the
 * journal and either resumes there or returns the reason why a full comparison is needed. poll()
 * reads a volume once for all its libraries and resolves records through each library's table of
 * folder numbers. Changes found count as processed only after acknowledge(), which also saves the
 * position; persist_positions() saves what quiet polls moved on. The code takes no lock, so calls
 * must not overlap.
 */
#include "watch/journal_engine.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/logging.h"
#include "watch/watch_state.h"

namespace orvane::infra::watch {
namespace {

constexpr std::string_view kLog = "orvane::watch";
// Bounds one poll of a volume, so that a long backlog cannot hold the caller's thread; the rest is
// read from read_cursor at the next poll.
constexpr int kMaxReadsPerPoll = 64;
constexpr std::size_t kMinRecordBytes = 64;
constexpr std::uint32_t kDirectoryAttribute = 0x10;

// Goes from the highest byte down, so bytes 01 02 followed by zeros give 0x0201 = 513 whatever the
// host's byte order, and p needs no alignment. The caller must have checked that eight bytes are
// there.
std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// What one library collected during one poll.
struct Accumulator {
  std::set<std::string> dirs;
  // The reason for a full comparison. Once it is set, dirs is empty and stays empty.
  std::optional<std::string> whole;
};

// Only the folder numbers in frns tie a record to a library. With {10: "a", 11: "a/b"}, a file
// record whose parent is 11 marks "a/b"; a directory record with parent 10 marks the whole
// library, because the table itself may now be out of date; a record with parent 98 belongs
// elsewhere on the volume and is ignored.
void apply_record(const JournalRecord& r, const std::unordered_map<std::uint64_t, std::string>& frns,
                  Accumulator& acc) {
  if (acc.whole) return;
  if (r.is_directory) {
    // Without a table nobody can tell whose folder changed, so a directory change anywhere on the
    // volume counts. File records are dropped below; attach() reports a gap for a library whose
    // table is empty.
    if (frns.empty()) {
      acc.whole = "ディレクトリ変更 (FRN 表未収集の gap 窓 = 保守的に全体 dirty)";
    } else if (frns.count(r.frn) || frns.count(r.parent_frn)) {
      acc.whole = "ディレクトリ構造の変更";
    }
    if (acc.whole) acc.dirs.clear();
    return;
  }
  if (frns.empty()) return;
  auto parent = frns.find(r.parent_frn);
  if (parent != frns.end()) acc.dirs.insert(parent->second);
}

}  // namespace

// The buffer is an 8-byte next position followed by records of variable length. Fewer than 8 bytes
// leave next_usn unset, and fewer than 72 give a position without records. Two 64-byte records
// fill 136 bytes: offsets 8 and 72 are parsed, and 136 ends the loop.
Result<ParsedJournalRead, std::string> parse_journal_read(const std::vector<std::uint8_t>& bytes) {
  ParsedJournalRead out;
  if (bytes.size() < 8) return out;
  out.next_usn = static_cast<std::int64_t>(le64(bytes.data()));
  if (bytes.size() < 8 + kMinRecordBytes) return out;
  std::size_t offset = 8;
  while (offset + kMinRecordBytes <= bytes.size()) {
    const std::uint32_t length = le32(bytes.data() + offset);
    if (length == 0) break;
    // A shorter length would put fields outside the record, and a longer one would run past the
    // buffer. This is an error rather than an early end, so that poll_volume() reports a gap
    // instead of silently skipping the changes in the rest.
    if (length < kMinRecordBytes || offset + length > bytes.size()) {
      return unexpected(fmt::format("破損 USN レコード (RecordLength={}, offset={}, bytes={})",
                                    length, offset, bytes.size()));
    }
    JournalRecord r;
    r.frn = le64(bytes.data() + offset + 8);
    r.parent_frn = le64(bytes.data() + offset + 16);
    r.is_directory = (le32(bytes.data() + offset + 52) & kDirectoryAttribute) != 0;
    out.records.push_back(r);
    offset += length;
  }
  return out;
}

// The pointers lead into volumes_ and hold only until a volume or library is added or removed.
JournalEngine::Cursor* JournalEngine::find_cursor(std::uint32_t library_id, Volume** volume) {
  for (auto& v : volumes_) {
    auto it = v.libraries.find(library_id);
    if (it != v.libraries.end()) {
      if (volume) *volume = &v;
      return &it->second;
    }
  }
  return nullptr;
}

void JournalEngine::drop_empty_volumes() {
  std::erase_if(volumes_, [](const Volume& v) { return v.libraries.empty(); });
}

bool JournalEngine::contains(std::uint32_t library_id) const {
  return std::any_of(volumes_.begin(), volumes_.end(),
                     [&](const Volume& v) { return v.libraries.count(library_id) > 0; });
}

void JournalEngine::detach(std::uint32_t library_id) {
  for (auto& v : volumes_) v.libraries.erase(library_id);
  drop_empty_volumes();
}

std::optional<std::uint64_t> JournalEngine::next_poll_due() const {
  if (volumes_.empty()) return std::nullopt;
  return sat_add(last_poll_ms_, poll_interval_ms_);
}

Result<AttachOk, std::string> JournalEngine::attach(std::uint32_t library_id,
                                                    const std::string& uuid,
                                                    const std::filesystem::path& root) {
  // A second attach keeps the existing cursor, with its position and any changes not yet
  // acknowledged.
  if (contains(library_id)) return AttachOk{};
  auto key = source_.volume_of(root);
  if (!key) return unexpected(std::string("ドライブレターが解決できないルート"));
  auto missing = store_.load_dir_frn_missing(uuid);
  if (!missing) return unexpected(fmt::format("dir FRN 採取状態の読取に失敗: {}", missing.error()));
  // A folder without a number would never match a record's parent, and changes in it would go
  // unseen, so the library is refused.
  if (missing->value_or(0) > 0) {
    return unexpected(fmt::format(
        "dir FRN を採取できなかったディレクトリが {} 件ある (配下の変更を USN で解決できない)",
        **missing));
  }
  auto vol_it = std::find_if(volumes_.begin(), volumes_.end(),
                             [&](const Volume& v) { return v.key == *key; });
  if (vol_it == volumes_.end()) {
    auto handle = source_.open(*key);
    if (!handle) return unexpected(fmt::format("ボリュームを開けない: {}", handle.error()));
    auto info = (*handle)->query();
    if (!info) return unexpected(fmt::format("ジャーナル照会に失敗: {}", info.error()));
    Volume v;
    v.handle = std::move(*handle);
    v.key = *key;
    v.journal_id = info->journal_id;
    v.read_cursor = info->next_usn;
    volumes_.push_back(std::move(v));
    vol_it = volumes_.end() - 1;
  }
  Volume& volume = *vol_it;
  // Asked again even for a volume that is already open, since its journal may have been replaced
  // since then.
  auto info = volume.handle->query();
  if (!info) {
    drop_empty_volumes();
    return unexpected(fmt::format("ジャーナル照会に失敗: {}", info.error()));
  }
  if (info->journal_id != volume.journal_id) {
    // Positions in the old journal mean nothing in the new one. The return value speaks only for
    // the library being attached, so the others learn of the gap through pending_gap at the next
    // poll.
    if (!volume.libraries.empty()) {
      volume.pending_gap = fmt::format("journal_id 変化を attach 時に検知 (0x{:016x} → 0x{:016x})",
                                       volume.journal_id, info->journal_id);
      for (auto& [id, c] : volume.libraries) {
        c.read_position = info->next_usn;
        c.acknowledged.reset();
        c.unacknowledged = true;
      }
    }
    volume.journal_id = info->journal_id;
    volume.read_cursor = info->next_usn;
  }
  Cursor cursor;
  cursor.uuid = uuid;
  // A failed load leaves the table empty and ends in the same gap as a first run.
  if (auto frns = store_.load_dir_frns(uuid)) {
    cursor.frns.insert(frns->begin(), frns->end());
  }
  std::optional<std::pair<std::uint64_t, std::int64_t>> position;
  if (auto p = store_.load_usn_position(uuid)) position = *p;

  // The saved position must lie within the journal as it is now. With first_usn 1000 and next_usn
  // 5000, a saved 3000 or 5000 resumes, 900 has been overwritten and 6000 cannot belong to this
  // state of the journal.
  std::optional<std::string> gap;
  if (cursor.frns.empty()) {
    gap = "dir FRN 表なし (初回)";
  } else if (!position) {
    gap = "ジャーナル読み取り位置なし (初回)";
  } else if (position->first != info->journal_id) {
    gap = fmt::format("journal_id 変化 (保存 0x{:016x} → 現在 0x{:016x})", position->first,
                      info->journal_id);
  } else if (position->second < info->first_usn) {
    gap = fmt::format("USN too old (保存 {} < first {}) = ジャーナルラップ", position->second,
                      info->first_usn);
  } else if (position->second > info->next_usn) {
    gap = fmt::format("保存 USN が未来 (保存 {} > next {})", position->second, info->next_usn);
  }
  if (!gap) {
    const std::int64_t start = position ? position->second : info->next_usn;
    // The volume has one cursor, so it goes back to the earliest library. If it stood at 5000 and
    // this one resumes at 3000, the others see those records again, which can at worst mark them
    // dirty once more.
    volume.read_cursor = std::min(volume.read_cursor, start);
    cursor.acknowledged = start;
    cursor.persisted = start;
    cursor.read_position = start;
    cursor.unacknowledged = false;
  } else {
    // acknowledged stays empty, so persist_positions() writes nothing until a batch has been
    // acknowledged.
    cursor.read_position = info->next_usn;
    cursor.unacknowledged = true;
  }
  volume.libraries[library_id] = std::move(cursor);
  return AttachOk{gap};
}

// Returns false only when the volume can no longer be queried; poll() then drops it.
bool JournalEngine::poll_volume(Volume& volume, std::vector<JournalEvent>& events) {
  std::map<std::uint32_t, Accumulator> acc;
  for (auto& [id, c] : volume.libraries) acc[id];
  std::int64_t position = volume.read_cursor;
  std::optional<std::string> failure;
  for (int i = 0; i < kMaxReadsPerPoll; ++i) {
    auto raw = volume.handle->read(position, volume.journal_id);
    if (!raw) {
      failure = raw.error();
      break;
    }
    auto parsed = parse_journal_read(*raw);
    if (!parsed) {
      failure = parsed.error();
      break;
    }
    for (const auto& r : parsed->records) {
      for (auto& [id, c] : volume.libraries) apply_record(r, c.frns, acc[id]);
    }
    const std::int64_t previous = position;
    if (parsed->next_usn) position = std::max(position, *parsed->next_usn);
    // Stops when caught up, or when the position does not advance, which would read the same
    // records again.
    if (parsed->records.empty() || !parsed->next_usn || *parsed->next_usn <= previous) break;
  }
  if (failure) {
    // The query tells a lost volume from a journal that can go on. In the second case reading
    // restarts at the current end, and what was skipped is covered by a gap for every library on
    // the volume.
    auto info = volume.handle->query();
    if (!info) {
      for (auto& [id, c] : volume.libraries) {
        events.push_back({JournalEvent::Kind::VolumeLost, id,
                          fmt::format("ボリューム {}: の USN 照会に失敗: {}", volume.key, info.error()),
                          {}});
      }
      return false;
    }
    const std::string reason =
        info->journal_id == volume.journal_id
            ? fmt::format("USN 読み取りエラー: {}", *failure)
            : fmt::format("journal_id 変化 (0x{:016x} → 0x{:016x})", volume.journal_id,
                          info->journal_id);
    volume.journal_id = info->journal_id;
    volume.read_cursor = info->next_usn;
    for (auto& [id, c] : volume.libraries) {
      c.read_position = info->next_usn;
      c.acknowledged.reset();
      c.unacknowledged = true;
      events.push_back({JournalEvent::Kind::Gap, id, reason, {}});
    }
    return true;
  }
  volume.read_cursor = position;
  for (auto& [id, c] : volume.libraries) {
    c.read_position = position;
    Accumulator& a = acc[id];
    if (a.whole) {
      events.push_back({JournalEvent::Kind::LibraryDirty, id, *a.whole, {}});
      c.unacknowledged = true;
    } else if (!a.dirs.empty()) {
      events.push_back({JournalEvent::Kind::DirtyDirs, id, {}, a.dirs});
      c.unacknowledged = true;
    } else if (!c.unacknowledged) {
      // Moves on only while nothing is outstanding. If changes were found at 500 after an
      // acknowledged 400, a quiet poll to 600 leaves 400 in place, so a restart reads them again.
      c.acknowledged = position;
    }
  }
  return true;
}

std::vector<JournalEvent> JournalEngine::poll(std::uint64_t now_ms) {
  std::vector<JournalEvent> events;
  if (volumes_.empty() || now_ms < sat_add(last_poll_ms_, poll_interval_ms_)) return events;
  last_poll_ms_ = now_ms;
  std::vector<std::string> lost;
  for (auto& volume : volumes_) {
    if (volume.pending_gap) {
      for (auto& [id, c] : volume.libraries) {
        events.push_back({JournalEvent::Kind::Gap, id, *volume.pending_gap, {}});
      }
      volume.pending_gap.reset();
    }
    if (!poll_volume(volume, events)) lost.push_back(volume.key);
  }
  // Removed after the loop, which still iterates over volumes_.
  std::erase_if(volumes_, [&](const Volume& v) {
    return std::find(lost.begin(), lost.end(), v.key) != lost.end();
  });
  return events;
}

// To be called once the changes reported so far are in the catalogue. A failed save is only
// logged: persisted keeps its old value, so persist_positions() tries again. False comes only from
// the table reload.
bool JournalEngine::acknowledge(std::uint32_t library_id, bool reload_frns,
                                std::optional<std::uint64_t>) {
  Volume* volume = nullptr;
  Cursor* c = find_cursor(library_id, &volume);
  if (!c) return true;
  c->acknowledged = c->read_position;
  c->unacknowledged = false;
  auto saved = store_.save_usn_position(c->uuid, volume->journal_id, c->read_position);
  if (saved) {
    c->persisted = c->read_position;
  } else {
    logging::record(logging::Level::Warn, kLog, "USN 読み取り位置の永続化に失敗",
                    {{"library_id", std::to_string(library_id)}, {"error", saved.error()}});
  }
  return reload_frns ? reload_dir_frns(library_id) : true;
}

// False means that the table would have holes and the library must leave the journal. A failed
// read returns true and keeps the old table.
bool JournalEngine::reload_dir_frns(std::uint32_t library_id) {
  Cursor* c = find_cursor(library_id);
  if (!c) return true;
  const std::string id = std::to_string(library_id);
  auto missing = store_.load_dir_frn_missing(c->uuid);
  if (!missing) {
    logging::record(logging::Level::Warn, kLog, "dir FRN 採取状態の読取に失敗 (旧表を維持)",
                    {{"library_id", id}, {"error", missing.error()}});
    return true;
  }
  if (missing->value_or(0) > 0) {
    logging::record(logging::Level::Warn, kLog,
                    "dir FRN 採取漏れが残る全列挙 → USN 継続不可 (fallback 降格を要求)",
                    {{"library_id", id}, {"missing", std::to_string(**missing)}});
    return false;
  }
  auto frns = store_.load_dir_frns(c->uuid);
  if (!frns) {
    logging::record(logging::Level::Warn, kLog, "dir FRN 表の再読に失敗 (次の scan で追従)",
                    {{"library_id", id}, {"error", frns.error()}});
    return true;
  }
  c->frns.clear();
  c->frns.insert(frns->begin(), frns->end());
  return true;
}

void JournalEngine::persist_positions() {
  for (auto& volume : volumes_) {
    for (auto& [id, c] : volume.libraries) {
      // Empty after a gap, when there is no position worth saving yet.
      if (!c.acknowledged || c.acknowledged == c.persisted) continue;
      auto saved = store_.save_usn_position(c.uuid, volume.journal_id, *c.acknowledged);
      if (saved) {
        c.persisted = c.acknowledged;
      } else {
        logging::record(logging::Level::Debug, kLog, "定期の USN 位置永続化に失敗 (次周期に再試行)",
                        {{"library_id", std::to_string(id)}, {"error", saved.error()}});
      }
    }
  }
}

}  // namespace orvane::infra::watch
