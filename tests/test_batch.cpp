/*
 * Tests the batch runner end to end with the real FFmpeg. Clips are made once into a shared store
 * and copied into a fresh folder for each test; the copies form the queue of a BatchJob. The
 * runner's signals are collected into a Record, and the test polls that record with waitUntil
 * until the finished signal has set an outcome. Each output is checked by running FFmpeg on it and
 * reading its stream report (probe). The runner reads the per-file choices from the hooks again
 * for each file, so some tests change them from signal handlers to steer later files. Where a test
 * checks the log, applog is opened before start and closed after the outcome.
 */
#include "app/log.h"
#include "engine/batch_runner.h"
#include "engine/progress_parser.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <optional>
#include <vector>

using test_support::ffmpegPath;
using test_support::waitUntil;

namespace {

// Clips made once for the whole program and copied into each test's own folder.
struct ClipStore {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

ClipStore& clips()
{
    // The lambda runs once, on the first call, because a function-local static is initialised only
    // once; every later call returns the same store.
    static ClipStore* store = [] {
        auto* s = new ClipStore;
        // The first test reads these fields back: 160x120 pictures lasting 2 s, 2 s and 3 s, with
        // sound for a and c but not b.
        test_support::makeClip(s->path("a.mp4"), {160, 120, 2.0, true});
        test_support::makeClip(s->path("b.mp4"), {160, 120, 2.0, false});
        test_support::makeClip(s->path("c.mp4"), {160, 120, 3.0, true});
        // Long enough at this size that a stop lands while FFmpeg still encodes it.
        test_support::makeClip(s->path("long.mp4"), {640, 480, 8.0, true});
        // A text file with a video's name: FFmpeg cannot read it, and the failure test expects
        // "Invalid data found when processing input" and exit code 1 in the log.
        QFile bad(s->path("bad.mp4"));
        if (bad.open(QIODevice::WriteOnly))
            bad.write("this is a text file, not a video\n");
        return s;
    }();
    return *store;
}

// What FFmpeg reports about a file it reads.
struct Probe {
    bool readable = false;
    bool h264 = false;
    bool aac = false;
    bool mp3 = false;
    QString size;  // "160x120"
    double duration = 0;
};

// FFmpeg is given only an input, so it prints its report on that input; the exit code is collected
// but not used, and only the text is read.
Probe probe(const QString& path)
{
    int code = -1;
    const QString report = test_support::runFfmpeg({"-hide_banner", "-i", path}, &code);
    Probe p;
    for (const QString& line : report.split('\n')) {
        // A file without a Duration line, such as bad.mp4, keeps duration 0, so readable stays
        // false.
        if (const auto d = progress::parse_duration_line(line))
            p.duration = *d;
        if (line.contains("Stream #0") && line.contains("Video:")) {
            // Set from each video stream line, so the last such line wins; an audio-only output
            // never reaches this and keeps an empty size.
            p.h264 = line.contains("Video: h264");
            // The first ", WxH" on the line, e.g. "..., yuv420p(progressive), 160x120, ..." gives
            // "160x120".
            const QRegularExpressionMatch m = QRegularExpression(", (\\d+x\\d+)").match(line);
            if (m.hasMatch())
                p.size = m.captured(1);
        }
        if (line.contains("Stream #0") && line.contains("Audio: aac"))
            p.aac = true;
        if (line.contains("Stream #0") && line.contains("Audio: mp3"))
            p.mp3 = true;
    }
    p.readable = p.duration > 0;
    return p;
}

// A test folder holding copies of the named clips.
class BatchFolder {
public:
    // Returns the copies' paths in the order of `names`, ready to use as a queue. Any file already
    // at a target is removed first because QFile::copy does not overwrite. A failed copy is only
    // an EXPECT, so its path is still returned.
    QStringList add(const QStringList& names, const QString& sub = {})
    {
        QStringList paths;
        QDir().mkpath(folder(sub));
        for (const QString& name : names) {
            const QString target = QDir(folder(sub)).filePath(name);
            QFile::remove(target);
            EXPECT_TRUE(QFile::copy(clips().path(name), target)) << name.toStdString();
            paths << target;
        }
        return paths;
    }
    // An empty `sub` means the test folder itself.
    QString folder(const QString& sub = {}) const { return sub.isEmpty() ? m_dir.path() : m_dir.filePath(sub); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Everything a runner reported during one batch.
struct Record {
    // Indices from fileStarting, in order of emission.
    std::vector<int> started;
    std::vector<std::pair<int, bool>> finishedFiles;
    // The fourth argument of fileProgress: how far the whole batch has got, which should end near
    // 1.0.
    std::vector<double> globals;
    // Stays empty until finished fires; tests poll for it to know the batch is over.
    std::optional<BatchOutcome> outcome;
    QString error;
};

// Every connection captures `rec` by reference, so `rec` must stay alive for as long as the runner
// can emit.
void watch(BatchRunner& runner, Record& rec)
{
    QObject::connect(&runner, &BatchRunner::fileStarting, [&rec](int i, int, const QString&) { rec.started.push_back(i); });
    QObject::connect(&runner, &BatchRunner::fileProgress,
                     [&rec](int, const QString&, double, double global) { rec.globals.push_back(global); });
    QObject::connect(&runner, &BatchRunner::fileFinished, [&rec](int i, const QString&, const QString&, bool ok) {
        rec.finishedFiles.push_back({i, ok});
    });
    QObject::connect(&runner, &BatchRunner::finished, [&rec](BatchOutcome o, const QString& message) {
        rec.outcome = o;
        rec.error = message;
    });
}

// The base job of every test; tests change its encoder or ffmpeg_path on their own copy.
BatchJob job(const QStringList& queue)
{
    BatchJob j;
    j.ffmpeg_path = ffmpegPath();
    j.queue = queue;
    j.encoder = encoder_arguments(QStringLiteral("H.264 (CPU)"), 3, {});
    return j;
}

// `choices` is captured by value, so every file sees the same choices; tests that change choices
// mid-batch capture by reference instead. Default choices put each output beside its source as
// <stem>_QUBLO.mp4, as the first test checks.
BatchRunner::Hooks plainHooks(FileChoices choices = {})
{
    BatchRunner::Hooks hooks;
    hooks.read_choices = [choices] { return choices; };
    return hooks;
}

// An unreadable log gives an empty string, so the contains() expectations fail and print the empty
// text.
QString readLog(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// ---- the runner on its own ---------------------------------------------------------------------

TEST(BatchRunner, EncodesEveryQueuedFileWithProgressUpToTheWhole)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "b.mp4", "c.mp4"});
    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    ASSERT_TRUE(runner.start(job(queue), plainHooks()));
    EXPECT_TRUE(runner.is_running());
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));

