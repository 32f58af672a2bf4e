#pragma once

#include <QObject>

class QubloApp;

// What happens behind the splash screen once the main window is built: FFmpeg made present,
// the encoder choice refilled, the minimum splash time, the update check, the fade, the window shown.
// Placeholder: filled in by the start-up work.
class StartupSequence : public QObject {
    Q_OBJECT
public:
    explicit StartupSequence(QubloApp& app);

    // Starts the sequence; returns at once (it runs on timers and callbacks of the event loop).
    void start();

private:
    QubloApp& m_app;
};
