/*
 * Runs the batch encoder end to end against the real FFmpeg, first as a bare BatchRunner and then
 * inside a MainWindow built by the BatchWindow fixture. Shared clips are made once by ClipStore,
 * copied per test into a BatchFolder, encoded, and the results checked with probe, which reads
 * FFmpeg's own report of each output. The watch helper and the fixture's build connect to the
 * runner's fileStarting, fileProgress, fileFinished and finished signals (and the controller's
 * batchEnded) to record what happened. Tests block on those records with waitUntil, or, where
 * timing is the point, step a SteppedTime clock by hand so delays and polls fall due exactly when
 * the test says.
 */
#include "core/log.h"
#include "core/user_choices.h"
#include "gui/window/main_window.h"
#include "support/find_widget.h"
#include "queue/queue_model.h"
#include "gui/kit/widgets.h"
#include "gui/window/batch_controller.h"
#include "gui/kit/engine_texts.h"
#include "engine/batch_runner.h"
#include "engine/file_progress.h"
#include "gui/queue/queue_view.h"
#include "support/stepped_time.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>


#include <unistd.h>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using test_support::ffmpegPath;
using test_support::waitUntil;

namespace {

// Clips made once for the whole program and copied into each test's own folder; their folder goes
// when the program ends.
struct ClipStore {
    // Its folder lives as long as the static store that owns it.
    QTemporaryDir dir;
    // Joins a clip name to the shared folder; it does not check that the clip was made.
    QString path(const QString& name) const { return dir.filePath(name); }

