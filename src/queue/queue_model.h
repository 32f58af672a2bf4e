#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The queue's state and its one owner: the queued files, the page of the list in view and the
// output folder. Widget-free; lives on the UI thread. Readers listen to its signals; a batch takes
// its own copy of files() when it starts.
//
// Each change emits each of its signals once, in this order: fileRemoved (a removal) or
// filesReplaced (a new queue), then pageChanged (when the page had to move into range), then
// filesChanged. outputFolderChanged comes on its own.
class QueueModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;  // rows on one page of the list

    explicit QueueModel(QObject* parent = nullptr);

    const QStringList& files() const { return m_files; }
    bool isEmpty() const { return m_files.isEmpty(); }
    qsizetype size() const { return m_files.size(); }

    // The page in view, 0-based; within 0 .. pageCount() - 1 while the queue holds files. An
    // emptied queue keeps it, so that the next queue opens on that page (or its own last one).
    int page() const { return m_page; }
    // Pages of the queue; 1 for an empty queue.
    int pageCount() const;
    // The page that holds the file at `index`.
    static int pageOf(qsizetype index) { return int(index / kPageSize); }
    // The files on `page` (the page in view when left out).
    QStringList pageFiles(int page = -1) const;

    // The chosen output folder; none: each output goes beside its source.
    const std::optional<QString>& outputFolder() const { return m_outputFolder; }

    // Makes `files` the queue (an empty list clears it); the page stays where it was, brought
    // into range when the new queue is shorter.
    void replace(const QStringList& files);
    void clear() { replace({}); }
    // Removes `path` from the queue; false (and no signal) when it is not queued.
    bool remove(const QString& path);
    // Shows `page`; false (and no signal) when it is out of range or already shown.
    bool setPage(int page);
    // An empty text counts as none.
    void setOutputFolder(const std::optional<QString>& folder);

signals:
    void filesReplaced();
    void fileRemoved(const QString& path);
    void pageChanged(int page);
    void filesChanged();
    void outputFolderChanged();

private:
    void clampPage();

    QStringList m_files;
    int m_page = 0;
    std::optional<QString> m_outputFolder;
};
