// search_files, sort_search_results and get_facet_counts.
#include "search_file_commands.h"

namespace orvane::commands::search {

using namespace domain::search;

namespace {
// A failed search and a failed serialisation both become the command's error. The text is passed
// on as written, with no JSON document built in between.
CommandResult reply_of(Result<SearchResponse, std::string> result) {
  if (!result) return unexpected(std::move(result).error());
  auto text = serialize_search_response(*result);
  if (!text) return unexpected(std::move(text).error());
  return Reply::from_text(std::move(*text));
}
}  // namespace

CommandResult search_files(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "search_files";
  // Tested before the arguments are read, so a missing state is reported even when the request is
  // bad as well. The other two commands keep this order.
  if (states.search == nullptr) return unexpected(state_not_managed("db", kName));
  auto request = parse_ui_search_request(args, kName, "req");
  if (!request) return unexpected(std::move(request).error());
  // Two layers: the outer result fails on a malformed value, while an argument left out passes on
  // as an empty optional.
  auto ensure = optional_arg(args, kName, "ensureIncluded", ensure_included_from_value);
  if (!ensure) return unexpected(std::move(ensure).error());
  auto run_id = optional_arg(args, kName, "runId", read_u64);
  if (!run_id) return unexpected(std::move(run_id).error());
  return reply_of(states.search->search_files(std::move(*request), std::move(*ensure), *run_id));
}

CommandResult sort_search_results(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "sort_search_results";
  if (states.search == nullptr) return unexpected(state_not_managed("db", kName));
  auto request = required_arg(args, kName, "req", sort_request_from_value);
  if (!request) return unexpected(std::move(request).error());
  // Works on the search the service ran last, so the request carries a sort but no query, and a
  // search_files call has to come first.
  return reply_of(states.search->sort_last_search(*request));
}

CommandResult get_facet_counts(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "get_facet_counts";
  if (states.search == nullptr) return unexpected(state_not_managed("db", kName));
  auto request = parse_ui_search_request(args, kName, "req");
  if (!request) return unexpected(std::move(request).error());
  auto counts = states.search->facet_counts(std::move(*request));
  if (!counts) return unexpected(std::move(counts).error());
  // Counts are built as a document, which the Reply constructor serialises; only the search
  // replies go through reply_of().
  return Reply(*counts);
}

}  // namespace orvane::commands::search