    // The four fields of each clip are read back by the tests as width, height, seconds and sound:
    // a.mp4 and c.mp4 carry AAC sound, b.mp4 has none, and c.mp4 runs 3 s against 2 s.
    ClipStore()
    {
        test_support::makeClip(path("a.mp4"), {160, 120, 2.0, true});
        test_support::makeClip(path("b.mp4"), {160, 120, 2.0, false});
        test_support::makeClip(path("c.mp4"), {160, 120, 3.0, true});
        // Long enough at this size that a stop lands while FFmpeg still encodes it.
        test_support::makeClip(path("long.mp4"), {640, 480, 8.0, true});
        // A text file under a video name, so FFmpeg fails to read it. If the open fails nothing is
        // written, and copying it in BatchFolder::add then fails its expectation.
        QFile bad(path("bad.mp4"));
        if (bad.open(QIODevice::WriteOnly))
            bad.write("this is a text file, not a video\n");
    }
};

// The clips are made on the first call, by whichever test needs them first, and reused by every
// later call.
const ClipStore& clips()
{
    // A function-local static, so it is built once and its temporary folder is removed at program
    // exit.
    static const ClipStore store;
    return store;
}

// What FFmpeg reports about a file it reads.
struct Probe {
    // Set only from the duration, so a file with no readable duration counts as unreadable.
    bool readable = false;
    bool h264 = false;
    bool aac = false;
    bool mp3 = false;
    QString size;  // "160x120"
    // In seconds; stays 0 when FFmpeg reports none.
    double duration = 0;
};

// Asks FFmpeg about a file by giving it only an input; FFmpeg prints that input's report and ends
// without writing anything. The duration comes from ffmpeg_report::Reader, while codecs and size
// come from scanning the raw stream lines.
Probe probe(const QString& path)
{
    int code = -1;
    // The exit code is collected but not looked at: only the printed report matters here.
    const QString report = test_support::runFfmpeg({"-hide_banner", "-i", path}, &code);
    Probe p;
    ffmpeg_report::Reader reader({path, QString()});
    reader.feed(report.split('\n'));
    // A file FFmpeg cannot parse yields no input, leaving the duration at 0.
    if (!reader.inputs().isEmpty())
        p.duration = reader.inputs().first().duration.value_or(0.0);
    // Only lines of input #0 count, and the tests probe one file at a time.
    for (const QString& line : report.split('\n')) {
        if (line.contains("Stream #0") && line.contains("Video:")) {
            p.h264 = line.contains("Video: h264");
            // Takes the first ", WxH" on the video line; for example "Video: h264 (High), yuv420p,
            // 160x120, 25 fps" yields "160x120". A stream line without it leaves size empty, as
            // for an audio-only output.
            const QRegularExpressionMatch m = QRegularExpression(", (\\d+x\\d+)").match(line);
            if (m.hasMatch())
                p.size = m.captured(1);
        }
        if (line.contains("Stream #0") && line.contains("Audio: aac"))
            p.aac = true;
        if (line.contains("Stream #0") && line.contains("Audio: mp3"))
            p.mp3 = true;
    }
    // A missing file, a text file or a zero-length report all end up unreadable.
    p.readable = p.duration > 0;
    return p;
}

// A test folder holding copies of the named clips.
class BatchFolder {
public:
    // Copies each named clip into the test folder or a subfolder and returns the new paths in the
    // order the names were given.
    QStringList add(const QStringList& names, const QString& sub = {})
    {
        QStringList paths;
        // Creates the subfolder on demand, so callers need not make it first.
        QDir().mkpath(folder(sub));
        for (const QString& name : names) {
            const QString target = QDir(folder(sub)).filePath(name);
            // QFile::copy will not overwrite an existing file, so any earlier copy under the same
            // name is removed first.
            QFile::remove(target);
            // A failed copy is reported against the clip name but the path is still returned, so
            // the test goes on and fails later where that file is used.
            EXPECT_TRUE(QFile::copy(clips().path(name), target)) << name.toStdString();
            paths << target;
        }
        return paths;
    }
    // An empty sub gives the root of the test folder.
    QString folder(const QString& sub = {}) const { return sub.isEmpty() ? m_dir.path() : m_dir.filePath(sub); }
    // The name may contain a subfolder, as in "two/a.mp4".
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    // Removed with everything in it when the BatchFolder goes.
    QTemporaryDir m_dir;
};

// An output that an earlier run left under `path`, and whether it is still there byte for byte.
const QByteArray kEarlierOutput("earlier output");

// The ASSERT leaves only this helper on a failed open; the calling test then fails and goes on.
void writeEarlierOutput(const QString& path)
{
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(kEarlierOutput);
}

// False when the file is gone, cannot be opened, or differs in any byte, so a replaced output
// fails the check.
bool earlierOutputIntact(const QString& path)
{
    QFile old(path);
    return old.open(QIODevice::ReadOnly) && old.readAll() == kEarlierOutput;
}

// Everything a runner reported during one batch.
struct Record {
    // Indices from fileStarting, in the order they arrived.
    std::vector<int> started;
    // Index and success flag of each fileFinished.
    std::vector<std::pair<int, bool>> finishedFiles;
    // The batch-wide fraction carried by each fileProgress.
    std::vector<double> globals;
    // Empty until finished arrives; tests poll on it to know the batch is over.
    std::optional<BatchOutcome> outcome;
    // The message that came with finished; empty when the runner leaves the wording to the window.
    QString error;
};

// The connections have no context object and capture rec by reference, so they stay until the
// runner is destroyed.
void watch(BatchRunner& runner, Record& rec)
{
    // The second argument (the file count) is not recorded.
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

// A job for the FFmpeg under test with libx264 settings from codecArguments; every other field
// stays at its default.
BatchJob job(const QStringList& queue)
{
    BatchJob j;
    j.ffmpegPath = ffmpegPath();
    j.queue = queue;
    j.encoder = codecArguments(QStringLiteral("libx264"), 3);
    return j;
}

// readChoices returns the same copy of choices each time it is called, so every file sees the same
// settings.
BatchRunner::Hooks plainHooks(FileChoices choices = {})
{
    BatchRunner::Hooks hooks;
    // The choices are captured by value, so the hook owns them after plainHooks returns.
    hooks.readChoices = [choices] { return choices; };
    return hooks;
}

QString readLog(const QString& path)
{
    QFile f(path);
    // An unreadable or missing log reads as an empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// ---- the runner on its own ---------------------------------------------------------------------

TEST(BatchRunner, AFailedEncodeLeavesNoPartialOutput)
{
    // FFmpeg opens the output, then fails on the encoder: the file it began is removed.
    BatchFolder folder;
    // Both files fail the same way, so the expected failed list is the whole queue.
    const QStringList queue = folder.add({"a.mp4", "c.mp4"});
    BatchJob j = job(queue);
    j.encoder.presetCmd = QStringList{"-preset", "nosuch"};  // libx264 refuses it once the output is open
    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    ASSERT_TRUE(runner.start(j, plainHooks()));
    // Both encodes fail, so the batch should end well inside this minute.
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    EXPECT_EQ(*rec.outcome, BatchOutcome::FilesFailed);
    EXPECT_EQ(runner.failedFiles(), queue);
    // With no suffix chosen, outputs are named with "_QUBLO" beside their sources; neither
    // half-written file may remain.
    EXPECT_FALSE(QFileInfo::exists(folder.file("a_QUBLO.mp4")));
    EXPECT_FALSE(QFileInfo::exists(folder.file("c_QUBLO.mp4")));
}

TEST(BatchRunner, OutputsNeverReplaceQueuedFilesOrEarlierOutputsOfTheBatch)
{
    BatchFolder folder;
    // a_QUBLO.mp4 is queued (a copy of c.mp4); one/a.mp4 and two/a.mp4 share a name and both go to
    // the chosen output folder.
    QStringList queue = folder.add({"a.mp4"});
    // Made with QFile::copy rather than add(), because no clip bears this name.
    ASSERT_TRUE(QFile::copy(clips().path("c.mp4"), folder.file("a_QUBLO.mp4")));
    queue << folder.file("a_QUBLO.mp4");
    queue << folder.add({"a.mp4"}, "one") << folder.add({"b.mp4"}, "two");
    // Renamed so that two queued files from different folders share the base name a.
    ASSERT_TRUE(QFile::rename(folder.file("two/b.mp4"), folder.file("two/a.mp4")));
    // Index 3 still held the old two/b.mp4 path after the rename.
    queue[3] = folder.file("two/a.mp4");
    // out/b_QUBLO.mp4 is another name (a hard link) of the queued keep.mp4.
    QDir().mkpath(folder.folder("out"));
    queue << folder.add({"b.mp4"});
    ASSERT_TRUE(QFile::copy(clips().path("c.mp4"), folder.file("keep.mp4")));
    queue << folder.file("keep.mp4");
    // POSIX link returns 0 on success; the two names then share one file, so writing
    // out/b_QUBLO.mp4 would overwrite the queued keep.mp4.
    ASSERT_EQ(::link(QFile::encodeName(folder.file("keep.mp4")).constData(),
                     QFile::encodeName(folder.file("out/b_QUBLO.mp4")).constData()),
              0);
    const QString logPath = folder.file("batch.log");
    // The runner's log goes to this file, whose text is checked at the end.
    applog::open(logPath);

    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    // The first two stay beside their sources; the others go to the output folder.
    std::optional<QString> outputPath;
    // This slot is connected after watch, and once file 1 has finished it switches the output
    // folder; the runner asks readChoices again before each file, so files 2 to 5 go to out.
    QObject::connect(&runner, &BatchRunner::fileFinished, [&](int i, const QString&, const QString&, bool) {
        if (i == 1)
            outputPath = folder.folder("out");
    });
    BatchRunner::Hooks hooks;
    // Captures outputPath by reference, so each call sees the value set by the slot above.
    hooks.readChoices = [&] {
        FileChoices c;
        c.outputPath = outputPath;
        return c;
    };
    ASSERT_TRUE(runner.start(job(queue), hooks));
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    // Closed before the log is read back below.
    applog::close();
    EXPECT_EQ(*rec.outcome, BatchOutcome::Completed);

    // One entry per file, in queue order, each under its final, renamed name.
    EXPECT_EQ(runner.writtenOutputs(),
              (QStringList{folder.file("a_QUBLO (2).mp4"), folder.file("a_QUBLO_QUBLO.mp4"),
                           folder.file("out/a_QUBLO.mp4"), folder.file("out/a_QUBLO (2).mp4"),
                           folder.file("out/b_QUBLO (2).mp4"), folder.file("out/keep_QUBLO.mp4")}));
    // The queued a_QUBLO.mp4 and keep.mp4 are still the 3 s sources they were.
    EXPECT_NEAR(probe(folder.file("a_QUBLO.mp4")).duration, 3.0, 0.15);
    // Still 3 s long: the hard-linked name was not written through.
    EXPECT_NEAR(probe(folder.file("keep.mp4")).duration, 3.0, 0.15);
    // The 2 s output of a.mp4, not the 3 s queued file it had to avoid.
    EXPECT_NEAR(probe(folder.file("a_QUBLO (2).mp4")).duration, 2.0, 0.15);
    // The output of one/a.mp4 (with sound) was not replaced by that of two/a.mp4 (without).
    EXPECT_TRUE(probe(folder.file("out/a_QUBLO.mp4")).aac);
    // two/a.mp4 came from b.mp4, which has no sound, so the (2) output is silent while the first
    // output keeps its AAC track.
    EXPECT_FALSE(probe(folder.file("out/a_QUBLO (2).mp4")).aac);
    const QString logText = readLog(logPath);
    // The log records the renamed outputs by their final paths.
    EXPECT_TRUE(logText.contains(folder.file("a_QUBLO (2).mp4"))) << logText.toStdString();
    EXPECT_TRUE(logText.contains(folder.file("out/a_QUBLO (2).mp4"))) << logText.toStdString();
}

TEST(BatchRunner, EndsWithAnErrorWhenFfmpegCannotStartAndAsTheUsersMistakeForARefusedSuffix)
{
    // The runner accepts start with a program path that does not exist; the failure shows only
    // once the process is launched.
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "b.mp4"});
    {
        BatchRunner runner;
        Record rec;
        watch(runner, rec);
        BatchJob j = job(queue);
        j.ffmpegPath = folder.file("no-such-ffmpeg");
        ASSERT_TRUE(runner.start(j, plainHooks()));
        ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 10000));
        EXPECT_EQ(*rec.outcome, BatchOutcome::Error);
        EXPECT_TRUE(rec.error.contains("no-such-ffmpeg")) << rec.error.toStdString();
        // File 0 was announced before its FFmpeg failed to launch, and nothing after it started.
        EXPECT_EQ(rec.started, std::vector<int>{0});
        EXPECT_FALSE(runner.isRunning());
        // After the error the runner holds no process and reports it is not running.
        EXPECT_EQ(runner.currentProcess(), nullptr);
    }
    // A suffix that cannot be part of a name ends the batch before its file, as the user's mistake;
    // nothing is written, not even a temporary file.
    for (const QString& suffix : {QString("_x/y"), QString("_x\\y"), QString("_x") + QChar(0) + "y", QString("_x\ny"),
                                  QString("_x\ty"), QString("_x\ry"), QString(201, 'x')}) {
        // Each suffix is named in any failure message.
        SCOPED_TRACE(suffix.toStdString());
        BatchRunner runner;
        Record rec;
        watch(runner, rec);
        FileChoices choices;
        choices.suffix = suffix;
        ASSERT_TRUE(runner.start(job(queue), plainHooks(choices)));
        ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 10000));
        EXPECT_EQ(*rec.outcome, BatchOutcome::InvalidChoice);
        // The message stays empty because the window supplies the wording itself.
        EXPECT_TRUE(rec.error.isEmpty()) << "the window words a refused suffix: " << rec.error.toStdString();
        // Only the two sources are listed, hidden entries included, so no temporary part file or
        // output was made.
        EXPECT_EQ(QDir(folder.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"a.mp4", "b.mp4"}));
    }
}

