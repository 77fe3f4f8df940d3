#include "base/channel.h"

#include <gtest/gtest.h>

#include <memory>

#include <chrono>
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
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(channel.receive(), 1);
  });
  EXPECT_TRUE(channel.send(2));  // waits for the consumer
  consumer.join_within("the consumer never received");
  EXPECT_EQ(channel.try_receive(), 2);
  EXPECT_EQ(channel.receive_for(10ms), std::nullopt);
}

TEST(BoundedChannel, ManyProducersLoseNothing) {
  BoundedChannel<int> channel(8);
  std::vector<std::unique_ptr<orvane::testing::DeadlineThread>> producers;
  for (int p = 0; p < 4; ++p) {
    producers.push_back(std::make_unique<orvane::testing::DeadlineThread>([&] {
      for (int i = 0; i < 1000; ++i) channel.send(1);
    }));
  }
  long total = 0;
  orvane::testing::DeadlineThread consumer([&] {
    while (auto v = channel.receive()) total += *v;
  });
  for (auto& p : producers) p->join_within("a producer stayed blocked");
  channel.close();
  consumer.join_within("the consumer did not see the close");
  EXPECT_EQ(total, 4000);
}

}  // namespace
}  // namespace orvane
