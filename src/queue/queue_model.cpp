#include "queue/queue_model.h"

#include <algorithm>

QueueModel::QueueModel(QObject* parent) : QObject(parent) {}

int QueueModel::pageCount() const { return std::max(1, int((m_files.size() + kPageSize - 1) / kPageSize)); }

QStringList QueueModel::pageFiles(int page) const
{
    const int p = page < 0 ? m_page : page;
    return m_files.mid(qsizetype(p) * kPageSize, kPageSize);
}

void QueueModel::clampPage()
{
    if (m_files.isEmpty())
        return;  // no page to show: the next queue opens on this page or its own last one
    const int last = pageCount() - 1;
    if (m_page > last) {
        m_page = last;
        emit pageChanged(m_page);
    }
}

void QueueModel::replace(const QStringList& files)
{
    m_files = files;
    emit filesReplaced();
    clampPage();
    emit filesChanged();
}

bool QueueModel::remove(const QString& path)
{
    const qsizetype index = m_files.indexOf(path);
    if (index < 0)
        return false;
    m_files.removeAt(index);
    emit fileRemoved(path);
    clampPage();
    emit filesChanged();
    return true;
}

bool QueueModel::setPage(int page)
{
    if (page < 0 || page >= pageCount() || page == m_page)
        return false;
    m_page = page;
    emit pageChanged(m_page);
    return true;
}

void QueueModel::setOutputFolder(const std::optional<QString>& folder)
{
    const bool none = !folder || folder->isEmpty();
    if (none ? !m_outputFolder : (m_outputFolder && *m_outputFolder == *folder))
        return;
    if (none)
        m_outputFolder.reset();
    else
        m_outputFolder = *folder;
    emit outputFolderChanged();
}
