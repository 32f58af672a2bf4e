#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The borderless start-up window with its picture, status line and bar. It stands in the middle of
// the screen while the main window is built and FFmpeg is made ready; only the start-up sequence
// removes it.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    // Builds, sizes, centres and shows the splash (the caller then lets the event loop draw it once).
    // A picture that cannot be read leaves the plain dark background and one line on standard output.
    SplashScreen(QWidget* parent, const QString& backgroundPicturePath);

    // Bar to `val` (0 to 1), status line to `text` (empty empties it); shows at once; never fails.
    void updateStatus(double val, const QString& text);

    // The bar's value as a fraction, and the status line.
    double value() const;
    QString statusText() const;

signals:
    // After every updateStatus, with its arguments.
    void statusUpdated(double val, const QString& text);

private:
    QLabel* bgLabel = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* progress = nullptr;

    void placeStatus();
};