// turnPage returns whether the list had to turn; a turn delays the file by pageTurnDelayMs on the
// stepped clock, while a file whose page is already shown starts at once.
TEST(BatchRunner, TurnsThePageBeforeAFileAndWaitsHalfASecond)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"a.mp4", "b.mp4"});
    // The wait after a page turn goes by the program's clock, which only the test moves on.
    test_support::SteppedTime time;
    BatchRunner runner;
    Record rec;
    watch(runner, rec);
    qint64 turnedAt = -1;
    QStringList events;
    BatchRunner::Hooks hooks = plainHooks();
    hooks.turnPage = [&](int index) {
        events << QStringLiteral("turn %1").arg(index);
        // No turn for file 0, so it starts without waiting.
        if (index != 1)
            return false;
        turnedAt = time.nowMs();
        return true;
    };
    QObject::connect(&runner, &BatchRunner::fileStarting,
                     [&](int i, int, const QString&) { events << QStringLiteral("start %1").arg(i); });
    ASSERT_TRUE(runner.start(job(queue), hooks));
    // File 0 encodes in real time; the hook for file 1 records the clock when it turns.
    ASSERT_TRUE(waitUntil([&] { return turnedAt >= 0; }, 60000));

    // The page turns before its file starts, and the file starts half a second after the turn: not
    // a millisecond sooner, and as soon as that half second is over.
    EXPECT_EQ(events, (QStringList{"turn 0", "start 0", "turn 1"}));
    // One millisecond short of the delay nothing starts; advanceTo runs what falls due at once,
    // which the check after the next call depends on.
    time.advanceTo(turnedAt + BatchRunner::pageTurnDelayMs - 1);
    EXPECT_EQ(events, (QStringList{"turn 0", "start 0", "turn 1"}));
    time.advanceTo(turnedAt + BatchRunner::pageTurnDelayMs);
    EXPECT_EQ(events, (QStringList{"turn 0", "start 0", "turn 1", "start 1"}));
    ASSERT_TRUE(waitUntil([&] { return rec.outcome.has_value(); }, 60000));
    EXPECT_EQ(*rec.outcome, BatchOutcome::Completed);
}

// Destroying the runner during an encode ends FFmpeg and leaves only the source behind.
TEST(BatchRunner, DestroyedMidEncodeLeavesNoHalfWrittenOutput)
{
    BatchFolder folder;
    const QStringList queue = folder.add({"long.mp4"});
    qint64 pid = 0;
    {
        BatchRunner runner;
        bool seen = false;
        // A local fraction strictly between 0 and 0.9 means the encode is under way and well short
        // of its end.
        QObject::connect(&runner, &BatchRunner::fileProgress, [&](int, const QString&, double local, double) {
            if (local > 0 && local < 0.9)
                seen = true;
        });
        ASSERT_TRUE(runner.start(job(queue), plainHooks()));
        ASSERT_TRUE(waitUntil([&] { return seen; }, 30000));
        // The pid is kept so its /proc entry can be checked after the runner is gone.
        pid = runner.currentProcess()->processId();
        // FFmpeg writes a temporary file; the final name appears only once the output is whole.
        ASSERT_EQ(QDir(folder.folder()).entryList({".long_QUBLO.part-*.mp4"}, QDir::Files | QDir::Hidden).size(), 1);
        ASSERT_FALSE(QFileInfo::exists(folder.file("long_QUBLO.mp4")));
    }
    // Linux keeps a /proc entry until the process is reaped, so its absence shows FFmpeg was ended
    // and collected.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    // Neither the temporary file nor a final output remains, only the source.
    EXPECT_EQ(QDir(folder.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"long.mp4"});
}


// ---- the batch in the window ------------------------------------------------------------------

QString en(const char* key) { return texts::table("EN").text(QString::fromLatin1(key)); }

// A window built without its start-up sequence, with files queued as an intake would.
class BatchWindow : public ::testing::Test {
protected:
    // Each test starts with a freshly built window.
    void SetUp() override { build(); }
    // (Re)builds the window; it takes the FFmpeg beside the program (`programFolder()`) where there is one.
    void build()
    {
        // The old window is destroyed before the new one is made, so tests that rebuild never hold
        // two.
        app.reset();
        MainWindow::Options options{.context = AppContext{m_program.path(), m_work.path()}};
        app = std::make_unique<MainWindow>(options);
        // Connections are remade on each build, because the runner belongs to the window being
        // replaced.
        QObject::connect(&app->batch(), &BatchController::batchEnded, [this](BatchOutcome o) { ended = o; });
        QObject::connect(&runner(), &BatchRunner::fileStarting, [this](int i, int, const QString&) {
            started.push_back(i);
            // The status text is read at the moment a file starts, which is what startTexts later
            // compares.
            startTexts << widget<ThemedLabel>(*app, "label_progress")->text();
        });
        QObject::connect(&runner(), &BatchRunner::fileFinished,
                         [this](int i, const QString&, const QString&, bool ok) { finishedFiles.push_back({i, ok}); });
    }
    // The window, and its batch, go before the fixture's folders are removed.
    void TearDown() override { app.reset(); }

