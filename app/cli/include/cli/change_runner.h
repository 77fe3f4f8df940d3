#pragma once
// The path every changing command takes in the program: confirmation, the
// write gate, prepare and apply, token freshness, the size limit, the single
// undo step, one operations-log line and the reply. Each command supplies only
// how it classifies a request and its prepare and apply steps.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/reply.h"
#include "cli/request.h"
#include "database/write_gate.h"
#include "domain_mutation/undo_history.h"

namespace orvane::cli {

// The policy bits of a changing command.
using ChangePolicy = std::uint32_t;
inline constexpr ChangePolicy kNeedsYes = 0x1;
inline constexpr ChangePolicy kJournalled = 0x100;
enum class UndoEffect : std::uint32_t { OwnStep = 0, ClearsStep = 1, LeavesStep = 2, UndoOrRedo = 3 };
inline UndoEffect undo_effect(ChangePolicy p) { return static_cast<UndoEffect>((p >> 16) & 0xFF); }

struct ChangeContext {
  const CmdRequest& request;
  bool dry_run = false;
  CmdReply& reply;  // progress for heartbeats
};

struct PreparedChange {
  bool limit_applies = false;
  std::uint64_t sound_count = 0;
  std::vector<std::uint64_t> token_generations;  // of the result tokens the request used
  std::any state;                                 // handed to apply
};

struct ChangeOutcome {
  enum class Kind { Done, Partial, Failed };
  Kind kind = Kind::Failed;
  SortedJson result;
  std::string summary;
  std::optional<CmdError> error;
  bool nothing_changed = false;
  std::function<void()> effects;  // tells the window what changed

  static ChangeOutcome failed(CmdError e) {
    ChangeOutcome o;
    o.error = std::move(e);
    return o;
  }
};

struct ChangeDescriptor {
  std::string_view verb;
  std::optional<std::string_view> target;
  std::function<ChangePolicy(const CmdRequest&)> classify;
  std::function<Result<PreparedChange, CmdError>(ChangeContext&)> prepare;
  std::function<ChangeOutcome(ChangeContext&, PreparedChange&)> apply;
};

// The classification of each of the 21 changing commands, by its request.
ChangePolicy classify_change(const CmdRequest& request);
// Whether the request selects sounds with a query: the sound options of its
// command, the `select` of a plan op, or a JSON value of --add, --remove, --keep.
bool request_has_sound_query(const CmdRequest& request);
// Whether any reference or option value of the request mentions selection:
// (a reference, a range or a condition of a plan); a false alarm only asks the
// window once more.
bool request_mentions_selection(const CmdRequest& request);

// What the runner needs of the program; absent parts are skipped.
struct ChangeEnvironment {
  infra::database::WriteGate* gate = nullptr;
  domain::mutation::UndoHistory* history = nullptr;
  std::function<std::uint64_t()> index_generation;  // 0 when there is no search index
  std::function<bool()> shutting_down;
  std::function<void(bool entering)> mutation_state;  // enter before, leave after a real change
  // Start-up has finished and the catalogue and search index are there to
  // evaluate sound queries; absent means they are.
  std::function<bool()> queries_ready;
  // The window's selection, asked before the change begins for a request
  // that mentions selection:; absent, such a change is not given one.
  std::function<PrefetchedSelection()> ask_selection;
  std::filesystem::path logs_folder;
};

inline constexpr std::uint64_t kMaxSoundsPerCommand = 100000;

class ChangeRunner {
 public:
  explicit ChangeRunner(ChangeEnvironment environment) : env_(std::move(environment)) {}
  // A command's prepare and apply; the classification is the table's unless given.
  void add(ChangeDescriptor descriptor);
  // Success after the reply was written; else the error for the error frame.
  Result<void, CmdError> run(const CmdRequest& request, CmdReply& reply);

 private:
  const ChangeDescriptor* find(const CmdRequest& request) const;
  ChangeEnvironment env_;
  std::vector<ChangeDescriptor> descriptors_;
};

}  // namespace orvane::cli
