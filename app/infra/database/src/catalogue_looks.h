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
  // did not or is whole. Called with the connection's lock held.
  std::optional<Damage> damage_since_left(const std::string& uuid, const std::filesystem::path& file, Connection& conn);
  // The file as this program leaves it now (after an opening, a read or a commit).
  void left(const std::string& uuid, const std::filesystem::path& file);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, FileLook> looks_;
};

}  // namespace orvane::infra::database