    EXPECT_EQ(*rec.outcome, BatchOutcome::Completed);
    EXPECT_FALSE(runner.is_running());
    EXPECT_EQ(rec.started, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rec.finishedFiles, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}, {2, true}}));
    ASSERT_FALSE(rec.globals.empty());
    // Global progress must never go back, and its last value must lie within 0.02 of 1.0.
    for (size_t k = 1; k < rec.globals.size(); ++k)
        EXPECT_GE(rec.globals[k], rec.globals[k - 1]);
    EXPECT_NEAR(rec.globals.back(), 1.0, 0.02);

    const double seconds[] = {2.0, 2.0, 3.0};
    const bool sound[] = {true, false, true};
    for (int k = 0; k < 3; ++k) {
        // The expected name is the source's complete base name plus "_QUBLO.mp4" in the same
        // folder, e.g. ".../a.mp4" gives ".../a_QUBLO.mp4".
        const QString out = folder.file(QFileInfo(queue[k]).completeBaseName() + "_QUBLO.mp4");
        SCOPED_TRACE(out.toStdString());
        ASSERT_EQ(runner.written_outputs().value(k), out);
        const Probe p = probe(out);
        EXPECT_TRUE(p.h264);
        EXPECT_EQ(p.size, "160x120");
        EXPECT_EQ(p.aac, sound[k]);
        EXPECT_NEAR(p.duration, seconds[k], 0.15);
    }
    EXPECT_EQ(runner.current_process(), nullptr);
}