    // Returns the current window's runner; a rebuild replaces it, so references held from before a
    // rebuild are stale.
    BatchRunner& runner() { return app->batch().runner(); }
    QString programFolder() const { return m_program.path(); }
    void queue(const QStringList& files)
    {
        // Replaces the whole queue, as an intake does.
        app->queueModel().replace(files);
    }
    // Null when the file's row is not on the page the list shows.
    ThemedProgressBar* row(const QString& path) const { return app->queueView().rowProgressBar(path); }
    bool waitForEnd(int ms = 60000) { return waitUntil([&] { return ended.has_value(); }, ms); }
    // The log file sits where the window's context puts it.
    QString logText() const { return readLog(app->context().logFilePath()); }

    // The controls that a batch locks, all unlocked (true) or all locked (false).
    void expectControlsUnlocked(bool unlocked) const
    {
        EXPECT_EQ(widget<ThemedButton>(*app, "btn_start")->isHidden(), !unlocked);
        EXPECT_EQ(widget<ThemedFrame>(*app, "frame_controls")->isHidden(), unlocked);
        EXPECT_EQ(widget<ThemedButton>(*app, "btn_file")->isEnabled(), unlocked);
        EXPECT_EQ(widget<ThemedButton>(*app, "btn_folder")->isEnabled(), unlocked);
        EXPECT_EQ(widget<ThemedButton>(*app, "btn_select_output")->isEnabled(), unlocked);
        EXPECT_EQ(widget<ThemedCheckBox>(*app, "chk_mute")->isEnabled(), unlocked);
        EXPECT_EQ(widget<ThemedButton>(*app, "btn_clear_all")->isEnabled(), unlocked);
    }
    // After any ending the window must be back where it began: unlocked, start usable with its
    // English label, no batch and no FFmpeg process.
    void expectRestored() const
    {
        expectControlsUnlocked(true);
        EXPECT_TRUE(widget<ThemedButton>(*app, "btn_start")->isEnabled());
        EXPECT_EQ(widget<ThemedButton>(*app, "btn_start")->text(), en("btn_start"));
        EXPECT_FALSE(app->batch().isRunning());
        EXPECT_EQ(app->batch().currentProcess(), nullptr);
    }

    // m_program is where a test may put its own ffmpeg for the window to pick up at build; m_work
    // is the window's working folder.
    QTemporaryDir m_program, m_work;
    BatchFolder folder;
    std::unique_ptr<MainWindow> app;
    // Set by batchEnded; the test that rebuilds in a loop must reset it itself.
    std::optional<BatchOutcome> ended;
    std::vector<int> started;
    // The status line as read at each file's start.
    QStringList startTexts;
    std::vector<std::pair<int, bool>> finishedFiles;
};

TEST_F(BatchWindow, CompressesThreeClipsAndShowsEveryStep)
{
    const QStringList files = folder.add({"a.mp4", "b.mp4", "c.mp4"});
    queue(files);
    ASSERT_TRUE(widget<ThemedButton>(*app, "btn_start")->isEnabled());

    QStringList progressTexts;
    std::vector<double> batchBar;
    int lockedDuringProgress = 0;
    // Runs at each progress report: the status line, the batch bar, the file's row bar (checked
    // equal to the local fraction when its row is on screen), and whether the controls were still
    // locked.
    QObject::connect(&runner(), &BatchRunner::fileProgress, [&](int, const QString& path, double local, double) {
        progressTexts << widget<ThemedLabel>(*app, "label_progress")->text();
        batchBar.push_back(widget<ThemedProgressBar>(*app, "progress_file_bar")->fraction());
        if (row(path)) {
            EXPECT_DOUBLE_EQ(row(path)->fraction(), local);
        }
        // Adds 1 only when the start button is hidden and the file button disabled, so the final
        // count must equal the number of reports.
        lockedDuringProgress += widget<ThemedButton>(*app, "btn_start")->isHidden() && !widget<ThemedButton>(*app, "btn_file")->isEnabled();
    });
    // A language switch during the batch: the window follows it, the batch's texts stay English.
    QObject::connect(&runner(), &BatchRunner::fileFinished, [&](int i, const QString&, const QString&, bool) {
        if (i == 0)
            app->switchLanguage(texts::langFlagsList().value(texts::languageCodes().indexOf("DE")));
    });
    // The click sets up the batch at once, so the checks below see the locked state without
    // waiting.
    widget<ThemedButton>(*app, "btn_start")->click();

    // Set-up: the controls are swapped and locked at once.
    expectControlsUnlocked(false);
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->text(), en("btn_pause"));
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->fgColor().dark, "#F39C12");
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_stop")->text(), en("btn_stop"));
    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), en("status_processing"));
    EXPECT_EQ(widget<ThemedProgressBar>(*app, "progress_file_bar")->fraction(), 0.0);

    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*ended, BatchOutcome::Completed);
    // The total is the share of finished files shown as a whole percent: 1 of 3 done gives 33.3,
    // shown 33, and 2 of 3 gives 66.7, shown 66.
    EXPECT_EQ(startTexts, (QStringList{"Processing 1/3 (Total: 0%)", "Processing 2/3 (Total: 33%)",
                                       "Processing 3/3 (Total: 66%)"}));
    ASSERT_FALSE(progressTexts.isEmpty());
    EXPECT_EQ(lockedDuringProgress, progressTexts.size());
    const QRegularExpression progressText("^Processing [123]/3 \\(Total: \\d{1,3}%\\)$");
    for (const QString& text : progressTexts)
        EXPECT_TRUE(progressText.match(text).hasMatch()) << text.toStdString();
    // The batch bar never moves back between reports.
    for (size_t k = 1; k < batchBar.size(); ++k)
        EXPECT_GE(batchBar[k], batchBar[k - 1]);

    // Still the English text despite the switch to German mid-batch.
    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), en("status_done"));
    EXPECT_EQ(widget<ThemedProgressBar>(*app, "progress_file_bar")->fraction(), 1.0);
    for (const QString& file : files) {
        ThemedProgressBar* bar = row(file);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->fraction(), 1.0);
        EXPECT_EQ(bar->progressColor().dark, look::ColorPair(BatchController::kDoneColor).dark);
    }
    expectRestored();
    // The chosen language persists, and controls outside the batch follow it.
    EXPECT_EQ(app->userChoices().language(), "DE");
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_file")->text(), texts::table("DE").text("btn_select_file"));

    const double seconds[] = {2.0, 2.0, 3.0};
    const bool sound[] = {true, false, true};
    for (int k = 0; k < 3; ++k) {
        // Each output sits beside its source, named by its base name plus the default suffix.
        const QString out = folder.file(QFileInfo(files[k]).completeBaseName() + "_QUBLO.mp4");
        SCOPED_TRACE(out.toStdString());
        const Probe p = probe(out);
        EXPECT_TRUE(p.h264);
        EXPECT_EQ(p.size, "160x120");
        EXPECT_EQ(p.aac, sound[k]);
        EXPECT_NEAR(p.duration, seconds[k], 0.15);
    }
    // The queue keeps its files after the batch.
    EXPECT_EQ(app->queueModel().files(), files);
}

