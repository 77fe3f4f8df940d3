#pragma once
// Probing many files at once on threads of the pool's own. Each worker gives
// itself a descriptor table of its own when it starts (holding only standard
// input, output and error): opening and closing a file then no longer waits
// on the lock of the process's one shared table, which bounds many threads
// probing together at a few hundred thousand files a second whatever they
// hold. A descriptor opened on such a thread means nothing to the others, and
// theirs (the log file, the catalogue, sockets) nothing to it, so the workers
// run only work that opens, reads and closes files of its own and computes;
// what the probe would log there, and work whose probe needs the decoder
// library, are done on the caller's thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "audio_core/audio_error.h"
#include "audio_core/audio_file_info.h"
#include "base/result.h"

namespace orvane::audio_core {

struct ProbedFile {
  Result<AudioFileInfo, AudioParseError> info;
  double parse_ms = 0;  // time spent on this file's headers
};

class ProbePool {
 public:
  // Up to `threads` workers (at least one), each started when a call first
  // has enough files for it. Should the system refuse a private table or a
  // thread, the work still gets done: on a worker sharing the process's table,
  // or on the caller's thread.
  explicit ProbePool(unsigned threads);
  // Joins the workers; no call may be running.
  ~ProbePool();
  ProbePool(const ProbePool&) = delete;
  ProbePool& operator=(const ProbePool&) = delete;

  // parse_audio_file for each of `paths`, results in the same order (never
  // null): the same values and the same errors, file by file, as calls on one
  // thread give (a file missing, unreadable or past the descriptor limit fails
  // alone). Each result is made on the worker that probed its file, not
  // copied into place afterwards. Blocks until all are done. Any thread;
  // calls from several threads share the workers.
  std::vector<std::unique_ptr<ProbedFile>> parse(std::span<const std::filesystem::path> paths);

  // Runs task(i) once for every i in [0, count) on the workers and blocks
  // until all are done. `task` may probe files (parse_audio_file), open, read
  // and close files of its own and compute; it must not log, nor use a
  // descriptor opened elsewhere, nor load a library or start anything that
  // keeps one open. What the probe warns of in task(i) is logged on the
  // caller's thread afterwards; a task(i) whose probe needs the decoder is run
  // again there, and must then give its outcome afresh (assign, not add). Any
  // thread but the pool's own (a task never calls back into the pool); calls
  // from several threads share the workers. The first exception a task throws
  // is thrown here once all have run.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

  // Starts every worker now: the benchmark times `parse` without their
  // start, and tests fork or narrow the descriptor limit with them running.
  void start_all_for_tests();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::audio_core
