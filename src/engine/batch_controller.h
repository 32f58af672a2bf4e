#pragma once

#include <QObject>

// Placeholder: filled in by the work on this area.
class BatchController : public QObject {
    Q_OBJECT
};
