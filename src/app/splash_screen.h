#pragma once

#include <QWidget>

// Placeholder: filled in by the work on this area.
class SplashScreen : public QWidget {
    Q_OBJECT
};
