#pragma once
// The interface every change-detection engine of the library watcher offers,
// and what an engine reports. Engines are owned and used by the watcher thread
// alone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::infra::watch {

enum class WatchEngineKind : std::uint8_t { Usn = 0, FsEvents = 1, Fallback = 2 };

// "usn", "fsevents", "fallback": the names the log uses.
std::string_view engine_kind_name(WatchEngineKind kind);

struct JournalEvent {
  enum class Kind : std::uint32_t { LibraryDirty = 0, DirtyDirs = 1, Gap = 2, VolumeLost = 3 };
  Kind kind = Kind::LibraryDirty;
  std::uint32_t library_id = 0;
  std::string reason;               // LibraryDirty, Gap, VolumeLost
  std::set<std::string> dirs;       // DirtyDirs
  bool operator==(const JournalEvent&) const = default;
};

// Success of an attach; a gap reason asks for a full differential scan first.
struct AttachOk {
  std::optional<std::string> gap_reason;
};

class WatchEngine {
 public:
  virtual ~WatchEngine() = default;
  virtual WatchEngineKind kind() const = 0;
  // Failure: the reason text; the caller picks another engine.
  virtual Result<AttachOk, std::string> attach(std::uint32_t library_id, const std::string& uuid,
                                               const std::filesystem::path& root) = 0;
  virtual void detach(std::uint32_t library_id) = 0;
  virtual bool contains(std::uint32_t library_id) const = 0;
  virtual std::vector<JournalEvent> poll(std::uint64_t now_ms) = 0;
  virtual std::optional<std::uint64_t> next_poll_due() const = 0;
  virtual std::optional<std::uint64_t> batch_mark(std::uint32_t library_id) = 0;
  // False: move the library to the fallback engine.
  virtual bool acknowledge(std::uint32_t library_id, bool reload_frns,
                           std::optional<std::uint64_t> mark) = 0;
  virtual bool reload_dir_frns(std::uint32_t library_id) = 0;
  virtual void persist_positions() = 0;
};

// Stands for the macOS engine: never serves a library.
class FsEventsStub final : public WatchEngine {
 public:
  WatchEngineKind kind() const override { return WatchEngineKind::FsEvents; }
  Result<AttachOk, std::string> attach(std::uint32_t, const std::string&,
                                       const std::filesystem::path&) override {
    return unexpected(std::string("FsEvents エンジンは macOS のみ"));
  }
  void detach(std::uint32_t) override {}
  bool contains(std::uint32_t) const override { return false; }
  std::vector<JournalEvent> poll(std::uint64_t) override { return {}; }
  std::optional<std::uint64_t> next_poll_due() const override { return std::nullopt; }
  std::optional<std::uint64_t> batch_mark(std::uint32_t) override { return std::nullopt; }
  bool acknowledge(std::uint32_t, bool, std::optional<std::uint64_t>) override { return true; }
  bool reload_dir_frns(std::uint32_t) override { return true; }
  void persist_positions() override {}
};

}  // namespace orvane::infra::watch
