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
// ORVANE_E2E_SLOW_JOURNAL_WRITE="<kind>:<ms>" waits ms before every write of
// that kind instead: a change of a few steps on a small fixture then runs as
// long as a large one, for a test that acts while it runs.
#include <cstdint>
#include <string_view>

namespace orvane::domain::mutation {

// `seq` is the step's number for a record write, 0 for the others.
void kill_at_journal_write_if_asked(std::string_view what, std::uint32_t seq);
void slow_journal_write_if_asked(std::string_view what);

}  // namespace orvane::domain::mutation
