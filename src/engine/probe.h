#pragma once

#include <QString>

#include <atomic>
#include <functional>

// What the probe learned about one video file; 0 where it learned nothing.
struct ProbeRecord {
    int width = 0;
    int height = 0;
    double duration = 0.0;  // seconds
    double bitrate = 0.0;   // bits per second
};

bool operator==(const ProbeRecord& a, const ProbeRecord& b);

// "{'width': 1920, 'height': 1080, 'duration': 65.5, 'bitrate': 1500000.0}"
QString formatProbeRecord(const ProbeRecord& record);

// A decimal number in its shortest exact form, a whole number keeping ".0" (65.5, 1500.0).
QString formatDecimal(double value);

// Reads FFmpeg's report about its input. `fileSize` is asked only when the report has a duration but
// no bit rate; it may throw. Writes the diagnostic lines through `writeLine` (standard output when
// empty), the "RESULT: " line last.
ProbeRecord parseProbeReport(const QString& report, const std::function<qint64()>& fileSize,
                               const std::function<void(const QString&)>& writeLine = {});

// Runs FFmpeg on the file and reads its report. Blocks; worker threads only. Never fails: whatever it
// cannot learn stays 0. `cancel`, when set during the run, kills FFmpeg and ends the probe.
ProbeRecord getVideoMetadata(const QString& ffmpegPath, const QString& filePath,
                               const std::atomic<bool>* cancel = nullptr,
                               const std::function<void(const QString&)>& writeLine = {});