TEST(BatchRunner, ReadsTheChoicesAgainForEachFile)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "b.mp4", "c.mp4"});
    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    FileChoices choices;
    choices.suffix = "_first";
    // After the first file the user types another suffix; after the second, ticks sound only.
    QObject::connect(&runner, &BatchRunner::fileFinished, [&](int i, const QString&, const QString&, bool) {
        if (i == 0)
            choices.suffix = "_second";
        if (i == 1)
            choices.is_audio_only = true;
    });
    BatchRunner::Hooks hooks;
    hooks.read_choices = [&] { return choices; };
    ASSERT_TRUE(runner.start(job(queue), hooks));
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    EXPECT_EQ(*rec.outcome, BatchOutcome::Completed);

    EXPECT_TRUE(probe(folder.file("a_first.mp4")).h264);
    EXPECT_TRUE(probe(folder.file("b_second.mp4")).h264);
    const Probe sound = probe(folder.file("c_second.mp3"));
    EXPECT_TRUE(sound.mp3);
    EXPECT_TRUE(sound.size.isEmpty());
    // Without a b_first.mp4, the choices are shown to be read again for each file rather than kept
    // from the start.
    EXPECT_FALSE(QFileInfo::exists(folder.file("b_first.mp4")));
}

TEST(BatchRunner, StopKillsFfmpegAndRemovesOnlyTheOutputItWasWriting)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "long.mp4", "c.mp4"});
    // An output that an earlier run left for the third file: the stop must leave it alone.
    QFile old(folder.file("c_QUBLO.mp4"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier output");
    old.close();

    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    qint64 pid = 0;
    QObject::connect(&runner, &BatchRunner::fileProgress, [&](int i, const QString&, double local, double) {
        // Acts once, while the second file is part-way (local progress above 0 and below 0.9), so
        // FFmpeg is surely still writing. The pid is taken before the stop so that its /proc entry
        // can be checked afterwards.
        if (i == 1 && pid == 0 && local > 0 && local < 0.9 && runner.current_process()) {
            pid = runner.current_process()->processId();
            runner.request_stop();
            runner.request_stop();  // a second press changes nothing
        }
    });
    ASSERT_TRUE(runner.start(job(queue), plainHooks()));
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));

    EXPECT_EQ(*rec.outcome, BatchOutcome::Stopped);
    ASSERT_NE(pid, 0) << "no progress was seen during the second file";
    // No /proc entry means the process is gone, not even left as an unreaped child.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    EXPECT_EQ(rec.started, (std::vector<int>{0, 1}));
    // The stopped file emits no fileFinished, so only file 0 appears.
    EXPECT_EQ(rec.finishedFiles, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_TRUE(probe(folder.file("a_QUBLO.mp4")).h264);
    EXPECT_FALSE(QFileInfo::exists(folder.file("long_QUBLO.mp4")));
    EXPECT_EQ(QFileInfo(folder.file("c_QUBLO.mp4")).size(), qint64(strlen("earlier output")));
    EXPECT_TRUE(runner.stop_requested());
    EXPECT_EQ(runner.current_process(), nullptr);
}

