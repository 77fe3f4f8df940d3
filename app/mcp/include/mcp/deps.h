#pragma once
// What the MCP server needs of the running program, handed to every
// connection. Built once by the set-up routine.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "mcp/egress_inspector.h"
#include "mcp/monitor.h"
#include "mcp/unseen_outcomes.h"

namespace orvane::mcp {

struct CatalogTool;
// Keyed by name, so iteration is the byte order tools/list answers in.
using Catalog = std::map<std::string, CatalogTool, std::less<>>;

// The program's reader/writer gate as the tool frame uses it: reading tools
// share it, changing tools hold it alone.
class ToolGate {
 public:
  virtual ~ToolGate() = default;
  virtual void lock_shared() = 0;
  virtual void unlock_shared() = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

struct McpDeps {
  std::filesystem::path data_folder;  // holds mcp-endpoint.json and ai-rules.md
  std::string app_version;
  std::string edition = "standard";  // or "portable"
  std::shared_ptr<McpMonitor> monitor = std::make_shared<McpMonitor>();
  std::shared_ptr<ToolGate> gate;  // none: tools run ungated
  // Counts one running assistant change so the window can show it; the
  // returned function ends it and is called exactly once. None: nothing is shown.
  std::function<std::function<void()>()> enter_mutation_state;
  // True once the program's exit has begun: changing tools refuse from then on.
  std::function<bool()> app_exiting = [] { return false; };
  // False until the start-up has read the catalogue into the search index:
  // until then every tool that reads or changes the library refuses, since
  // an empty index would answer as if the library were empty.
  std::function<bool()> catalogue_ready = [] { return true; };
  // The two collection-access switches, read at call time.
  std::function<bool()> collection_tree_disclosed = [] { return false; };
  std::function<bool()> op_index_enabled = [] { return false; };
  // Watches every line written to a client (none: nothing is inspected).
  std::shared_ptr<EgressInspector> inspector;
  // Fresh canaries and library roots from the catalogue, taken at every
  // accepted connection; on failure the inspector keeps what it had.
  std::function<Result<EgressMarkers, std::string>()> sample_egress_markers;
  // Portable edition only: the installation's root, and the standard edition's
  // data folder into which the endpoint is mirrored (none: no mirror).
  std::optional<std::filesystem::path> portable_root;
  std::optional<std::filesystem::path> standard_folder;
  // Portable edition only: the folder of the bridge copy AI clients start. A
  // copy of the endpoint is kept beside that bridge while it exists, since it
  // cannot know where the portable installation is (none: no copy).
  std::optional<std::filesystem::path> bridge_home;
  // How often a portable instance checks whether the standard edition took the place back.
  std::chrono::milliseconds yield_check_interval{10000};
  // Whether the audio model file is in place: a seed not analysed without it
  // never will be, and the similar tools say so instead of asking to wait.
  std::function<bool()> audio_model_present = [] { return true; };
  // Told after an assistant replaced the user's rules file.
  std::function<void()> rules_changed_by_assistant;
  // Told after each connect and disconnect with the number of live connections.
  std::function<void(bool connected, std::uint32_t live)> connection_changed;
  // How changing calls ended that their caller gave up on, for the next reply.
  std::shared_ptr<UnseenOutcomes> unseen = std::make_shared<UnseenOutcomes>();
  // The undo step's generation while there is one not undone; none otherwise.
  std::function<std::optional<std::uint64_t>()> undo_step = [] {
    return std::optional<std::uint64_t>{};
  };
  // How soon after a changing call's answer was written a cancel of it, with
  // nothing else sent in between, may still have crossed the answer (and so
  // gets the notice that it was applied). Later, the client had the answer:
  // clients send such cancels long after, and a false notice would invite the
  // assistant to undo what it meant to do.
  std::chrono::milliseconds cancel_crossing_window{250};
  // The tools offered, with the bodies the program links (none: only the
  // server's own health check and rules tools).
  std::shared_ptr<const Catalog> catalog;
};

}  // namespace orvane::mcp
