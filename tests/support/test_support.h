#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace test_support {

// The FFmpeg the tests run (Debian's, found on PATH).
QString ffmpegPath();

struct ClipSpec {
    int width = 320;
    int height = 240;
    double seconds = 2.0;
    bool withAudio = true;
};

// Makes a short test clip at `path` with FFmpeg's test sources; fails the test when FFmpeg fails.
void makeClip(const QString& path, const ClipSpec& spec = {});

// Runs FFmpeg with `args` and returns its merged output; `exitCode` receives its exit status.
QString runFfmpeg(const QStringList& args, int* exitCode = nullptr);

// Spins the Qt event loop until `done` holds or `timeoutMs` passes; returns whether it holds.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

}  // namespace test_support
