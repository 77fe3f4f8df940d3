#pragma once
// What a Db holds. Private to this library.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/poisonable_mutex.h"
#include "database/db.h"

namespace orvane::infra::database {

inline constexpr std::string_view kLog = "orvane::infra::database";

struct Db::State {
  std::filesystem::path data_dir;
  PoisonableMutex<Connection> core;
  PoisonableMutex<Connection> analysis;
  PoisonableMutex<Connection> undo;
  PoisonableMutex<std::unordered_map<std::string, SharedLibraryConnection>> library_cache;
  // Catalogues found damaged inside since the start (uuid → what SQLite said).
  PoisonableMutex<std::unordered_map<std::string, std::string>> damaged_catalogues;
  RootResolverTable root_resolver;
  SmartUcsMigrationReport smart_ucs_report;
  bool sandbox = false;
};

}  // namespace orvane::infra::database
