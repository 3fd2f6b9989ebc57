#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/api/clock.hpp"
#include "platform/workbench/clock.hpp"

using platform::workbench::WorkbenchClock;

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::Clock::set(nullptr); }
};

TEST_F(ClockTest, WithoutAnInstalledClockTheSteadyClockAnswers) {
  platform::Clock::set(nullptr);
  EXPECT_EQ(platform::Clock::get(), platform::Clock::real());
  const double a = platform::monotonic_seconds();
  platform::sleep_seconds(0.002);
  const double b = platform::monotonic_seconds();
  EXPECT_GE(b - a, 0.002);
}

TEST_F(ClockTest, AdvancedStepsPerReadingAndSleepsAdvanceAtOnce) {
  auto clock = WorkbenchClock::install(50.0);
  EXPECT_EQ(platform::Clock::get(), clock);
  EXPECT_DOUBLE_EQ(platform::monotonic_seconds(), 50.0);
  EXPECT_DOUBLE_EQ(platform::monotonic_seconds(), 50.0);
  clock->advance(2.5);
  EXPECT_DOUBLE_EQ(platform::monotonic_seconds(), 52.5);
  clock->advance(-1.0);  // time never runs back
  EXPECT_DOUBLE_EQ(clock->now(), 52.5);

  // Each reading answers, then moves the clock on: a loop that only polls reaches its deadline.
  clock->stepPerReading(0.25);
  const double start = platform::monotonic_seconds();
  int polls = 0;
  while (platform::monotonic_seconds() - start < 3.0) ++polls;
  EXPECT_EQ(polls, 11);
  clock->stepPerReading(0.0);

  const double before = clock->now();
  platform::sleep_seconds(0.15);
  platform::sleep_seconds(0.0);
  EXPECT_DOUBLE_EQ(clock->now(), before + 0.15);
  EXPECT_EQ(clock->sleeps(), 2);
  EXPECT_DOUBLE_EQ(clock->sleptSeconds(), 0.15);
  EXPECT_GE(clock->readings(), 15);
}

TEST_F(ClockTest, BlockingSleepersWakeWhenTheTestAdvancesPastTheirTime) {
  auto clock = WorkbenchClock::install(0.0);
  clock->sleepMode(WorkbenchClock::SleepMode::Block);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock->sleep(5.0);
    woke = true;
  });
  // Wait until the thread is asleep, then move the clock short of its time and past it.
  while (clock->sleeps() == 0) std::this_thread::yield();
  clock->advance(4.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke.load());
  clock->advance(1.0);
  sleeper.join();
  EXPECT_TRUE(woke.load());
  EXPECT_DOUBLE_EQ(clock->now(), 5.0);

  // A released clock lets every sleeper go at once.
  std::thread late([&] { clock->sleep(100.0); });
  while (clock->sleeps() < 2) std::this_thread::yield();
  clock->release();
  late.join();
  EXPECT_DOUBLE_EQ(clock->now(), 5.0);
}

}  // namespace
