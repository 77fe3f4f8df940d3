#pragma once
// The folder identity table the change journal reads (each folder's inode by
// its relative path), replaced after every complete walk of a library.
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/scan_types.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::infra::scan {

// A failure is logged and otherwise ignored: without the table the journal
// treats the whole library as changed, which is slower but never wrong.
void save_folder_identities(database::Db& db, std::uint32_t library_id, std::string_view uuid,
                            const std::vector<FolderFrn>& folders);

}  // namespace orvane::infra::scan
