#pragma once
// What the library watcher needs of the program, on the real subsystems: the
// catalogue, events to the windows, the synchronisation routines and the
// search-index updates. Owned by the watcher thread's closure.
#include <memory>

#include "database/write_gate.h"
#include "search_index_ops.h"
#include "shell/app_handle.h"
#include "watch/db_adapters.h"
#include "watch/journal_engine.h"

namespace orvane::assembly {

struct WatcherHost {
  WatcherHost(const shell::AppHandle& app, std::shared_ptr<infra::database::Db> db,
              std::shared_ptr<SearchIndexOps> index, std::shared_ptr<infra::scan::ScanCoordinator> coordinator,
              std::shared_ptr<infra::database::WriteGate> gate);

  std::shared_ptr<infra::database::Db> db;
  std::shared_ptr<SearchIndexOps> index_ops;
  std::shared_ptr<infra::database::WriteGate> gate;
  std::unique_ptr<infra::watch::WatchCatalogue> catalogue;
  std::unique_ptr<infra::watch::WatchEvents> events;
  std::unique_ptr<infra::watch::LibrarySyncer> syncer;
  std::unique_ptr<infra::watch::IndexUpdater> index;
  // No change journal on this platform: the journal engine never serves a
  // library, so it needs no stored positions.
  infra::watch::NoJournalSource journal;
  infra::watch::NoJournalStore positions;
  infra::watch::WatchContext context;
};

}  // namespace orvane::assembly
