#pragma once
// Runs a handful of independent reads side by side on a few threads kept for
// the purpose: a page's rows lie in several libraries, each a database of its
// own, and starting a thread per library cost more than a page's reads take.
#include <cstddef>
#include <functional>

namespace orvane::domain::search {

// At most this many tasks run at once (the caller and the kept threads).
inline constexpr std::size_t kSideBySideReaders = 8;

// Runs task(0) .. task(n - 1) and returns when all have ended. The calling
// thread takes tasks too, in turn with the kept threads, so a thread slow to
// wake on a busy machine only means the caller runs more of them itself. An
// exception thrown by a task is thrown here once every task has ended.
void run_side_by_side(std::size_t n, const std::function<void(std::size_t)>& task);

}  // namespace orvane::domain::search