// The quality level and the output folder as the user sets them in the window reach FFmpeg: the
// slider dragged to either end, the folder picked through the output-folder button.
TEST_F(BatchWindow, TheQualityAndTheOutputFolderChosenInTheWindowReachFfmpeg)
{
    struct Row {
        bool rightEnd;
        const char* crf;
    };
    // Clicking at the slider's left end yields crf 18 and at its right end crf 38; each row runs
    // on a fresh window.
    for (const Row& r : {Row{false, "18"}, Row{true, "38"}}) {
        SCOPED_TRACE(r.crf);
        build();
        const QStringList files = folder.add({"b.mp4"});
        queue(files);
        const QString out = folder.folder(QStringLiteral("out%1").arg(r.crf));
        QDir().mkpath(out);
        QueueView::Dialogs dialogs;
        // The folder dialog is replaced by a function returning the prepared folder, so the output
        // button picks it without user input.
        dialogs.chooseFolder = [out](QWidget*) { return out; };
        app->queueView().setDialogs(dialogs);
        widget<ThemedButton>(*app, "btn_select_output")->click();
        auto* slider = widget<ThemedSlider>(*app, "slider_quality");
        // A click a pixel inside either edge of the slider, as the expected crf value shows, moves
        // it to that end.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(r.rightEnd ? slider->width() - 1 : 1, 5));

        QStringList arguments;
        // The process's arguments are taken at the first progress report after it exists.
        QObject::connect(&runner(), &BatchRunner::fileProgress, [&](int, const QString&, double, double) {
            if (arguments.isEmpty() && app->batch().currentProcess())
                arguments = app->batch().currentProcess()->arguments();
        });
        // A zero-delay timer runs after fileStarting has returned, by which time the process may
        // exist; whichever capture sees it first wins, and the other then does nothing.
        QObject::connect(&runner(), &BatchRunner::fileStarting, [&](int, int, const QString&) {
            QTimer::singleShot(0, app.get(), [&] {
                if (arguments.isEmpty() && app->batch().currentProcess())
                    arguments = app->batch().currentProcess()->arguments();
            });
        });
        widget<ThemedButton>(*app, "btn_start")->click();
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(*ended, BatchOutcome::Completed);
        // The value following "-crf" is the quality FFmpeg was given.
        const qsizetype crf = arguments.indexOf("-crf");
        ASSERT_GE(crf, 0) << arguments.join(' ').toStdString();
        EXPECT_EQ(arguments.value(crf + 1), r.crf);
        EXPECT_TRUE(probe(QDir(out).filePath("b_QUBLO.mp4")).h264);
        // The file went to the chosen folder only.
        EXPECT_FALSE(QFileInfo::exists(folder.file("b_QUBLO.mp4")));
        // Cleared so the next row's wait sees only its own batch end.
        ended.reset();
    }
}

// The output folder chosen in the window is removed after the first file: the second output goes
// beside its source, the batch completes, and the log says where it went and why.
TEST_F(BatchWindow, AnOutputFolderRemovedMidBatchSendsTheRestBesideTheirSourcesAndTheLogSaysSo)
{
    const QStringList files = folder.add({"a.mp4", "b.mp4"});
    queue(files);
    const QString out = folder.folder(QStringLiteral("gone"));
    QDir().mkpath(out);
    QueueView::Dialogs dialogs;
    dialogs.chooseFolder = [out](QWidget*) { return out; };
    app->queueView().setDialogs(dialogs);
    widget<ThemedButton>(*app, "btn_select_output")->click();
    // The folder is deleted as soon as the first output is in it.
    QObject::connect(&runner(), &BatchRunner::fileFinished, [&](int i, const QString&, const QString&, bool) {
        if (i == 0)
            QDir(out).removeRecursively();
    });
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*ended, BatchOutcome::Completed);
    // Both files still succeed; losing the folder is not a failure.
    EXPECT_EQ(finishedFiles, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
    const QString beside = folder.file("b_QUBLO.mp4");
    EXPECT_TRUE(probe(beside).h264);
    // The logged folder uses native separators, while the source and the new output appear as
    // given.
    EXPECT_TRUE(logText().contains(QStringLiteral("The output folder \"%1\" is gone; the output of \"%2\" is written "
                                                  "beside its source, to \"%3\".")
                                       .arg(QDir::toNativeSeparators(out), files.at(1), beside)))
        << logText().toStdString();
}

TEST_F(BatchWindow, ReadsSuffixSoundAndMuteAgainForEachFile)
{
    // Two files at the root and a third in a subfolder, so each choice set lands on its own file.
    const QStringList files = folder.add({"a.mp4", "c.mp4"}) + folder.add({"a.mp4"}, "two");
    queue(files);
    // Set before the start, so the first file takes "_first".
    widget<ThemedEntry>(*app, "entry_suffix")->setText("_first");
    // Between files the user types another suffix, then ticks "no sound", then "sound only".
    QObject::connect(&runner(), &BatchRunner::fileFinished, [&](int i, const QString&, const QString&, bool) {
        if (i == 0) {
            // After the first file the suffix changes and sound is switched off; the second file
            // must read both.
            widget<ThemedEntry>(*app, "entry_suffix")->setText("_second");
            widget<ThemedCheckBox>(*app, "chk_mute")->select();
        }
        if (i == 1) {
            // After the second file, mute is cleared and audio-only is set, so the third file
            // becomes an mp3.
            widget<ThemedCheckBox>(*app, "chk_mute")->deselect();
            widget<ThemedCheckBox>(*app, "chk_only_audio")->select();
        }
    });
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*ended, BatchOutcome::Completed);

    const Probe first = probe(folder.file("a_first.mp4"));
    EXPECT_TRUE(first.h264 && first.aac);
    const Probe muted = probe(folder.file("c_second.mp4"));
    EXPECT_TRUE(muted.h264);
    EXPECT_FALSE(muted.aac);
    // The audio-only output has the mp3 extension and no video stream, so probe finds no size.
    const Probe sound = probe(folder.file("two/a_second.mp3"));
    EXPECT_TRUE(sound.mp3);
    EXPECT_TRUE(sound.size.isEmpty());
    // c.mp4 took the suffix current when it started, not the one current when the batch began.
    EXPECT_FALSE(QFileInfo::exists(folder.file("c_first.mp4")));
}

