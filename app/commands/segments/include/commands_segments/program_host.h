#pragma once
// The program's side of the segment service: keys resolved against the
// catalogue, the analysis database and the scratch area; the CLAP audio model
// with 2 threads; the analysis governor's segment-work counter; the exit flag.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "domain_segments/host.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::infra::scan {
class PendingDeletions;
}
namespace orvane::domain::scratch {
class ScratchStore;
}
namespace orvane::domain::similarity {
class GovernorState;
}

namespace orvane::commands::segments {

struct ProgramHostDeps {
  std::shared_ptr<infra::database::Db> db;
  // The scratch store as registered when asked (it may come later than the
  // service); none: scratch keys are unavailable.
  std::function<std::shared_ptr<domain::scratch::ScratchStore>()> scratch;
  std::shared_ptr<infra::scan::PendingDeletions> pending_deletions;
  // Whether the start-up root check left this library's location unconfirmed.
  std::function<bool(std::uint32_t library_id)> location_unconfirmed;
  std::shared_ptr<domain::similarity::GovernorState> governor;
  std::function<std::optional<std::filesystem::path>()> model_path;
  std::function<bool()> is_exiting;
  std::function<std::shared_ptr<const domain::segments::CachedWaveform>(const std::string&)>
      find_waveform;
};

// "clap-htsat-unfused-int8@2": the whole-file analysis a stored result sits beside.
inline constexpr const char* kBaseExtractor = "clap-htsat-unfused-int8@2";

std::shared_ptr<domain::segments::SegmentHost> make_program_segment_host(ProgramHostDeps deps);

}  // namespace orvane::commands::segments
