#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace test_support {

// A clock of the test's own, for code that lets its timers be put in from outside: what the code
// puts off runs only when the test moves the time on, in the order it falls due, so a busy machine
// changes nothing. Like one of Qt's timers with a context object, a step whose owner is gone by its
// time is dropped.
class SteppedTime {
public:
    // Milliseconds since the clock was made.
    qint64 now() const { return m_now; }

    // Puts `step` off by `ms` from now.
    void schedule(int ms, QObject* owner, std::function<void()> step)
    {
        m_steps.push_back(Step{m_now + ms, ms, owner, std::move(step), false});
    }

    // Runs each step due by `ms`, in time order (those due together in the order they were put off),
    // the clock standing at each one's time while it runs; then handles the events they caused. The
    // clock ends at `ms`.
    void advanceTo(qint64 ms)
    {
        while (const std::optional<size_t> index = nextIndex(ms)) {
            Step& next = m_steps[*index];
            next.done = true;
            m_now = next.due;
            // Moved out first: the step may put off more steps and so move the list.
            const QPointer<QObject> owner = next.owner;
            const std::function<void()> run = std::move(next.run);
            if (owner)
                run();
        }
        m_now = std::max(m_now, ms);
        QCoreApplication::processEvents();
    }

    // When the next step falls due, if any is waiting.
    std::optional<qint64> nextDue() const
    {
        const std::optional<size_t> index = nextIndex(std::numeric_limits<qint64>::max());
        return index ? std::optional<qint64>(m_steps[*index].due) : std::nullopt;
    }

    // The delays asked for so far, in the order they were asked.
    std::vector<int> delays() const
    {
        std::vector<int> asked;
        for (const Step& step : m_steps)
            asked.push_back(step.delay);
        return asked;
    }

private:
    struct Step {
        qint64 due;
        int delay;
        QPointer<QObject> owner;
        std::function<void()> run;
        bool done;
    };

    std::optional<size_t> nextIndex(qint64 by) const
    {
        std::optional<size_t> found;
        for (size_t i = 0; i < m_steps.size(); ++i)
            if (!m_steps[i].done && m_steps[i].due <= by && (!found || m_steps[i].due < m_steps[*found].due))
                found = i;
        return found;
    }

    qint64 m_now = 0;
    std::vector<Step> m_steps;
};

}  // namespace test_support
