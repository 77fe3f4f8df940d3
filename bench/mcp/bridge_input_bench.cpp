// The bridge's reader of standard input: one 64 MiB line against the same
// bytes as 65,536 lines of 1 KiB, both through a pipe in the reader's 8 KiB
// reads. Prints each time and their ratio, which stays near 1 while every
// byte is searched once.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bridge_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

double read_through_pipe(const std::string& bytes) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  orvane::bridge::BridgeEvents events;
  auto start = Clock::now();
  std::thread writer([&] {
    std::string_view left = bytes;
    while (!left.empty()) {
      ssize_t n = ::write(fds[1], left.data(), left.size());
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fds[1]);
  });
  std::thread reader([&] { orvane::bridge::read_client_lines(fds[0], events); });
  std::size_t got = 0;
  while (true) {
    auto next = events.wait(std::nullopt);
    if (next.kind != orvane::bridge::BridgeEvents::Next::Kind::Line) break;
    got += next.line.size();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  reader.join();
  ::close(fds[0]);
  if (got != bytes.size()) std::fprintf(stderr, "lost bytes: %zu of %zu\n", got, bytes.size());
  return seconds;
}

}  // namespace

int main() {
  constexpr std::size_t kTotal = std::size_t{64} << 20;
  std::string one_line(kTotal - 1, 'x');
  one_line += '\n';
  std::string short_lines;
  short_lines.reserve(kTotal);
  while (short_lines.size() < kTotal) short_lines += std::string(1023, 'x') + "\n";
  const double many = read_through_pipe(short_lines);
  const double one = read_through_pipe(one_line);
  std::printf("bridge stdin, 64 MiB in 8 KiB reads\n");
  std::printf("  65,536 lines of 1 KiB: %.3f s\n", many);
  std::printf("  one line of 64 MiB:    %.3f s\n", one);
  std::printf("  ratio one line / many lines: %.2f\n", one / many);
  return 0;
}
