#!/usr/bin/env bash
# Runs the clock check (check_clock.sh) on a small source tree made here, one case a line, and
# compares the lines it refuses with the lines it must refuse: so that the check cannot go blind to a
# way of waiting on the system's time, nor start refusing what is no such wait.
# Usage: check_clock_cases.sh CHECK_SCRIPT
set -uo pipefail
# shellcheck source=check_cases_lib.sh
source "$(dirname "$0")/check_cases_lib.sh"
check="${1:?usage: check_clock_cases.sh CHECK_SCRIPT}"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/core" "$tree/src/engine"

# "refused" or "passed", then the code. Each case stands alone: a plain line follows it.
cases=(
    "refused|QTimer::singleShot(500, this, [this] { nextFile(); });"
    "refused|    QTimer::singleShot(kPageTurnMs, Qt::PreciseTimer, this, step);"
    "refused|QTimer* m_poll = new QTimer(this);"
    "refused|QThread::msleep(20);"
    "refused|QThread::sleep(1);"
    "refused|std::this_thread::sleep_for(std::chrono::milliseconds(5));"
    "refused|changed.wait(&mutex, kWaitSliceMs);"
    "refused|m_thread.wait(5000);"
    "refused|m_idle.wait_for(lock, std::chrono::seconds(2), [this] { return done; });"
    "refused|process.waitForFinished(5000);"
    "refused|process.waitForStarted();"
    "refused|pool.waitForDone(100);"
    "refused|QCoreApplication::processEvents(QEventLoop::AllEvents, 50);"
    "refused|QElapsedTimer elapsed;"
    "refused|const QDeadlineTimer deadline(100);"
    "refused|const auto t = std::chrono::steady_clock::now();"
    "refused|::poll(fds, 1, 100);"
    "refused|if (::select(fd + 1, &set, nullptr, nullptr, &limit) > 0)"
    "refused|curl_multi_wait(multi, nullptr, 0, 100, nullptr);"
    "refused|WaitForSingleObject(handle, 3000);"
    "refused|Sleep(100);"
    "refused|bus.asyncCall(call, 5000);"
    "refused|QThread::msleep(1);  // system time:"
    "refused|QThread::msleep(1);  // waits a little"
    "refused|*timedOut = !m_changed.wait(&m_mutex, 50);"
    "refused| */ QThread::msleep(5);"
    "refused|changed.wait(&mutex, remainingMs);"
    "refused|m_cv.wait(lock, QDeadlineTimer(kSliceMs));"
    "refused|log(QStringLiteral(\"see https://qublo.app\")); QThread::msleep(5);"
    "refused|const QChar quote = '\"'; QThread::msleep(5); // \""
    "passed|QTimer::singleShot(0, this, [this] { launch(); });"
    "passed|#include <QTimer>"
    "passed|// a QTimer here would fire late under load"
    "passed|m_pool.waitForDone();"
    "passed|m_thread.wait();"
    "passed|changed.wait(&mutex);"
    "passed|m_idle.wait(lock, [this] { return done; });"
    "passed|m_cv.wait(lock, isDone);"
    "passed|m_cv.wait(lock, std::move(pred));"
    "passed| * a QTimer would fire late under load"
    "passed|*/"
    "passed|log(QStringLiteral(\"QThread::msleep(5) is not called here\"));"
    "passed|box->select();"
    "passed|void ThemedCheckBox::select() { setChecked(true); }"
    "passed|Clock::current().after(100, this, step);"
    "passed|Clock::current().rest(pauseMs, *cancel);"
    "passed|const QDateTime stamp = QDateTime::currentDateTimeUtc();"
    "passed|QThread::msleep(1);  // system time: a wait on a real process"
)
expected=()
{
    write_cases
    # A marker in the comment lines just above a wait covers it; one above other code does not.
    printf '%s\n' '// system time: the end of a killed process,' '// which must not wait for a test' \
        'process.waitForFinished(kKilledEndMs);' 'int plainLine;'
    printf '%s\n' '// system time: not for the line below' 'int plainLine;' 'QThread::msleep(1);' 'int plainLine;'
    expected+=("$((number + 7))")
} >"$tree/src/engine/cases.cpp"
# The clock itself keeps the system's time.
printf '%s\n' 'QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(step));' >"$tree/src/core/clock.cpp"

output=$("$check" "$tree/src")
status=$?
refused=$(sed -nE 's|^clock: [^:]*cases\.cpp:([0-9]+):.*|\1|p' <<<"$output" | tr '\n' ' ')
wanted="$(printf '%s ' "${expected[@]}")"
if [ "$refused" != "$wanted" ] || [ "$status" -eq 0 ] || grep -q 'clock\.cpp' <<<"$output"; then
    echo "the clock check refused lines: $refused"
    echo "it had to refuse lines:        $wanted"
    echo "$output"
    exit 1
fi
echo "clock check: refuses the ${#expected[@]} waits on the system's time and passes the rest"

# A tree with nothing to refuse passes.
: >"$tree/src/engine/cases.cpp"
if ! "$check" "$tree/src" >/dev/null; then
    echo "the clock check refused a tree with no wait"
    exit 1
fi