TEST(BatchRunner, PauseHoldsTheNextFileUntilResumeOrStop)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "b.mp4", "c.mp4"});
    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    // Pause while the first file encodes: it runs to its end, then the batch waits.
    QObject::connect(&runner, &BatchRunner::fileStarting, [&](int i, int, const QString&) {
        if (i == 0)
            runner.set_paused(true);
    });
    ASSERT_TRUE(runner.start(job(queue), plainHooks()));
    ASSERT_TRUE(waitUntil([&] { return rec.finishedFiles.size() == 1; }, 30000));
    EXPECT_TRUE(rec.finishedFiles[0].second);

    QElapsedTimer held;
    held.start();
    // For 1.5 s after the first file ends, no second file may start, and no FFmpeg process exists
    // while the batch waits.
    EXPECT_FALSE(waitUntil([&] { return rec.started.size() > 1; }, 1500));
    EXPECT_TRUE(runner.is_running());
    EXPECT_EQ(runner.current_process(), nullptr);

    runner.set_paused(false);
    ASSERT_TRUE(waitUntil([&] { return rec.started.size() == 2; }, 2000));
    // The wait is polled every 0.5 s: resume is seen at the next poll, not at once.
    EXPECT_LE(held.elapsed(), 1500 + BatchRunner::pause_poll_ms + 300);

    // Pause again during the second file, then stop while the batch waits: nothing more starts
    // and nothing is removed.
    runner.set_paused(true);
    ASSERT_TRUE(waitUntil([&] { return rec.finishedFiles.size() == 2; }, 30000));
    // A stop while paused also clears the pause, as the next check shows, so the waiting loop can
    // end at once.
    runner.request_stop();
    EXPECT_FALSE(runner.is_paused());
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 2000));
    EXPECT_EQ(*rec.outcome, BatchOutcome::Stopped);
    EXPECT_EQ(rec.started.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(folder.file("a_QUBLO.mp4")));
    EXPECT_TRUE(QFileInfo::exists(folder.file("b_QUBLO.mp4")));
    EXPECT_FALSE(QFileInfo::exists(folder.file("c_QUBLO.mp4")));
}

TEST(BatchRunner, AFileFfmpegCannotReadFailsAloneAndTheBatchEndsFailed)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "bad.mp4", "c.mp4"});
    // An output of an earlier run under the failing file's output name: that run did not write it.
    QFile old(folder.file("bad_QUBLO.mp4"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier output");
    old.close();
    const QString logPath = folder.file("batch.log");
    applog::open(logPath);

    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    ASSERT_TRUE(runner.start(job(queue), plainHooks()));
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    applog::close();

    EXPECT_EQ(*rec.outcome, BatchOutcome::FilesFailed);
    EXPECT_EQ(rec.finishedFiles, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {2, true}}));
    // Only the sources of failed files are listed; a and c succeed around the failure.
    EXPECT_EQ(runner.failed_files(), QStringList{queue[1]});
    EXPECT_TRUE(probe(folder.file("a_QUBLO.mp4")).h264);
    EXPECT_TRUE(probe(folder.file("c_QUBLO.mp4")).h264);
    EXPECT_EQ(QFileInfo(folder.file("bad_QUBLO.mp4")).size(), qint64(strlen("earlier output")));
    const QString logText = readLog(logPath);
    // The log names the source in quotes with FFmpeg's exit code, and keeps FFmpeg's own error
    // text as well.
    EXPECT_TRUE(logText.contains("FFmpeg failed on \"" + queue[1] + "\" (exit code 1)")) << logText.toStdString();
    EXPECT_TRUE(logText.contains("Invalid data found when processing input")) << logText.toStdString();
}

TEST(BatchRunner, AFailedEncodeLeavesNoPartialOutput)
{
    // FFmpeg opens the output, then fails on the encoder: the file it began is removed.
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "c.mp4"});
    BatchJob j = job(queue);
    j.encoder.preset_cmd = QStringList{"-preset", "nosuch"};  // libx264 refuses it once the output is open
    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    ASSERT_TRUE(runner.start(j, plainHooks()));
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    // Both files fail the same way, so failed_files equals the whole queue and neither output is
    // left behind.
    EXPECT_EQ(*rec.outcome, BatchOutcome::FilesFailed);
    EXPECT_EQ(runner.failed_files(), queue);
    EXPECT_FALSE(QFileInfo::exists(folder.file("a_QUBLO.mp4")));
    EXPECT_FALSE(QFileInfo::exists(folder.file("c_QUBLO.mp4")));
}

