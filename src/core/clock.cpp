#include "core/clock.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>

#include <chrono>

void StopFlag::raise()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_raised = true;
    }
    m_changed.notify_all();
}

void StopFlag::waitUntil(const std::function<bool()>& over) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    m_changed.wait(lock, [&] { return m_raised.load() || over(); });
    --m_waiting;
}

int StopFlag::waiting() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}

void StopFlag::wake() const
{
    // Taken and let go, so that a waiter between its look at `over` and its sleep is not missed.
    { const std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}

namespace clock_internal {

class SystemClock : public Clock {
public:
    SystemClock() { m_started.start(); }

    qint64 nowMs() const override { return m_started.elapsed(); }

    // Precise: a coarse timer may fire up to 5 % early, which the dialogs' and the splash's
    // timelines must not.
    void after(int ms, QObject* context, std::function<void()> step) override
    {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(step));
    }

    bool rest(int ms, const StopFlag& stop) override
    {
        const qint64 due = nowMs() + ms;
        std::unique_lock<std::mutex> lock(stop.m_mutex);
        ++stop.m_waiting;
        const auto counted = qScopeGuard([&stop] { --stop.m_waiting; });  // the lock is still held
        while (!stop.raised()) {
            const qint64 left = due - nowMs();
            if (left <= 0)
                return true;
            stop.m_changed.wait_for(lock, std::chrono::milliseconds(left));
        }
        return false;
    }

private:
    QElapsedTimer m_started;
};

}  // namespace clock_internal

namespace {

clock_internal::SystemClock& systemClock()
{
    static clock_internal::SystemClock clock;
    return clock;
}

std::atomic<Clock*> g_installed{nullptr};

}  // namespace

Clock& Clock::current()
{
    Clock* installed = g_installed.load();
    return installed ? *installed : systemClock();
}

ClockOverride::ClockOverride(Clock& clock) : m_previous(g_installed.exchange(&clock)) {}

ClockOverride::~ClockOverride() { g_installed.store(m_previous); }
