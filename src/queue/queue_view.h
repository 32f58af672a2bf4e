#pragma once

#include <QObject>

// Placeholder: filled in by the work on this area.
class QueueView : public QObject {
    Q_OBJECT
};
