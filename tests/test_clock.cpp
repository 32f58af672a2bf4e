// The program's clock as the system runs it, for a worker thread's rest: it lasts its length, and its
// stop flag ends it at once. (The tests elsewhere put their own stepped clock in its place.)
#include "core/clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

TEST(SystemClock, ARestLastsItsLengthAndItsStopFlagEndsItAtOnce)
{
    Clock& clock = Clock::current();

    // At least its length, by the clock and by the system's own timer; a busy machine only makes it
    // longer.
    const StopFlag idle;
    QElapsedTimer measured;
    measured.start();
    const qint64 from = clock.nowMs();
    EXPECT_TRUE(clock.rest(50, idle));
    EXPECT_GE(clock.nowMs() - from, 50);
    EXPECT_GE(measured.elapsed(), 50);
    EXPECT_TRUE(clock.rest(0, idle));

    // An hour's rest ends when its flag is raised, and says that it was stopped. (What the worker uses
    // is shared with it, so that a worker deaf to its flag can be left behind.)
    struct Rest {
        StopFlag stop;
        std::promise<bool> ended;
    };
    const auto rest = std::make_shared<Rest>();
    std::thread worker([rest, &clock] {
        rest->ended.set_value(clock.rest(60 * 60 * 1000, rest->stop));
    });
    const bool resting = test_support::waitUntil([&] { return rest->stop.waiting() == 1; }, 60000);
    rest->stop.raise();
    std::future<bool> outcome = rest->ended.get_future();
    if (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        worker.detach();
        FAIL() << "the raised flag did not end the rest";
    }
    worker.join();
    EXPECT_TRUE(resting) << "the worker did not rest";
    EXPECT_FALSE(outcome.get());

    // A flag raised before the rest ends it before it starts.
    EXPECT_FALSE(clock.rest(60 * 60 * 1000, rest->stop));
}