TEST(BatchRunner, OutputsNeverReplaceQueuedFilesOrEarlierOutputsOfTheBatch)
{
    BatchFolder folder;
    // a_QUBLO.mp4 is queued (a copy of c.mp4); one/a.mp4 and two/a.mp4 share a name and both go to
    // the chosen output folder.
    QStringList queue = folder.add({"a.mp4"});
    ASSERT_TRUE(QFile::copy(clips().path("c.mp4"), folder.file("a_QUBLO.mp4")));
    // queue[1] is the file named a_QUBLO.mp4, which is exactly the name file 0's output would
    // take.
    queue << folder.file("a_QUBLO.mp4");
    queue << folder.add({"a.mp4"}, "one") << folder.add({"b.mp4"}, "two");
    ASSERT_TRUE(QFile::rename(folder.file("two/b.mp4"), folder.file("two/a.mp4")));
    // The rename makes one/a.mp4 and two/a.mp4 share a name; queue[3] still held the old b.mp4
    // path.
    queue[3] = folder.file("two/a.mp4");
    const QString logPath = folder.file("batch.log");
    applog::open(logPath);

    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    // The first two stay beside their sources; the others go to the output folder.
    std::optional<QString> outputPath;
    // Set once file 1 is done, so files 0 and 1 go beside their sources and files 2 and 3 go to
    // "out".
    QObject::connect(&runner, &BatchRunner::fileFinished, [&](int i, const QString&, const QString&, bool) {
        if (i == 1)
            outputPath = folder.folder("out");
    });
    QDir().mkpath(folder.folder("out"));
    BatchRunner::Hooks hooks;
    hooks.read_choices = [&] {
        FileChoices c;
        c.output_path = outputPath;
        return c;
    };
    ASSERT_TRUE(runner.start(job(queue), hooks));
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    applog::close();
    EXPECT_EQ(*rec.outcome, BatchOutcome::Completed);

    // File 0's name a_QUBLO.mp4 is a queued source, so it takes " (2)". File 1 becomes
    // a_QUBLO_QUBLO.mp4. File 3's name was just written by file 2 in this batch, so it also takes
    // " (2)".
    EXPECT_EQ(runner.written_outputs(),
              (QStringList{folder.file("a_QUBLO (2).mp4"), folder.file("a_QUBLO_QUBLO.mp4"),
                           folder.file("out/a_QUBLO.mp4"), folder.file("out/a_QUBLO (2).mp4")}));
    // The queued a_QUBLO.mp4 is still the 3 s source it was.
    EXPECT_NEAR(probe(folder.file("a_QUBLO.mp4")).duration, 3.0, 0.15);
    EXPECT_NEAR(probe(folder.file("a_QUBLO (2).mp4")).duration, 2.0, 0.15);
    // The output of one/a.mp4 (with sound) was not replaced by that of two/a.mp4 (without).
    EXPECT_TRUE(probe(folder.file("out/a_QUBLO.mp4")).aac);
    EXPECT_FALSE(probe(folder.file("out/a_QUBLO (2).mp4")).aac);
    // The log records the names as actually written, including the " (2)" ones.
    const QString logText = readLog(logPath);
    EXPECT_TRUE(logText.contains(folder.file("a_QUBLO (2).mp4"))) << logText.toStdString();
    EXPECT_TRUE(logText.contains(folder.file("out/a_QUBLO (2).mp4"))) << logText.toStdString();
}

TEST(BatchRunner, RefusesASecondStartAndAnEmptyQueue)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "b.mp4"});
    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    // An empty queue is refused: start returns false and nothing starts.
    EXPECT_FALSE(runner.start(job({}), plainHooks()));
    EXPECT_FALSE(runner.is_running());

    ASSERT_TRUE(runner.start(job(queue), plainHooks()));
    // Paused at once, so the batch is surely still running when the second start is tried.
    runner.set_paused(true);
    // A second start while the first runs: refused, and the flags of the running batch stay.
    EXPECT_FALSE(runner.start(job(folder.add({"c.mp4"})), plainHooks()));
    EXPECT_TRUE(runner.is_paused());
    runner.set_paused(false);
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    EXPECT_EQ(*rec.outcome, BatchOutcome::Completed);
    EXPECT_EQ(rec.started, (std::vector<int>{0, 1}));
    EXPECT_FALSE(QFileInfo::exists(folder.file("c_QUBLO.mp4")));
}

