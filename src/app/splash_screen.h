#pragma once

#include <QWidget>

// The borderless start-up window with its picture, status line and bar.
// Placeholder: filled in by the start-up work.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    SplashScreen(QWidget* parent, const QString& backgroundPicturePath);

    // Bar to `val` (0 to 1), status line to `text`; shows at once; never fails.
    void update_status(double val, const QString& text);
};
