#include "gui/queue/queue_pages.h"

#include <algorithm>

int QueuePages::pageCount(qsizetype files) { return std::max(1, int((files + kPageSize - 1) / kPageSize)); }

QStringList QueuePages::slice(const QStringList& queue, int page)
{
    return queue.mid(qsizetype(page) * kPageSize, kPageSize);
}

bool QueuePages::keepInRange(qsizetype files)
{
    if (files == 0)
        return false;  // no page to show: the next queue opens on this page or its own last one
    const int last = pageCount(files) - 1;
    if (m_page <= last)
        return false;
    m_page = last;
    return true;
}

bool QueuePages::setPage(int page, qsizetype files)
{
    if (page < 0 || page >= pageCount(files) || page == m_page)
        return false;
    m_page = page;
    return true;
}