TEST_F(BatchWindow, StopKillsFfmpegAndRemovesOnlyTheOutputItWasWriting)
{
    // The second file's FFmpeg reports three progress lines in one write, then works on until it is
    // killed; every other run is the real FFmpeg. STOP comes with the first line: the two lines read
    // with it move nothing.
    test_support::writeScript(
        QDir(programFolder()).filePath("ffmpeg"),
        "for a; do case \"$a\" in *long.mp4) long=1;; -c:v) encode=1;; esac; out=\"$a\"; done\n"
        "if [ -n \"$long\" ] && [ -n \"$encode\" ]; then\n"
        "  printf \"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'long.mp4':\\n  Duration: 00:00:08.00, start: 0.000000\\n\"\n"
        "  printf \"Output #0, mp4, to '%s':\\n\" \"$out\"\n"
        "  printf 'frame=1 size=1kB time=00:00:01.00 bitrate=1kbits/s\\rframe=2 size=2kB time=00:00:04.00 "
        "bitrate=1kbits/s\\rframe=3 size=3kB time=00:00:07.00 bitrate=1kbits/s\\r'\n"
        "  exec sleep 600\n"
        "fi\n"
        "exec '" + ffmpegPath().toUtf8() + "' \"$@\"");
    // Rebuilt so the new window picks up the script beside the program.
    build();
    const QStringList files = folder.add({"a.mp4", "long.mp4", "c.mp4"});
    // An output that an earlier run left for the third file: the stop must leave it alone.
    writeEarlierOutput(folder.file("c_QUBLO.mp4"));
    queue(files);

    qint64 pid = 0;
    double barAtStop = -1;
    QString statusAtStop;
    int progressAfterStop = 0;
    // After the stop any further report is counted; the first report of file 1 triggers the stop.
    QObject::connect(&runner(), &BatchRunner::fileProgress, [&](int i, const QString& path, double, double) {
        if (pid != 0) {
            ++progressAfterStop;
            return;
        }
        if (i == 1 && app->batch().currentProcess()) {
            pid = app->batch().currentProcess()->processId();
            // Taken before stopping: 1 s of 8 s makes the row show 1/8.
            barAtStop = row(path) ? row(path)->fraction() : -1;
            statusAtStop = widget<ThemedLabel>(*app, "label_progress")->text();
            widget<ThemedButton>(*app, "btn_stop")->click();
            // The second press must change neither state nor status text.
            widget<ThemedButton>(*app, "btn_stop")->click();  // a second press changes nothing
            EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), statusAtStop);
        }
    });
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(*ended, BatchOutcome::Stopped);
    ASSERT_NE(pid, 0) << "no progress was seen during the second file";
    // The 4 s and 7 s lines read in the same chunk must never be reported.
    EXPECT_EQ(progressAfterStop, 0);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    // File 2 never starts, and file 1 never finishes.
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    EXPECT_EQ(finishedFiles, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_TRUE(probe(folder.file("a_QUBLO.mp4")).h264);
    EXPECT_FALSE(QFileInfo::exists(folder.file("long_QUBLO.mp4")));
    EXPECT_TRUE(earlierOutputIntact(folder.file("c_QUBLO.mp4")));
    // No temporary part file is left behind.
    EXPECT_EQ(QDir(folder.folder()).entryList({".*part*"}, QDir::Files | QDir::Hidden), QStringList());

    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), en("status_stopped"));
    // The batch bar goes back to empty after a stop.
    EXPECT_EQ(widget<ThemedProgressBar>(*app, "progress_file_bar")->fraction(), 0.0);
    EXPECT_EQ(row(files[0])->progressColor().dark, look::ColorPair(BatchController::kDoneColor).dark);
    EXPECT_DOUBLE_EQ(barAtStop, 1.0 / 8.0);
    // The stopped file's row stays where it was and is not coloured as done.
    EXPECT_EQ(row(files[1])->fraction(), barAtStop);
    EXPECT_NE(row(files[1])->progressColor().dark, look::ColorPair(BatchController::kDoneColor).dark);
    EXPECT_TRUE(app->batch().runner().stopRequested());
    expectRestored();
}

