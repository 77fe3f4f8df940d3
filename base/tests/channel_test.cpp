/*
 * Exercises a fixed-capacity queue between threads: order, blocking when full, refusal after close
 * and delivery of what was already queued. Blocking calls are paired with a second thread, and
 * close is what ends a waiting sender or a receive loop.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "test_support/deadline.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, DeliversInOrderAndDrainsAfterClose) {
  BoundedChannel<int> channel(4);
  EXPECT_TRUE(channel.send(1));
  EXPECT_TRUE(channel.send(2));
  channel.close();
  EXPECT_FALSE(channel.send(3));
  EXPECT_EQ(channel.receive(), 1);
  EXPECT_EQ(channel.receive(), 2);
  EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(BoundedChannel, FullChannelRefusesTrySendAndBlocksSend) {
  BoundedChannel<int> channel(1);
  EXPECT_TRUE(channel.try_send(1));
  EXPECT_FALSE(channel.try_send(2));
  orvane::testing::DeadlineThread consumer([&] {
    // Gives the main thread time to reach send(2) while the channel is still full; the assertions
    // hold in either order.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(channel.receive(), 1);
  });
  EXPECT_TRUE(channel.send(2));  // waits for the consumer
  consumer.join_within("the consumer never received");
  EXPECT_EQ(channel.try_receive(), 2);
  EXPECT_EQ(channel.receive_for(10ms), std::nullopt);
}

TEST(BoundedChannel, SendWaitsWhileFullInsteadOfGrowing) {
  constexpr int kCapacity = 3;
  BoundedChannel<int> channel(kCapacity);
  std::atomic<int> sent{0};
  std::thread producer([&] {
    for (int i = 0; i < 10; ++i) {
      if (!channel.send(i)) return;
      sent.fetch_add(1);
    }
  });
  // A correct channel never lets more than its capacity through without a
  // receiver; one that grows would have sent all ten long before this.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (sent.load() < kCapacity && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(sent.load(), kCapacity) << "the producer never filled the channel";
  // Time for a fourth send to slip through. sent rises only after send returns, so a producer
  // blocked on value 3 leaves it at 3.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sent.load(), kCapacity) << "send went past a full channel";
  EXPECT_FALSE(channel.try_send(99));
  // Must come before the join: it makes the blocked send return false, which ends the producer.
  // Value 3 was never queued, so only 0, 1 and 2 are received.
  channel.close();
  producer.join();
  for (int want = 0; want < kCapacity; ++want) EXPECT_EQ(channel.receive(), want);
  EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(BoundedChannel, ManyProducersLoseNothing) {
  BoundedChannel<int> channel(8);
  std::vector<std::unique_ptr<orvane::testing::DeadlineThread>> producers;
  for (int p = 0; p < 4; ++p) {
    producers.push_back(std::make_unique<orvane::testing::DeadlineThread>([&] {
      for (int i = 0; i < 1000; ++i) channel.send(1);
    }));
  }
  // Needs no atomic, since only the consumer writes it and the test reads it after joining.
  long total = 0;
  orvane::testing::DeadlineThread consumer([&] {
    while (auto v = channel.receive()) total += *v;
  });
  for (auto& p : producers) p->join_within("a producer stayed blocked");
  // Closing before the producers finish would refuse their remaining sends and leave the total
  // below 4 × 1000.
  channel.close();
  consumer.join_within("the consumer did not see the close");
  EXPECT_EQ(total, 4000);
}

}  // namespace
}  // namespace orvane
