#pragma once

#include <QObject>

// Placeholder: filled in by the work on this area.
class StartupSequence : public QObject {
    Q_OBJECT
};
