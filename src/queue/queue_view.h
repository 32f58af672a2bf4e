#pragma once

#include <QObject>

class QubloApp;

// The file queue's side of the main window: intake (drops, dialogs, folder scan), the drop zone,
// the paged list with its rows and registries, row actions, the output folder and thumbnails.
// Placeholder: filled in by the queue work.
class QueueView : public QObject {
    Q_OBJECT
public:
    explicit QueueView(QubloApp& app);

private:
    QubloApp& m_app;
};
