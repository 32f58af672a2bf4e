#pragma once

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace clock_internal {
class SystemClock;
}

// A flag raised once, from any thread, to stop work in flight; it stays raised. The work looks at it
// between its steps, and a worker's rest on the clock (Clock::rest) ends at once when it is raised.
class StopFlag {
public:
    StopFlag() = default;
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    void raise();
    bool raised() const { return m_raised.load(); }
    // The flag itself, for code that looks at a plain flag (FfmpegRunner::run).
    const std::atomic<bool>* flag() const { return &m_raised; }

    // For a clock that puts a thread to rest: blocks until `over()` holds or the flag is raised;
    // `over` is looked at again after each wake(). It runs under the flag's lock and must not block.
    void waitUntil(const std::function<bool()>& over) const;
    void wake() const;
    // How many threads wait on it now, in a rest.
    int waiting() const;

private:
    friend class clock_internal::SystemClock;  // rests until a time of the system's clock

    std::atomic<bool> m_raised{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_waiting = 0;  // under m_mutex
};

// The one source of time for everything the program times: how long a mirror took to answer, the
// rate limits of error reports, FFmpeg's time limits, the thumbnail pass's rest between grabs, the
// start-up's splash times and the dialogs' timelines. Each reads the time and puts its steps off
// through Clock::current(), so a test that installs a clock of its own (see ClockOverride) moves them
// all, step by step, whatever the machine's speed.
//
// A few waits keep the system's time on purpose, because what they wait for runs on the system's
// time and a test's stepped clock must not hold them still: the HTTP client's time limits on real
// sockets (http_client.cpp), the bounded waits on an FFmpeg process being started, polled or killed
// (ffmpeg_runner.cpp), the error reports' flush at the program's end (error_reporter.cpp) and, in the
// platform layer below this one, the wait at the end of a Windows session and the time limit of the
// D-Bus call that shows a file. Each says so where it stands, with a "system time:" comment, and a
// check of the sources (tests/check_clock.sh) refuses any other.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds from a fixed point; never goes back. May be read from any thread.
    virtual qint64 nowMs() const = 0;
    // Runs `step` on `context`'s thread once `ms` have passed, unless `context` is gone by then.
    // Call it on `context`'s thread, which needs an event loop.
    virtual void after(int ms, QObject* context, std::function<void()> step) = 0;
    // Blocks the calling thread until `ms` have passed, or until `stop` is raised; false when `stop`
    // was raised. For worker threads, which have no event loop to put a step off on.
    virtual bool rest(int ms, const StopFlag& stop) = 0;

    // The clock in use: the system's (a monotonic timer and Qt's precise single-shot timers), unless
    // a ClockOverride put another in its place.
    static Clock& current();
};

// Puts `clock` in the place of the one in use for as long as it lives, then puts the earlier one
// back. For tests; installed before the code that reads the time starts, and kept until it ends.
class ClockOverride {
public:
    explicit ClockOverride(Clock& clock);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    Clock* m_previous;
};