TEST(BatchRunner, EndsWithAnErrorWhenFfmpegCannotStartOrTheSuffixIsRefused)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "b.mp4"});
    {
        BatchRunner runner;
        Record rec;
        watch(runner, rec);
        BatchJob j = job(queue);
        // start still accepts a missing FFmpeg; the failure arrives as an Error outcome naming the
        // path. Only file 0 ever starts, because the batch ends there instead of going on.
        j.ffmpeg_path = folder.file("no-such-ffmpeg");
        ASSERT_TRUE(runner.start(j, plainHooks()));
        ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 10000));
        EXPECT_EQ(*rec.outcome, BatchOutcome::Error);
        EXPECT_TRUE(rec.error.contains("no-such-ffmpeg")) << rec.error.toStdString();
        EXPECT_EQ(rec.started, std::vector<int>{0});
        EXPECT_FALSE(runner.is_running());
        EXPECT_EQ(runner.current_process(), nullptr);
    }
    {
        BatchRunner runner;
        Record rec;
        watch(runner, rec);
        FileChoices choices;
        // A suffix holding a slash is refused with invalid_suffix_message(), and no file matching
        // *_x* appears.
        choices.suffix = "_x/y";
        ASSERT_TRUE(runner.start(job(queue), plainHooks(choices)));
        ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 10000));
        EXPECT_EQ(*rec.outcome, BatchOutcome::Error);
        EXPECT_EQ(rec.error, invalid_suffix_message());
        EXPECT_TRUE(QDir(folder.folder()).entryList({"*_x*"}, QDir::AllEntries).isEmpty());
    }
}

TEST(BatchRunner, TurnsThePageBeforeAFileAndWaitsHalfASecond)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "b.mp4"});
    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    QElapsedTimer clock;
    qint64 turnedAt = -1, secondStartedAt = -1;
    BatchRunner::Hooks hooks = plainHooks();
    // Returns true only for file 1, and records when the page was turned so that the gap before
    // file 1's fileStarting can be measured.
    hooks.turn_page = [&](int index) {
        if (index != 1)
            return false;
        turnedAt = clock.elapsed();
        return true;
    };
    QObject::connect(&runner, &BatchRunner::fileStarting, [&](int i, int, const QString&) {
        if (i == 1)
            secondStartedAt = clock.elapsed();
    });
    clock.start();
    ASSERT_TRUE(runner.start(job(queue), hooks));
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    EXPECT_EQ(*rec.outcome, BatchOutcome::Completed);
    ASSERT_GE(turnedAt, 0);
    // The gap must be at least the delay less 5 ms of timer slack, and under the delay plus 300
    // ms.
    EXPECT_GE(secondStartedAt - turnedAt, BatchRunner::page_turn_delay_ms - 5);
    EXPECT_LT(secondStartedAt - turnedAt, BatchRunner::page_turn_delay_ms + 300);
}

TEST(BatchRunner, DestroyedMidEncodeLeavesNoHalfWrittenOutput)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"long.mp4"});
    qint64 pid = 0;
    {
        BatchRunner runner;
        bool seen = false;
        QObject::connect(&runner, &BatchRunner::fileProgress, [&](int, const QString&, double local, double) {
            if (local > 0 && local < 0.9)
                seen = true;
        });
        ASSERT_TRUE(runner.start(job(queue), plainHooks()));
        ASSERT_TRUE(waitUntil([&] { return seen; }, 30000));
        pid = runner.current_process()->processId();
        ASSERT_TRUE(QFileInfo::exists(folder.file("long_QUBLO.mp4")));
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    EXPECT_FALSE(QFileInfo::exists(folder.file("long_QUBLO.mp4")));
}

}  // namespace
