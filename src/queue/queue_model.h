#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The queue's state and its one owner: the queued files, what the user picked to make them and the
// output folder. Widget-free; lives on the UI thread. Readers listen to its signals; a batch takes its
// own copy of files() when it starts. How the files are shown (pages of the list, names) is the
// window's business.
//
// Each change of the files emits fileRemoved (a removal) or filesReplaced (a new queue), then
// filesChanged, each once. outputFolderChanged and chosenChanged come on their own.
class QueueModel : public QObject {
    Q_OBJECT
public:
    explicit QueueModel(QObject* parent = nullptr);

    const QStringList& files() const { return m_files; }
    bool isEmpty() const { return m_files.isEmpty(); }
    qsizetype size() const { return m_files.size(); }

    // The chosen output folder; none: each output goes beside its source.
    const std::optional<QString>& outputFolder() const { return m_outputFolder; }

    // What the user picked or dropped last to fill the queue, whatever it held (a folder without
    // videos, a file that is no video): the files and the folders.
    const QStringList& chosenFiles() const { return m_chosenFiles; }
    const QStringList& chosenFolders() const { return m_chosenFolders; }

    // Makes `files` the queue (an empty list clears it).
    void replace(const QStringList& files);
    void clear() { replace({}); }
    // Removes `path` from the queue; false (and no signal) when it is not queued.
    bool remove(const QString& path);
    // An empty text counts as none.
    void setOutputFolder(const std::optional<QString>& folder);
    // Says what the user picked or dropped, before the queue is made of it.
    void setChosen(const QStringList& files, const QStringList& folders);

signals:
    void filesReplaced();
    void fileRemoved(const QString& path);
    void filesChanged();
    void outputFolderChanged();
    void chosenChanged();

private:
    QStringList m_files;
    std::optional<QString> m_outputFolder;
    QStringList m_chosenFiles;
    QStringList m_chosenFolders;
};
