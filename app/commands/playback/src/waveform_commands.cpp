// The transport waveform commands: one extraction per file, then zoom
// requests answered from the cached mipmap.
#include "infra_audio/peak_mipmap.h"
#include "playback_commands.h"
#include "transport_waveform.h"

namespace orvane::commands::playback {

void register_waveform_commands(Dispatcher& d) {
  // Registered as a waiting body because it can block for its turn in the extraction queue and
  // then for a whole decode; the zoom request below is an ordinary body.
  d.set_waiting_body("extract_transport_waveform",
             [](const CommandContext& ctx) -> Result<json::Json, std::string> {
               auto path = ctx.args.required<std::string>("path");
               ORVANE_TRY(path);
               auto width = ctx.args.required<std::uint64_t>("targetWidth");
               ORVANE_TRY(width);
               // Checked before the cast, which would cut 65536 down to 0. A width of 65535
               // passes, and so does 0, which the extraction raises to 1.
               if (*width > 65535) {
                 return unexpected("invalid args `targetWidth` for command `" +
                                   ctx.args.command() + "`: invalid value: integer `" +
                                   std::to_string(*width) + "`, expected u16");
               }
               return extract_transport_waveform(*path, static_cast<std::uint16_t>(*width));
             });
  d.set_body("get_transport_waveform_range",
             [](const CommandContext& ctx) -> Result<json::Json, std::string> {
               auto path = ctx.args.required<std::string>("path");
               ORVANE_TRY(path);
               auto start = ctx.args.required<std::uint64_t>("startFrame");
               ORVANE_TRY(start);
               auto end = ctx.args.required<std::uint64_t>("endFrame");
               ORVANE_TRY(end);
               auto bins = ctx.args.required<std::uint32_t>("bins");
               ORVANE_TRY(bins);
               auto mipmap = infra::audio::cached_transport_for_path(*path);
               // Nothing cached for the path is answered with null and not with an error: zooming
               // starts no decode, so an extraction of the same file has to come first.
               if (!mipmap) return json::Json(nullptr);
               return infra::audio::transport_range_json(
                   infra::audio::transport_range(*mipmap, *start, *end, *bins));
             });
}

}  // namespace orvane::commands::playback
