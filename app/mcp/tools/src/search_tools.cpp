// The search group registered with its bodies: search, collect, similarity,
// facets, UCS auto-tagging, ratings, tag assignment and the aggregate views.
#include "collection_similar_tool.h"
#include "facets_tool.h"
#include "mcp/tool_routes.h"
#include "search_schemas.h"
#include "search_states.h"
#include "rating_tool.h"
#include "search_tool.h"
#include "similar_tool.h"
#include "stats_tools.h"
#include "tag_tools.h"
#include "tool_groups.h"
#include "ucs_autotag_tool.h"

namespace orvane::mcp_tools {

namespace {

// Args has to be spelled out at each call: it cannot be deduced from a lambda, and once it is
// given the lambdas convert to the std::function parameters.
template <typename Args>
void register_tool(mcp::Catalog& catalog, std::string name, std::string_view description,
                  std::shared_ptr<const json::Json> schema, mcp::ToolClass cls,
                  std::function<Result<Args, std::string>(const mcp::ArgReader&)> decode,
                  std::function<mcp::BodyOutcome(mcp::McpHandler&, const Args&)> body) {
  // The name and class go both into the entry and into its route, from the same variables, so the
  // two agree. The description is copied into a string because the parameter is only a view.
  mcp::CatalogTool tool{name, std::string(description), std::move(schema), cls,
                        mcp::decoding_route<Args>(name, cls, std::move(decode), std::move(body))};
  // A later registration under the same name replaces the earlier entry instead of being ignored.
  catalog.insert_or_assign(name, std::move(tool));
}

}  // namespace

// Each body lambda captures the app handle by value, because the routes stay in the catalogue
// after this call and its reference parameter are gone.
void add_search_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  // Runs before any entry is added, since bodies look their states up through the app handle when
  // called; similar_body, for one, answers an internal error if they are not ready.
  manage_search_tool_states(app);
  // Schema and decoder come from the same argument table, so what is advertised and what is
  // decoded change together. The other register_tool calls follow the same pattern.
  register_tool<SearchArgs>(catalog, "orvane_search", kSearchDescription, search_args().schema(), mcp::ToolClass::Reading,
                           search_args().decoder(),
                           [app](mcp::McpHandler& h, const SearchArgs& a) { return search_body(app, h, a); });
  register_tool<CollectArgs>(catalog, "orvane_collect", kCollectDescription, collect_args().schema(),
                            mcp::ToolClass::Changing, collect_args().decoder(),
                            [app](mcp::McpHandler& h, const CollectArgs& a) { return collect_body(app, h, a); });
  register_tool<RatingSetArgs>(catalog, "orvane_rating_set", kRatingSetDescription, rating_set_args().schema(),
                              mcp::ToolClass::Changing, rating_set_args().decoder(),
                              [app](mcp::McpHandler& h, const RatingSetArgs& a) { return rating_set_body(app, h, a); });
  // Applying and removing tags share one argument record, one table and one body; the final flag
  // picks the direction, true here and false for the removal below. A change to tag_apply_args
  // therefore alters both tools.
  register_tool<TagApplyArgs>(catalog, "orvane_tag_apply", kTagApplyDescription, tag_apply_args().schema(),
                             mcp::ToolClass::Changing, tag_apply_args().decoder(),
                             [app](mcp::McpHandler&, const TagApplyArgs& a) { return tag_apply_body(app, a, true); });
  register_tool<TagApplyArgs>(catalog, "orvane_tag_remove", kTagRemoveDescription, tag_apply_args().schema(),
                             mcp::ToolClass::Changing, tag_apply_args().decoder(),
                             [app](mcp::McpHandler&, const TagApplyArgs& a) { return tag_apply_body(app, a, false); });
  register_tool<SimilarArgs>(catalog, "orvane_similar", kSimilarDescription, similar_args().schema(),
                            mcp::ToolClass::Reading, similar_args().decoder(),
                            [app](mcp::McpHandler& h, const SimilarArgs& a) { return similar_body(app, h, a); });
  register_tool<FacetsArgs>(catalog, "orvane_get_facets", kFacetsDescription, facets_args().schema(),
                           mcp::ToolClass::Reading, facets_args().decoder(),
                           [app](mcp::McpHandler&, const FacetsArgs& a) { return facets_body(app, a); });
  // This tool and orvane_collection_similar bring a ready-made route, so they skip register_tool
  // and build their entries directly. The class is stated here for the entry only; it is not
  // passed to the route builder, unlike in register_tool.
  mcp::CatalogTool autotag{"orvane_ucs_autotag", std::string(kUcsAutotagDescription), ucs_autotag_args().schema(),
                           mcp::ToolClass::Changing, ucs_autotag_route(app)};
  catalog.insert_or_assign(autotag.name, std::move(autotag));
  mcp::CatalogTool seeded{"orvane_collection_similar", std::string(kCollectionSimilarDescription),
                          collection_similar_args_schema(), mcp::ToolClass::Reading, collection_similar_route(app)};
  catalog.insert_or_assign(seeded.name, std::move(seeded));
  // The aggregate views take no arguments.
  auto plain = [&catalog](std::string name, mcp::ToolClass cls, std::string_view description,
                          std::function<mcp::BodyOutcome(mcp::McpHandler&)> body) {
    // With no arguments there is nothing to decode: the entry takes the shared empty schema and a
    // route whose body receives only the handler.
    mcp::CatalogTool tool{name, std::string(description), mcp::shared_empty_schema(), cls,
                          mcp::plain_route(name, cls, std::move(body))};
    // The name can be moved only now, after the entry and the route have both taken it.
    catalog.insert_or_assign(std::move(name), std::move(tool));
  };
  plain("orvane_library_stats", mcp::ToolClass::Reading, kLibraryStatsDescription,
        [app](mcp::McpHandler& h) { return library_stats_body(app, h); });
  plain("orvane_tag_stats", mcp::ToolClass::Reading, kTagStatsDescription,
        [app](mcp::McpHandler&) { return tag_stats_body(app); });
  // The one entry of this group registered as Ungated; the other views and searches are Reading.
  plain("orvane_vocab_ucs", mcp::ToolClass::Ungated, kVocabUcsDescription,
        [app](mcp::McpHandler&) { return vocab_ucs_body(app); });
}

}  // namespace orvane::mcp_tools
