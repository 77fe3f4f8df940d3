#pragma once
// Once the program is asked to end, a change that runs in steps stops before
// its next step and takes back the steps it applied, as a cancel does: the
// exit waits for no long change, and nothing is left half made. Set once,
// never reset.
namespace orvane::domain::mutation {

void stop_changes_for_exit();
bool changes_stopped_for_exit();

}  // namespace orvane::domain::mutation
