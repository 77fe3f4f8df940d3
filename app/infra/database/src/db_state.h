#pragma once
// What a Db holds. Private to this library.
#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/poisonable_mutex.h"
#include "catalogue_looks.h"
#include "database/damage.h"
#include "database/db.h"

namespace orvane::infra::database {

inline constexpr std::string_view kLog = "orvane::infra::database";

struct Db::State {
  std::filesystem::path data_dir;
  PoisonableMutex<Connection> core;
  PoisonableMutex<Connection> analysis;
  PoisonableMutex<Connection> undo;
  PoisonableMutex<std::unordered_map<std::string, SharedLibraryConnection>> library_cache;
  // Moves (under the cache's lock) whenever connections leave the cache, so
  // one opened meanwhile is not put into it.
  std::uint64_t library_cache_epoch = 0;
  // One lock per library being opened: its opening (and its migrations'
  // wait for a catalogue another program holds) keeps only that library's
  // callers waiting, not the cache's.
  std::mutex library_openers_mutex;
  std::unordered_map<std::string, std::weak_ptr<std::mutex>> library_openers;
  // Catalogues found damaged inside since the start (uuid → what is wrong).
  PoisonableMutex<std::unordered_map<std::string, Damage>> damaged_catalogues;
  CatalogueLooks catalogue_looks;
  std::mutex damaged_listener_mutex;
  std::function<void(const std::string&)> damaged_listener;
  RootResolverTable root_resolver;
  SmartUcsMigrationReport smart_ucs_report;
  bool sandbox = false;
};

}  // namespace orvane::infra::database