// Pause lets the current file finish, then the runner checks every pausePollMs of stepped time;
// resume and stop take effect only at such a poll.
TEST_F(BatchWindow, PauseHoldsTheNextFileUntilResumeAndStopEndsTheWait)
{
    // A paused batch looks again every half second of the program's clock, which only the test moves on.
    test_support::SteppedTime time;
    const QStringList files = folder.add({"a.mp4", "b.mp4", "c.mp4"});
    queue(files);
    // Pause while the first file encodes: it runs to its end with its bars moving, the status line
    // keeps the paused text, and then the batch waits. (The second file is paused the same way.)
    QStringList textsWhilePaused;
    // Pauses as files 0 and 1 start, so each runs to its end and the batch then waits.
    QObject::connect(&runner(), &BatchRunner::fileStarting, [&](int i, int, const QString&) {
        if (i == 0 || i == 1)
            widget<ThemedButton>(*app, "btn_pause")->click();
    });
    // The wait is polled, so resume and stop are seen at the next poll after the click, and not before.
    bool runnerEnded = false;
    // Destroyed with the test's locals, it drops the connection below before runnerEnded goes,
    // while the runner lives on until TearDown.
    QObject scope;  // ends the connection below with the test
    QObject::connect(&runner(), &BatchRunner::finished, &scope, [&](BatchOutcome, const QString&) { runnerEnded = true; });
    // Waits for the paused runner to set its next poll, then returns when it falls due; if none
    // appears the expectation fails and the current time is used.
    const auto nextPoll = [&] {
        EXPECT_TRUE(waitUntil([&] { return time.nextDue().has_value(); }, 30000)) << "the paused batch looks no more";
        return time.nextDue().value_or(time.nowMs());
    };
    QObject::connect(&runner(), &BatchRunner::fileProgress, [&](int i, const QString&, double, double) {
        if (i == 0)
            textsWhilePaused << widget<ThemedLabel>(*app, "label_progress")->text();
    });
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitUntil([&] { return started.size() == 1; }, 10000));
    // The pause is in effect as soon as file 0 has started.
    EXPECT_TRUE(app->batch().runner().isPaused());
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->text(), en("btn_resume"));
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->fgColor().dark, "#27AE60");
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->hoverColor().dark, "#2ECC71");
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->borderColor().dark, "#2ECC71");
    // File 0 encodes in real time to its end despite the pause.
    ASSERT_TRUE(waitUntil([&] { return finishedFiles.size() == 1; }, 30000));
    ASSERT_FALSE(textsWhilePaused.isEmpty());
    for (const QString& text : textsWhilePaused)
        EXPECT_EQ(text, en("status_paused"));
    EXPECT_EQ(row(files[0])->fraction(), 1.0);
    // One of three files done gives a batch bar near a third.
    EXPECT_NEAR(widget<ThemedProgressBar>(*app, "progress_file_bar")->fraction(), 1.0 / 3, 0.02);

    // However long the pause, the polls start nothing.
    time.advanceTo(nextPoll() + 10 * BatchRunner::pausePollMs);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(app->batch().currentProcess(), nullptr);
    EXPECT_TRUE(app->batch().isRunning());

    // The same button now resumes; its look switches back at the click.
    widget<ThemedButton>(*app, "btn_pause")->click();  // resume
    EXPECT_FALSE(app->batch().runner().isPaused());
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->text(), en("btn_pause"));
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->fgColor().dark, "#F39C12");
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->hoverColor().dark, "#D68910");
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->borderColor().dark, "#F1C40F");
    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), en("status_processing"));
    // The poll already scheduled when resume was clicked is the one that starts file 1.
    const qint64 resumedPoll = nextPoll();
    time.advanceTo(resumedPoll - 1);
    EXPECT_EQ(started.size(), 1u) << "resume is seen at the next poll, not before";
    time.advanceTo(resumedPoll);
    EXPECT_EQ(started.size(), 2u) << "resume is seen at the next poll";

    // Paused again as the second file started; stop while the batch waits: nothing more starts,
    // nothing is removed, and the pause button keeps its resume look.
    EXPECT_TRUE(app->batch().runner().isPaused());
    ASSERT_TRUE(waitUntil([&] { return finishedFiles.size() == 2; }, 30000));
    widget<ThemedButton>(*app, "btn_stop")->click();
    // Stop clears the pause and marks the stop at the click.
    EXPECT_FALSE(app->batch().runner().isPaused());
    EXPECT_TRUE(app->batch().runner().stopRequested());
    // As with resume, the stop is acted on at the next poll.
    const qint64 stoppedPoll = nextPoll();
    time.advanceTo(stoppedPoll - 1);
    EXPECT_FALSE(runnerEnded) << "stop ends the wait at the next poll, not before";
    time.advanceTo(stoppedPoll);
    EXPECT_TRUE(runnerEnded) << "stop ends the wait at the next poll";
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*ended, BatchOutcome::Stopped);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), en("status_stopped"));
    // The pause button was not reset when the stop arrived during the wait.
    EXPECT_EQ(widget<ThemedButton>(*app, "btn_pause")->text(), en("btn_resume"));
    EXPECT_TRUE(QFileInfo::exists(folder.file("a_QUBLO.mp4")));
    EXPECT_TRUE(QFileInfo::exists(folder.file("b_QUBLO.mp4")));
    // File 2 was never started.
    EXPECT_FALSE(QFileInfo::exists(folder.file("c_QUBLO.mp4")));
    expectRestored();
}

TEST_F(BatchWindow, AFileFfmpegCannotReadTurnsRedAndTheBatchEndsFailed)
{
    const QStringList files = folder.add({"a.mp4", "bad.mp4", "c.mp4"});
    // An output of an earlier run under the failing file's output name: that run did not write it.
    writeEarlierOutput(folder.file("bad_QUBLO.mp4"));
    queue(files);
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(*ended, BatchOutcome::FilesFailed);
    // The failure of file 1 does not stop file 2 from running.
    EXPECT_EQ(finishedFiles, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {2, true}}));
    EXPECT_EQ(row(files[0])->progressColor().dark, look::ColorPair(BatchController::kDoneColor).dark);
    EXPECT_EQ(row(files[1])->progressColor().dark, look::ColorPair(BatchController::kFailedColor).dark);
    EXPECT_EQ(row(files[2])->progressColor().dark, look::ColorPair(BatchController::kDoneColor).dark);
    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), en("status_failed"));
    EXPECT_NE(widget<ThemedLabel>(*app, "label_progress")->text(), en("status_done"));

    EXPECT_TRUE(probe(folder.file("a_QUBLO.mp4")).h264);
    EXPECT_TRUE(probe(folder.file("c_QUBLO.mp4")).h264);
    EXPECT_TRUE(earlierOutputIntact(folder.file("bad_QUBLO.mp4")));
    const QString log = logText();
    // The log names the failing file and FFmpeg's exit code.
    EXPECT_TRUE(log.contains("FFmpeg failed on \"" + files[1] + "\" (exit code 1)")) << log.toStdString();
    // FFmpeg's own error text is copied into the log.
    EXPECT_TRUE(log.contains("Invalid data found when processing input")) << log.toStdString();
    // A file that fails is logged as such, not as a critical error.
    EXPECT_FALSE(log.contains("Critical Error"));
    expectRestored();
}

TEST_F(BatchWindow, OnePressOneBatchAndAnEmptyQueueChangesNothing)
{
    const QString before = widget<ThemedLabel>(*app, "label_progress")->text();
    // With an empty queue start does nothing: no batch, no swap, no change in status.
    app->batch().start();
    EXPECT_FALSE(app->batch().isRunning());
    EXPECT_FALSE(widget<ThemedButton>(*app, "btn_start")->isHidden());
    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), before);

    const QStringList files = folder.add({"a.mp4", "b.mp4"});
    queue(files);
    widget<ThemedButton>(*app, "btn_start")->click();
    // Once a batch runs, further starts by button or call are ignored; started shows only one
    // batch's files.
    app->batch().start();
    widget<ThemedButton>(*app, "btn_start")->click();
    // A new intake during the batch replaces the queue; the batch goes on with its own copy.
    queue(folder.add({"c.mp4"}));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*ended, BatchOutcome::Completed);
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    EXPECT_EQ(runner().writtenOutputs(), (QStringList{folder.file("a_QUBLO.mp4"), folder.file("b_QUBLO.mp4")}));
    // Only the two batch outputs exist in the folder.
    EXPECT_EQ(QDir(folder.folder()).entryList({"*_QUBLO*"}, QDir::Files),
              (QStringList{"a_QUBLO.mp4", "b_QUBLO.mp4"}));
}

