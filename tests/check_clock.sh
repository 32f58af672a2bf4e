#!/usr/bin/env bash
# Checks that timed behaviour takes its time from the program's clock (src/core/clock.*) and from
# nowhere else: no timer with a delay, no sleep, no wait bounded by the system's time and no reading
# of the system's monotonic time anywhere in SRC_DIR but the clock itself. A wait that must keep the
# system's time (one on a real socket or a real process, which a test's stepped clock must not hold
# still, or one in the platform layer, which lies below the clock) says so where it stands, with a
# marker comment on its line or in the comment lines just above it:
#     // system time: <why>
# so the exceptions are read in the source and this check keeps no list of files.
#
# What counts, on code outside comments (include lines aside):
#  - any QTimer but QTimer::singleShot(0, ...), which only hands work to the event loop: a delay, an
#    interval or a timer object; likewise QBasicTimer, QChronoTimer, startTimer() and timerEvent();
#  - sleeps: sleep(), msleep(), usleep(), nanosleep(), std::this_thread::sleep_for/_until, Sleep();
#  - waits with a time: QWaitCondition::wait(&mutex, time), a wait(x, time) whose time is a number,
#    a k-constant, a QDeadlineTimer or a std::chrono value, QThread::wait(time), wait_for/wait_until,
#    tryLock(time), try_lock_for/_until, tryAcquire(n, time), QThreadPool::waitForDone(time),
#    processEvents(flags, time), every QProcess or socket waitFor...() (without an argument they wait
#    30 s), poll/select/epoll time-outs, curl_multi_poll/_wait, WaitForSingleObject and the like,
#    a D-Bus call's time limit (asyncCall(message, time), setTimeout());
#  - the system's monotonic time: QElapsedTimer, QDeadlineTimer, std::chrono's steady and
#    high-resolution clocks, clock_gettime(), GetTickCount(), QueryPerformanceCounter().
# The calendar date of a log line or a report (QDateTime::current..., std::chrono::system_clock) is no
# timing and does not count; nor does an untimed wait (a condition's wait with a predicate, a lambda
# or a named one, a pool's or a thread's wait without an argument), nor the words of a string.
set -uo pipefail
src="${1:?usage: check_clock.sh SRC_DIR}"
src="${src%/}"

patterns=(
    '\bQTimer\b'
    '\bQBasicTimer\b|\bQChronoTimer\b|\bstartTimer[[:space:]]*\(|\btimerEvent[[:space:]]*\('
    '\b(sleep|msleep|usleep|nanosleep|sleep_for|sleep_until|Sleep|SleepEx)[[:space:]]*\('
    '\bwait[[:space:]]*\([[:space:]]*&[^,()]+,|\bwait[[:space:]]*\([^,()]+,[[:space:]]*([0-9]|k[A-Z]|QDeadlineTimer|std::chrono)'
    '\bwait[[:space:]]*\([[:space:]]*([0-9]|k[A-Z]|QDeadlineTimer|std::chrono)'
    '\b(wait_for|wait_until|try_lock_for|try_lock_until)[[:space:]]*\('
    '\btryLock[[:space:]]*\([[:space:]]*[^)[:space:]]|\btryAcquire[[:space:]]*\([^)]*,'
    '\bwaitForDone[[:space:]]*\([[:space:]]*[^)[:space:]]'
    '\bprocessEvents[[:space:]]*\([^)]*,'
    '\bwaitFor(Started|Finished|ReadyRead|BytesWritten|Connected|Disconnected|NewConnection|Encrypted)[[:space:]]*\('
    '\b(poll|ppoll|pselect|epoll_wait)[[:space:]]*\(|(^|[^[:alnum:]_])::select[[:space:]]*\('
    '\bcurl_multi_(poll|wait)[[:space:]]*\('
    '\basyncCall[[:space:]]*\([^,()]+,[[:space:]]*([0-9]|k[A-Z])|\bsetTimeout[[:space:]]*\('
    '\b(WaitForSingleObject|WaitForMultipleObjects|MsgWaitForMultipleObjects|SleepConditionVariable[A-Z]*)[[:space:]]*\('
    '\bQElapsedTimer\b|\bQDeadlineTimer\b|\b(steady_clock|high_resolution_clock)\b'
    '\bclock_gettime[[:space:]]*\(|\bGetTickCount(64)?[[:space:]]*\(|\bQueryPerformanceCounter[[:space:]]*\('
)
allowed='QTimer::singleShot[[:space:]]*\([[:space:]]*0[[:space:]]*,'
marker='//[[:space:]]*system time:[[:space:]]*[^[:space:]]'

args=()
for pattern in "${patterns[@]}"; do
    args+=(-e "$pattern")
done

# Whether line `number` of `file` carries the marker, or follows comment lines of which one does.
marked() {
    local file="$1" number="$2" line
    line="$(sed -n "${number}p" "$file")"
    grep -qE "$marker" <<<"$line" && return 0
    while [ "$number" -gt 1 ]; do
        number=$((number - 1))
        line="$(sed -n "${number}p" "$file")"
        grep -qE '^[[:space:]]*//' <<<"$line" || return 1
        grep -qE "$marker" <<<"$line" && return 0
    done
    return 1
}

files=$(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) ! -path "$src/core/clock.h" ! -path "$src/core/clock.cpp" | wc -l)
status=0
while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    number="${rest%%:*}"
    line="${rest#*:}"
    case "$file" in
        "$src"/core/clock.h | "$src"/core/clock.cpp) continue ;;  # the clock itself
    esac
    # Only code counts: not a comment, not an include line, not a string, not a singleShot(0, ...).
    # The strings go before the comment is cut off, so that a "//" in one ("https://...") cuts
    # nothing; a line of a block comment begins with "* " or is a "*" alone, and what follows a "*/"
    # is code again (so is a line that begins with "*" and goes on with code: *timedOut = ...).
    code="$(sed -E "s/'([^'\\\\]|\\\\.)'/''/g; s/\"([^\"\\\\]|\\\\.)*\"/\"\"/g" <<<"$line")"
    code="${code%%//*}"
    trimmed="${code#"${code%%[![:space:]]*}"}"
    trimmed="${trimmed%"${trimmed##*[![:space:]]}"}"
    case "$trimmed" in
        '#include'* | '* '* | '*'$'\t'* | '*' | '/*'*) continue ;;
        '*/'*) code="${trimmed#\*/}" ;;  # the end of a block comment, and code after it
    esac
    code="$(sed -E "s/$allowed//g" <<<"$code")"
    grep -qE "${args[@]}" <<<"$code" || continue
    marked "$file" "$number" && continue
    echo "clock: $file:$number: $line"
    status=1
done < <(grep -rnE --include='*.h' --include='*.cpp' "${args[@]}" "$src" | sort -t: -k1,1 -k2,2n)

if [ "$status" -ne 0 ]; then
    echo "clock: the lines above time something on the system's clock. Take the time from"
    echo "Clock::current() (core/clock.h), or mark a wait that must keep the system's time with"
    echo "'// system time: <why>' on its line or in the comment just above it."
elif [ "$files" -eq 0 ]; then
    echo "clock: no source file under $src"
    status=1
else
    echo "clock: $files files take their time from the program's clock or say why not"
fi
exit "$status"
