#include "core/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

namespace {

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

private:
    QElapsedTimer m_started;
};

SystemClock& systemClock()
{
    static SystemClock clock;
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
