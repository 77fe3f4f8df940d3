#pragma once
// For end-to-end crash tests of the whole program: in a test profile
// (ORVANE_E2E_DATA_DIR with ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1),
// ORVANE_E2E_KILL_AT_JOURNAL_WRITE="<kind>:<n>" kills the process with
// SIGKILL just before a journal write, so a test cuts a change short at a
// known step rather than after a guessed delay. For the record writes, put
// (a step's record before the step runs, and the undo and redo records) and
// commit (once the step ran), n is the step's number in its change: "commit:2"
// stops a batch after its first step and the second step's writes. For the
// others, begin, forget, clear and the journal states (applying, applied,
// undoing, undone, redoing), n counts those writes from the start.
#include <cstdint>
#include <string_view>

namespace orvane::domain::mutation {

// `seq` is the step's number for a record write, 0 for the others.
void kill_at_journal_write_if_asked(std::string_view what, std::uint32_t seq);

}  // namespace orvane::domain::mutation