TEST_F(BatchWindow, ARefusedSuffixStartsNothingAndAnErrorMidBatchTakesTheFailurePath)
{
    // What the window puts off after the batch runs when the test moves the program's clock on.
    test_support::SteppedTime time;
    const QStringList files = folder.add({"a.mp4", "b.mp4"});
    queue(files);
    // Refused before the start, so the batch never begins and the status shows the same message
    // the mid-batch case will.
    widget<ThemedEntry>(*app, "entry_suffix")->setText("_x/y");
    widget<ThemedButton>(*app, "btn_start")->click();
    EXPECT_FALSE(app->batch().isRunning());
    EXPECT_FALSE(widget<ThemedButton>(*app, "btn_start")->isHidden());
    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), invalidSuffixMessage());
    // No file or folder with the refused suffix was made.
    EXPECT_TRUE(QDir(folder.folder()).entryList({"*_x*"}, QDir::AllEntries).isEmpty());

    // A suffix made invalid during the batch stops it before the next file, with the same message as
    // before a start: the user's mistake, neither reported nor shown in the error-report dialog.
    widget<ThemedEntry>(*app, "entry_suffix")->setText("_ok");
    // The suffix turns invalid after file 0; the runner reads it again before file 1 and ends the
    // batch.
    QObject::connect(&runner(), &BatchRunner::fileFinished, [&](int i, const QString&, const QString&, bool) {
        if (i == 0)
            widget<ThemedEntry>(*app, "entry_suffix")->setText("_new/x");
    });
    bool reported = false;
    // Set if the controller raises a critical error, which a refused suffix must not do.
    QObject::connect(&app->batch(), &BatchController::criticalError, [&](const QString&) { reported = true; });
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*ended, BatchOutcome::InvalidChoice);
    EXPECT_EQ(widget<ThemedLabel>(*app, "label_progress")->text(), invalidSuffixMessage());
    EXPECT_TRUE(logText().contains(invalidSuffixMessage())) << logText().toStdString();
    EXPECT_FALSE(logText().contains("Critical Error")) << logText().toStdString();
    expectRestored();
    // File 0 kept the suffix valid when it ran.
    EXPECT_TRUE(QFileInfo::exists(folder.file("a_ok.mp4")));
    // File 1 left nothing behind, not even a part file.
    EXPECT_EQ(QDir(folder.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a.mp4", "a_ok.mp4", "b.mp4"}));
    // The report would be posted 100 ms after the end: once everything put off has run, there is none.
    ASSERT_TRUE(time.runAllSteps());
    EXPECT_FALSE(reported);
    // No visible top-level window may be an ErrorWindow.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->inherits("ErrorWindow")) << "the error-report dialog opened";
}

TEST_F(BatchWindow, TheListFollowsTheFileOntoItsPage)
{
    // 51 files: the list shows the second page (the 51st file) when the batch starts with the first.
    QStringList files = folder.add({"a.mp4"});
    // Fifty copies of bad.mp4 named bad01 to bad50, so the 51st file lies on the second page and
    // the first file on the first.
    for (int k = 1; k < 51; ++k) {
        const QString path = folder.file(QStringLiteral("bad%1.mp4").arg(k, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(clips().path("bad.mp4"), path));
        files << path;
    }
    queue(files);
    // The second page is shown, so the first file's row is off screen.
    app->queueView().changePage(1);
    ASSERT_EQ(app->queueView().page(), 1);
    EXPECT_EQ(row(files[0]), nullptr);

    QElapsedTimer clock;
    qint64 firstStartedAt = -1;
    bool rowShownAtStart = false;
    // At file 0's start its row must already be on screen; any later start is stopped at once.
    QObject::connect(&runner(), &BatchRunner::fileStarting, [&](int i, int, const QString& path) {
        if (i == 0) {
            firstStartedAt = clock.elapsed();
            rowShownAtStart = app->queueView().page() == 0 && row(path) != nullptr;
        } else {
            widget<ThemedButton>(*app, "btn_stop")->click();
        }
    });
    // A real clock here, since the page-turn wait is measured, not stepped.
    clock.start();
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*ended, BatchOutcome::Stopped);
    EXPECT_TRUE(rowShownAtStart);
    // The first file starts no sooner than the page-turn delay after the click, allowing 5 ms.
    EXPECT_GE(firstStartedAt, BatchRunner::pageTurnDelayMs - 5);
    EXPECT_EQ(app->queueView().page(), 0);
    ASSERT_NE(row(files[0]), nullptr);
    // Its row is still coloured done after the stop.
    EXPECT_EQ(row(files[0])->progressColor().dark, look::ColorPair(BatchController::kDoneColor).dark);
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    EXPECT_EQ(finishedFiles.size(), 1u);  // the stop came before the second file's FFmpeg started
}

TEST_F(BatchWindow, ClosingTheWindowLetsTheBatchFinishThenEndsTheEventLoop)
{
    const QStringList files = folder.add({"a.mp4", "b.mp4", "c.mp4"});
    queue(files);
    app->show();
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }, 10000));
    // Closing hides the window but leaves the batch running.
    app->close();
    EXPECT_TRUE(app->isHidden());
    EXPECT_TRUE(app->batch().isRunning());

    // A single-shot timer ends the loop with code 2 after a minute, so a loop that never ends
    // fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(60000);
    // The window ends the event loop with 0 once the batch has finished.
    const int code = QCoreApplication::exec();
    watchdog.stop();

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(ended.has_value());
    // Closing did not cut the batch short; all three files completed.
    EXPECT_EQ(*ended, BatchOutcome::Completed);
    for (const char* name : {"a_QUBLO.mp4", "b_QUBLO.mp4", "c_QUBLO.mp4"})
        EXPECT_TRUE(probe(folder.file(name)).h264) << name;
}

TEST_F(BatchWindow, ClosingThePausedWindowEndsTheBatchAfterTheRunningFileThenTheEventLoop)
{
    const QStringList files = folder.add({"a.mp4", "b.mp4"});
    queue(files);
    app->show();
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }, 10000));
    // Paused during the first file, then closed: the batch stops after that file.
    widget<ThemedButton>(*app, "btn_pause")->click();
    app->close();
    EXPECT_TRUE(app->isHidden());

    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(30000);
    const int code = QCoreApplication::exec();
    watchdog.stop();

    // A code of 2 here would mean the watchdog fired instead of the window ending the loop.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(started, std::vector<int>{0});
    EXPECT_EQ(finishedFiles, (std::vector<std::pair<int, bool>>{{0, true}}));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, BatchOutcome::Stopped);
    EXPECT_TRUE(probe(folder.file("a_QUBLO.mp4")).h264);
    // The second file never started, so it has no output.
    EXPECT_FALSE(QFileInfo::exists(folder.file("b_QUBLO.mp4")));
    EXPECT_FALSE(app->batch().isRunning());
}

}  // namespace
