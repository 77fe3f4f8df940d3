#pragma once
// The search index's view of the catalogue: libraries, the tag tree and each
// library's file records, read from the databases through their locked
// wrappers. The index never opens a database itself.
#include <memory>

#include "search_index/catalogue.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::search {

// Reads from `db`, which must outlive the feeder. Every method is one short
// read under the connection's lock; any thread, several at once. A poisoned
// database lock stops the calling thread (LockPoisonedStop).
std::shared_ptr<search_index::Catalogue> make_catalogue_feeder(std::shared_ptr<infra::database::Db> db);

}  // namespace orvane::domain::search
