#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>

// The one source of time for everything the program times: how long a mirror took to answer, the
// rate limits of error reports, FFmpeg's time limits, the start-up's splash times and the dialogs'
// timelines. Each reads the time and puts its steps off through Clock::current(), so a test that
// installs a clock of its own (see ClockOverride) moves them all, step by step, whatever the
// machine's speed. Two waits keep the system's time on purpose: the HTTP client's time limits, which
// bound real waits on the network (see http_client.cpp), and the platform layer's wait at the end of
// a Windows session, which lies below this layer.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds from a fixed point; never goes back. May be read from any thread.
    virtual qint64 nowMs() const = 0;
    // Runs `step` on `context`'s thread once `ms` have passed, unless `context` is gone by then.
    // Call it on `context`'s thread, which needs an event loop.
    virtual void after(int ms, QObject* context, std::function<void()> step) = 0;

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
