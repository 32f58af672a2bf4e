#pragma once

#include <QObject>
#include <Qt>

#include <functional>

// Steps put off by a number of milliseconds. The dialogs and the start-up sequence put theirs off
// through one of these so that tests can replace Qt's timers with a clock of their own and run the
// steps in due order, whatever the machine's speed.
namespace step_timer {

// Runs `step` once `ms` have passed, unless `owner` is gone by then.
using Scheduler = std::function<void(int ms, QObject* owner, std::function<void()> step)>;

// Through `hook` when one is set, otherwise a single-shot Qt timer of `type` on `owner`.
void after(const Scheduler& hook, int ms, Qt::TimerType type, QObject* owner, std::function<void()> step);

}  // namespace step_timer
