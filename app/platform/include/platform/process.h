#pragma once
// Facts about processes and the machine.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::platform {

// The running executable's path, or none when the system does not tell.
std::optional<std::filesystem::path> executable_path();

// This process's id.
pid_t current_pid();

// True when a process with this id exists (also one of another user's).
bool process_exists(pid_t pid);

// When the process with this id started, in clock ticks since boot; with the
// id it names one process, since an id is reused only after its process ended.
// None when no such process exists or the system does not tell.
std::optional<unsigned long long> process_start_ticks(pid_t pid);

// The current folder, or "." when it cannot be read.
std::filesystem::path working_folder();

// The processor count the system reports, 1 when it reports none.
unsigned processor_count();

// True when SIGINT, SIGTERM or SIGHUP arrived and waits, blocked, for the
// program's exit loop: long start-up work asks this to stop early instead of
// holding the exit back until it is done. Any thread.
bool exit_signal_pending();

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE
// instead of ending this process by SIGPIPE, so the writer can say what
// failed. Programs this process then executes inherit it.
void ignore_broken_pipe_signal();

// Puts the calling thread below normal priority (one nice step), so
// background work yields to the window and to playback. The error text when
// the system refuses; the thread then runs on at normal priority.
std::optional<std::string> lower_thread_priority();

}  // namespace orvane::platform
