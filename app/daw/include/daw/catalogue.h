#pragma once
// The DAW integration's reads of the program's own data: the sounds of a
// send from the catalogue and the scratch area, and the DAW preferences
// (one JSON record in app_config under "daw_prefs_windows").
#include <memory>

#include "base/result.h"
#include "base/strict_json.h"
#include "daw/send.h"
#include "database/db.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::daw {

class CatalogueSounds : public SoundSource {
 public:
  // `records`, when the program has them, reads the sounds' records.
  CatalogueSounds(infra::database::Db& db, std::shared_ptr<domain::scratch::ScratchStore> scratch,
                  std::shared_ptr<SoundRecords> records = nullptr)
      : db_(db), scratch_(std::move(scratch)), records_(std::move(records)) {}
  Result<std::vector<ResolvedSound>, DawCommandError> resolve(const std::vector<SendItem>& items) override;
  Result<std::vector<std::string>, DawCommandError> forbidden_dirs() override;
  Result<SoundRecordsRead, std::string> records(const std::vector<SendItem>& items) override;

 private:
  infra::database::Db& db_;
  std::shared_ptr<domain::scratch::ScratchStore> scratch_;
  std::shared_ptr<SoundRecords> records_;
};

inline constexpr std::string_view kDawPrefsKey = "daw_prefs_windows";
// The stored record, or an empty object when there is none or it is no object.
// The stored record (unreadable text logs and counts as none), none, or the
// database's error text.
Result<std::optional<json::Json>, std::string> load_daw_prefs(infra::database::Db& db);
json::Json load_daw_prefs_or_default(infra::database::Db& db);
Result<void, DawCommandError> save_daw_prefs(infra::database::Db& db, const json::Json& prefs);

}  // namespace orvane::daw
