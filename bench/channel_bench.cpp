// Throughput of the bounded channel that carries progress and work items
// between threads.
#include <benchmark/benchmark.h>

#include <thread>

#include "base/channel.h"

namespace {

// Each iteration sends 100,000 integers through a new channel, so thread start and join are timed
// too.
void BM_ChannelHandOff(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  constexpr int kItems = 100'000;
  for (auto _ : state) {
    orvane::BoundedChannel<int> channel(capacity);
    std::thread producer([&] {
      for (int i = 0; i < kItems; ++i) channel.send(i);
      // Ends the receive loop below, which otherwise would never reach the join.
      channel.close();
    });
    long sum = 0;
    while (auto v = channel.receive()) sum += *v;
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
// Wall time, because the main thread's processor time would leave out the producer's.
BENCHMARK(BM_ChannelHandOff)->Arg(1)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace
