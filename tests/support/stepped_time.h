#pragma once

#include "core/clock.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace test_support {

// The test's own clock, in the program's place for as long as it lives: what the code puts off runs
// only when the test moves the time on, in the order it falls due, so a busy machine changes nothing.
// Like one of Qt's timers with a context object, a step whose context is gone by its time is
// dropped. A worker thread that rests on it (Clock::rest) sleeps until the test has moved the time on
// by the rest, or until its stop flag is raised; a rest still being taken when the clock goes ends
// then. The time may be read from any thread; the time is moved on the test's thread.
class SteppedTime : public Clock {
public:
    SteppedTime() { m_installed.emplace(*this); }
    ~SteppedTime() override
    {
        m_installed.reset();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_gone = true;
        for (const Rest* resting : m_rests)
            resting->stop->wake();
        m_restEnded.wait(lock, [this] { return m_rests.empty(); });
    }

    // Milliseconds since the clock was made.
    qint64 nowMs() const override
    {
        const qint64 now = m_now.load();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_readings.push_back(now);
        return now;
    }

    // Puts `step` off by `ms` from now.
    void after(int ms, QObject* context, std::function<void()> step) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(Step{m_now.load() + ms, ms, context, std::move(step), false});
    }

    // Blocks the calling thread, a worker's, until advanceTo() has moved the time on by `ms` from
    // now, or until `stop` is raised.
    bool rest(int ms, const StopFlag& stop) override
    {
        Rest resting{m_now.load() + ms, &stop};
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_gone)
                return !stop.raised();
            m_rests.push_back(&resting);
        }
        stop.waitUntil([&] { return m_now.load() >= resting.until || m_gone.load(); });
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_rests.erase(std::find(m_rests.begin(), m_rests.end(), &resting));
        }
        m_restEnded.notify_all();
        return !stop.raised();
    }

    // Runs each step due by `ms`, in time order (those due together in the order they were put off),
    // the clock standing at each one's time while it runs; then handles the events they caused. The
    // clock ends at `ms`.
    void advanceTo(qint64 ms)
    {
        while (true) {
            QPointer<QObject> context;
            std::function<void()> run;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                const std::optional<size_t> index = nextIndex(ms);
                if (!index)
                    break;
                // Moved out first: the step may put off more steps and so move the list.
                Step& next = m_steps[*index];
                next.done = true;
                m_now.store(next.due);
                context = next.context;
                run = std::move(next.run);
            }
            wakeRests();
            if (context)
                run();
        }
        m_now.store(std::max(m_now.load(), ms));
        wakeRests();
        QCoreApplication::processEvents();
    }

    // Moves the time on until no step is waiting: runs the steps put off so far and those they put
    // off in turn, each at its time, then handles the events they caused. False when steps still
    // waited after `limit` moves (a step that puts itself off again and again).
    bool runAllSteps(int limit = 1000)
    {
        for (int moves = 0; moves < limit && nextDue(); ++moves)
            advanceTo(*nextDue());
        QCoreApplication::processEvents();
        return !nextDue();
    }

    // When the next step falls due, if any is waiting.
    std::optional<qint64> nextDue() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::optional<size_t> index = nextIndex(std::numeric_limits<qint64>::max());
        return index ? std::optional<qint64>(m_steps[*index].due) : std::nullopt;
    }

    // The delays asked for so far, in the order they were asked.
    std::vector<int> delays() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> asked;
        for (const Step& step : m_steps)
            asked.push_back(step.delay);
        return asked;
    }

    // When the rests that worker threads are taking now end, earliest first.
    std::vector<qint64> restsUntil() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<qint64> until;
        for (const Rest* resting : m_rests)
            until.push_back(resting->until);
        std::sort(until.begin(), until.end());
        return until;
    }

    // The times the code read so far, in the order it read them.
    std::vector<qint64> readings() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_readings;
    }

private:
    struct Step {
        qint64 due;
        int delay;
        QPointer<QObject> context;
        std::function<void()> run;
        bool done;
    };

    struct Rest {
        qint64 until;
        const StopFlag* stop;
    };

    // Has each resting thread look at the time again.
    void wakeRests()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const Rest* resting : m_rests)
            resting->stop->wake();
    }

    std::optional<size_t> nextIndex(qint64 by) const
    {
        std::optional<size_t> found;
        for (size_t i = 0; i < m_steps.size(); ++i)
            if (!m_steps[i].done && m_steps[i].due <= by && (!found || m_steps[i].due < m_steps[*found].due))
                found = i;
        return found;
    }

    std::atomic<qint64> m_now{0};
    mutable std::mutex m_mutex;
    mutable std::vector<qint64> m_readings;
    std::vector<Step> m_steps;
    std::vector<const Rest*> m_rests;
    std::condition_variable m_restEnded;
    std::atomic<bool> m_gone{false};
    std::optional<ClockOverride> m_installed;  // in place only once the rest is made
};

}  // namespace test_support
