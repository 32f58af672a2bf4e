#pragma once

#include <QObject>

class QubloApp;

// The batch: compresses the queue file by file, with pause, resume and stop.
// Placeholder: filled in by the batch work.
class BatchController : public QObject {
    Q_OBJECT
public:
    explicit BatchController(QubloApp& app);

    // Whether a batch is running.
    bool is_running() const;

    // The window is closing during a batch: the batch finishes its queue without the window, then
    // ends the event loop itself.
    void quit_application_when_done();

private:
    QubloApp& m_app;
};
