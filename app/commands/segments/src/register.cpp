/*
 * Builds the one segment service from what the registry holds and answers the select and prefetch
 * commands with it. Set-up puts the service in the registry, and the command bodies look it up
 * there on each call, so they can be registered without it and then reply with kNoService. Both
 * bodies parse the request first, then find the service, then do the work, and turn an exception
 * into an error text. The waveform function hands the service peaks the player has already cached.
 */
#include "commands_segments/register.h"

#include "commands_segments/segment_requests.h"
#include "database/db.h"
#include "domain_scratch/scratch_store.h"
#include "domain_search/search_request.h"
#include "domain_similarity/governor.h"
#include "infra_audio/peak_mipmap.h"
#include "infra_models/audio_embedder.h"
#include "platform/process.h"
#include "scan/library_mutation.h"
#include "scan/root_presence.h"

namespace orvane::commands::segments {
namespace {

constexpr const char* kNoService = "類似区間の機能を初期化できていません";

// A missing argument becomes a null Json, so the strict parser refuses it and words the message.
Json argument(const CommandContext& ctx, std::string_view key) {
  auto value = ctx.args.optional<json::Json>(key);
  if (value && *value) return Json(**value);
  return Json();
}

std::string invalid_args(std::string_view command, const std::string& reason) {
  return domain::search::invalid_args("req", command, reason);
}

}  // namespace

std::shared_ptr<const domain::segments::CachedWaveform> waveform_of_player(
    const std::string& path) {
  auto mipmap = infra::audio::cached_transport_for_path(path);
  if (!mipmap) return nullptr;
  auto out = std::make_shared<domain::segments::CachedWaveform>();
  out->bin_frames = mipmap->base_bucket;
  out->total_frames = mipmap->total_frames;
  // Only the first level of each channel is copied. A channel with no levels still gets an empty
  // list, so channel numbers stay in step with the source.
  for (const auto& channel : mipmap->levels) {
    auto& bins = out->channels.emplace_back();
    if (channel.empty()) continue;
    bins.reserve(channel.front().size());
    for (const auto& b : channel.front()) bins.emplace_back(b.min, b.max);
  }
  return out;
}

void manage_segment_service(shell::StateRegistry& registry, std::function<bool()> is_exiting) {
  auto db = registry.try_get<infra::database::Db>();
  // A second call changes nothing: the service registered first stays.
  if (!db || registry.try_get<domain::segments::SegmentService>()) return;
  ProgramHostDeps deps;
  deps.db = db;
  // Looked up at each use, through a reference, so the registry must outlive the service. The
  // handles fetched directly, such as pending_deletions and governor, are looked up once, and one
  // registered later is not seen.
  deps.scratch = [&registry] { return registry.try_get<domain::scratch::ScratchStore>(); };
  deps.pending_deletions = registry.try_get<infra::scan::PendingDeletions>();
  // A library marked missing has its location to confirm before its files are read.
  deps.location_unconfirmed = [&registry](std::uint32_t library_id) {
    auto presence = registry.try_get<infra::scan::RootPresence>();
    // With no RootPresence registered, no library counts as unconfirmed.
    return presence && presence->is_marked_missing(library_id);
  };
  deps.governor = registry.try_get<domain::similarity::GovernorState>();
  deps.is_exiting = std::move(is_exiting);
  deps.find_waveform = [](const std::string& path) { return waveform_of_player(path); };
  // The Db lives in "db_v5" inside the data folder; segments.db beside it.
  const std::filesystem::path data_dir = db->data_dir().parent_path();
  // data_dir is captured by value because the function is called after this one has returned. If
  // the program's own path is unknown, an empty path is passed in its place.
  deps.model_path = [data_dir] {
    auto exe = platform::executable_path();
    return infra::models::clap_model_path(exe ? exe->parent_path() : std::filesystem::path(),
                                          data_dir);
  };
  registry.manage(std::make_shared<domain::segments::SegmentService>(
      data_dir / "segments.db", make_program_segment_host(std::move(deps))));
}

void register_segment_commands(commands::Dispatcher& dispatcher) {
  // Both wait for the worker (a decode and the model, seconds for a long
  // file): threads of their own, never a shared worker.
  dispatcher.set_waiting_body(
      "similar_segments_select", [](const CommandContext& ctx) -> Result<json::Json, std::string> {
        auto request = parse_segment_select_request(argument(ctx, "req"));
        if (!request) return unexpected(invalid_args("similar_segments_select", request.error()));
        auto service = ctx.app.state().try_get<domain::segments::SegmentService>();
        if (!service) return unexpected(std::string(kNoService));
        // Nothing thrown by the selection may leave the command body; the caller gets it as an
        // ordinary error text.
        try {
          return segment_select_reply(
              domain::segments::select_similar_segments(*service, request->seed, request->target));
        } catch (const std::exception& e) {
          return unexpected(std::string("類似区間の選択タスクの実行に失敗: ") + e.what());
        }
      });
  dispatcher.set_waiting_body(
      "similar_segments_prefetch",
      [](const CommandContext& ctx) -> Result<json::Json, std::string> {
        auto request = parse_segment_prefetch_request(argument(ctx, "req"));
        if (!request) return unexpected(invalid_args("similar_segments_prefetch", request.error()));
        auto service = ctx.app.state().try_get<domain::segments::SegmentService>();
        if (!service) return unexpected(std::string(kNoService));
        // Until the feature has been used, prefetching does no work and replies null, like a
        // finished prefetch. The request has been checked by then, so a malformed one is refused
        // either way.
        if (!service->feature_used().load()) return json::Json();
        try {
          domain::segments::prefetch_similar_segments(*service, request->seed, request->targets);
        } catch (const std::exception& e) {
          return unexpected(std::string("類似区間の先読みタスクの実行に失敗: ") + e.what());
        }
        return json::Json();
      });
}

}  // namespace orvane::commands::segments
