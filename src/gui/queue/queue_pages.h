#pragma once

#include <QStringList>

// Which page of the queue list is in view: the list shows the queue 50 rows at a time. Widget-free;
// the queue list keeps one and moves it with the queue's changes.
class QueuePages {
public:
    static constexpr int kPageSize = 50;  // rows on one page of the list

    // Pages of a queue of `files`; 1 for an empty queue.
    static int pageCount(qsizetype files);
    // The page that holds the file at `index`.
    static int pageOf(qsizetype index) { return int(index / kPageSize); }
    // The files of `queue` on `page`.
    static QStringList slice(const QStringList& queue, int page);

    // The page in view, 0-based; within 0 .. pageCount() - 1 while the queue holds files. An
    // emptied queue keeps it, so that the next queue opens on that page (or its own last one).
    int page() const { return m_page; }
    // The files of `queue` on the page in view.
    QStringList visible(const QStringList& queue) const { return slice(queue, m_page); }

    // Brings the page into range for a queue of `files` (an empty queue keeps it); true when it moved.
    bool keepInRange(qsizetype files);
    // Shows `page` of a queue of `files`; false (and no change) when it is out of range or already shown.
    bool setPage(int page, qsizetype files);

private:
    int m_page = 0;
};
