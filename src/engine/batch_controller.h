#pragma once

#include <QObject>

class QubloApp;

// The batch: compresses the queue file by file, with pause, resume and stop.
// Placeholder: filled in by the batch work.
class BatchController : public QObject {
    Q_OBJECT
public:
    explicit BatchController(QubloApp& app);

private:
    QubloApp& m_app;
};
