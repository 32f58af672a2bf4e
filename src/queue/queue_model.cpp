/*
 * Keeps the queue's files, the user's last picks and the optional output folder, and emits a
 * signal after each change; replace and remove emit their own signal before filesChanged.
 */
#include "queue/queue_model.h"

QueueModel::QueueModel(QObject* parent) : QObject(parent) {}

void QueueModel::replace(const QStringList& files)
{
    m_files = files;
    emit filesReplaced();
    emit filesChanged();
}

bool QueueModel::remove(const QString& path)
{
    const qsizetype index = m_files.indexOf(path);
    if (index < 0)
        return false;
    m_files.removeAt(index);
    emit fileRemoved(path);
    emit filesChanged();
    return true;
}

void QueueModel::setOutputFolder(const std::optional<QString>& folder)
{
    const bool none = !folder || folder->isEmpty();
    // No signal when the value stays the same: an empty text while none is set, or the same folder
    // again.
    if (none ? !m_outputFolder : (m_outputFolder && *m_outputFolder == *folder))
        return;
    if (none)
        m_outputFolder.reset();
    else
        m_outputFolder = *folder;
    emit outputFolderChanged();
}

void QueueModel::setChosen(const QStringList& files, const QStringList& folders)
{
    m_chosenFiles = files;
    m_chosenFolders = folders;
    emit chosenChanged();
}
