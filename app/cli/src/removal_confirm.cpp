// Confirming the removals a library's realtime updates hold.
#include "cli/removal_confirm.h"

#include <algorithm>
#include <charconv>

#include "cli/change_result.h"

namespace orvane::cli {
namespace {

using infra::watch::RemovalConfirmation;

// Turns a request to confirm held removals into a two-step change on one library. The prepare step
// checks the flags, resolves the reference and records the library with its hold in a Target,
// which travels to the apply step inside the prepared change. The apply step asks the confirm
// callback to act and maps its answer to a finished outcome or an error. Both steps call the steps
// function anew, so callbacks that were absent when the descriptor was built can be present by
// then.
struct Target {
  LibraryName library;
  // The text of the hold as found while preparing; no value means the library had none.
  std::optional<std::string> held;
};

// The change summary (the library is the one matched item) with the
// library's id, uuid and name, the rows removed and the hold left, if any.
SortedJson library_result(const LibraryName& l, bool dry_run, std::uint32_t removed,
                          const std::optional<std::string>& held) {
  ChangeResult summary;
  summary.matched = 1;
  // Counts libraries, not rows: 12 removed rows give changed 1 and unchanged 0, while 0 rows give
  // changed 0 and unchanged 1.
  summary.changed = removed > 0 ? 1 : 0;
  summary.unchanged = removed > 0 ? 0 : 1;
  summary.dry_run = dry_run;
  SortedJson o = mutation_result_json(summary);
  o["id"] = l.id;
  o["uuid"] = l.uuid;
  o["name"] = l.name;
  o["removed"] = removed;
  // Written as null when there is no hold, so the key is present in each result.
  o["sync_held"] = held ? SortedJson(*held) : SortedJson(nullptr);
  return o;
}

ChangeOutcome done(SortedJson result, std::uint32_t removed) {
  ChangeOutcome o;
  o.kind = ChangeOutcome::Kind::Done;
  o.summary = "removed=" + std::to_string(removed);
  // A run that removed no rows still succeeds, but is marked as having changed nothing.
  o.nothing_changed = removed == 0;
  o.result = std::move(result);
  return o;
}

}  // namespace

// Accepts library:#12 for an id and library:Name for an exact, case-sensitive name. The result is
// a copy, so it does not depend on the list staying alive.
Result<LibraryName, CmdError> find_library_ref(const std::vector<LibraryName>& libraries,
                                               const std::string& ref) {
  constexpr std::string_view kPrefix = "library:";
  auto not_found = [&] {
    return unexpected(CmdError::make("notFound", "no library " + ref)
                          .with_hint("check the reference with orvane get libraries"));
  };
  if (!ref.starts_with(kPrefix))
    return unexpected(CmdError::make(
        "badArgs", "update library takes a library (library:<name> or library:#<id>)"));
  const std::string_view rest = std::string_view(ref).substr(kPrefix.size());
  // A leading # selects the id form, so a library whose own name starts with # can be reached only
  // by its id.
  if (rest.starts_with("#")) {
    std::uint32_t id = 0;
    const auto digits = rest.substr(1);
    // Parsing stops at the first character that is not a digit, so "12x" is caught by comparing
    // the end pointer, and a number too large for 32 bits by the error code.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
      return unexpected(CmdError::make("badArgs", "a library id is a number: " + ref));
    auto it =
        std::find_if(libraries.begin(), libraries.end(), [&](const auto& l) { return l.id == id; });
    if (it == libraries.end()) return not_found();
    return *it;
  }
  const LibraryName* found = nullptr;
  // The scan goes on after a match, because a second library of the same name must be refused
  // rather than the first one picked.
  for (const auto& l : libraries) {
    if (l.name != rest) continue;
    if (found)
      return unexpected(
          CmdError::make("badArgs", "more than one library is named " + std::string(rest))
              .with_hint("use library:#<id> (orvane get libraries shows the ids)"));
    found = &l;
  }
  if (!found) return not_found();
  return *found;
}

ChangeDescriptor update_library_descriptor(std::function<RemovalConfirmSteps()> steps) {
  ChangeDescriptor d;
  d.verb = "update";
  d.target = "library";
  d.prepare = [steps](ChangeContext& context) -> Result<PreparedChange, CmdError> {
    const CmdRequest& r = context.request;
    auto confirm = r.flags.find("confirm-removals");
    if (confirm == r.flags.end())
      return unexpected(CmdError::make("internal", "update library has no mutation handler"));
    // Any flag besides these three is refused before the library list is read, so a confirmation
    // is not mixed with another change.
    for (const auto& [name, values] : r.flags)
      if (name != "confirm-removals" && name != "yes" && name != "dry-run")
        return unexpected(
            CmdError::make("badArgs", "--confirm-removals cannot be combined with --" + name)
                .with_hint("confirm the removals first, then make the other change"));
    const RemovalConfirmSteps s = steps();
    if (!s.libraries || !s.held)
      return unexpected(CmdError::make("notReady", "the catalogue is not ready yet")
                            .with_hint("wait until the app has started, then retry"));
    auto libraries = s.libraries();
    ORVANE_TRY(libraries);
    // A request without references passes an empty string, which fails the prefix check and gives
    // the badArgs reply.
    auto library = find_library_ref(*libraries, r.refs.empty() ? std::string() : r.refs.front());
    ORVANE_TRY(library);
    Target target{*library, std::nullopt};
    const auto held = s.held();
    if (auto it = held.find(library->id); it != held.end()) target.held = it->second;
    PreparedChange prepared;
    prepared.state = target;
    return prepared;
  };
  d.apply = [steps](ChangeContext& context, PreparedChange& prepared) -> ChangeOutcome {
    // The cast must name the exact type stored by prepare; std::any_cast throws on any other.
    const auto& target = std::any_cast<const Target&>(prepared.state);
    const LibraryName& l = target.library;
    const bool dry = context.dry_run;
    if (!target.held) return done(library_result(l, dry, 0, std::nullopt), 0);  // nothing to confirm
    const RemovalConfirmSteps s = steps();
    // A missing callback and a callback without an answer end in the same notReady error.
    auto answer = s.confirm ? s.confirm(l.id, dry) : std::nullopt;
    if (!answer)
      return ChangeOutcome::failed(
          CmdError::make("notReady",
                         "realtime updates are not running, so the hold cannot be lifted now")
              .with_hint("wait until the app has started, then retry"));
    using Kind = RemovalConfirmation::Kind;
    switch (answer->kind) {
      case Kind::Applied:
        // A dry run leaves the hold in place, so it is reported again; after a real run sync_held
        // is null.
        return done(library_result(l, dry, answer->removed, dry ? target.held : std::nullopt),
                    answer->removed);
      // The hold was there while preparing but is gone now, which counts as success with 0 rows
      // removed.
      case Kind::NotHeld:
        return done(library_result(l, dry, 0, std::nullopt), 0);
      case Kind::NotConnected:
        return ChangeOutcome::failed(
            CmdError::make("unreadable",
                           "the library's storage is not connected, so nothing was removed: the "
                           "folder at its path is not the one its files were catalogued in "
                           "(a drive that is not mounted leaves an empty folder behind)")
                .with_hint("connect or mount the library's drive (orvane get libraries shows the "
                           "path and whether it is connected), then retry"));
      case Kind::StillHeld:
        return ChangeOutcome::failed(
            CmdError::make(
                "unreadable",
                "the library's folder cannot be read, so nothing was removed: " + answer->reason)
                .with_hint("connect the drive or fix the folder (orvane get libraries shows the "
                           "path), then retry"));
      case Kind::Busy:
        return ChangeOutcome::failed(
            CmdError::make("busy",
                           "the library is being scanned or changed, so nothing was removed")
                .with_hint("retry in a moment"));
      // Leaves the switch for the general error below, which carries the reason from the answer.
      case Kind::Failed:
        break;
    }
    return ChangeOutcome::failed(
        CmdError::make("internal", "the removals could not be applied: " + answer->reason)
            .with_hint("see the app's log for the reason"));
  };
  return d;
}

}  // namespace orvane::cli
