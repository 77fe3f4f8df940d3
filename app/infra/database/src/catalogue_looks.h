#pragma once
// Each library's catalogue as this program last left it on disk. A file
// changed since by another hand (cut short, written over in place, another
// program's checkpoint) is looked at again before it is read or written: its
// header, and every page of every table and index read afresh (SQLite's
// checks, detail::damage_in). Private to this library; any thread.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "database/damage.h"
#include "database/damaged_files.h"

namespace orvane::infra::database {

class Connection;

class CatalogueLooks {
 public:
  // What is wrong with the catalogue `file` of library `uuid`, open on `conn`
  // as "lib", when the file changed since it was last left; nothing when it
  // did not or is whole, and a whole one is then taken as it is now. Called
  // with the connection's lock held.
  std::optional<Damage> damage_since_left(const std::string& uuid, const std::filesystem::path& file, Connection& conn);
  // The file as this program's opening found it, checked whole.
  void opened(const std::string& uuid, const std::filesystem::path& file);
  // After a read or a write on `conn`, its lock still held. The file changes
  // under this program only where it folds the log in, so that is done here,
  // once the log has grown, and the file as it is then is taken for its own.
  // A file another hand changed meanwhile (during the read or the write) is
  // not taken for its own, and nothing is folded into it: its next use looks
  // at it again.
  void left(const std::string& uuid, const std::filesystem::path& file, Connection& conn);
  // Whether the file is as this program last left it, so that its log may be
  // folded into it at the end.
  bool as_left(const std::string& uuid, const std::filesystem::path& file);
  // On a library connection: the catalogue's log is folded in by left()
  // alone, the connection's other files as SQLite itself would.
  static void fold_logs_when_left(Connection& conn);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, FileLook> looks_;
};

}  // namespace orvane::infra::database
