/*
 * Sends a put-off step to the test hook when one is set, otherwise to a single-shot Qt timer.
 */
#include "gui/step_timer.h"

#include <QTimer>

namespace step_timer {

void after(const Scheduler& hook, int ms, Qt::TimerType type, QObject* owner, std::function<void()> step)
{
    if (hook)
        hook(ms, owner, std::move(step));
    else
        QTimer::singleShot(ms, type, owner, std::move(step));
}

}  // namespace step_timer
