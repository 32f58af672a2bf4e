// The pages of the queue list: 50 rows to a page, the page in view kept in range as the queue
// changes, and an emptied queue keeping the page for the next one.
#include "gui/queue/queue_pages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QStringList names(int count)
{
    QStringList made;
    for (int i = 0; i < count; ++i)
        made << QStringLiteral("/v/clip_%1.mp4").arg(i);
    return made;
}

}  // namespace

TEST(QueuePages, PagesOfFifty)
{
    const std::vector<std::pair<int, int>> pages{{0, 1}, {1, 1}, {50, 1}, {51, 2}, {100, 2}, {101, 3}};
    for (const auto& [count, expected] : pages)
        EXPECT_EQ(QueuePages::pageCount(count), expected) << count;
    EXPECT_EQ(QueuePages::pageOf(49), 0);
    EXPECT_EQ(QueuePages::pageOf(50), 1);

    QueuePages paging;
    const QStringList queue = names(101);
    EXPECT_EQ(paging.visible(queue), names(50));
    ASSERT_TRUE(paging.setPage(2, queue.size()));
    EXPECT_EQ(paging.visible(queue), QStringList{queue.last()});
    EXPECT_EQ(QueuePages::slice(queue, 0), names(50));
    EXPECT_EQ(QueuePages::slice(queue, 1), queue.mid(50, 50));
}

TEST(QueuePages, ThePageStaysInRange)
{
    QueuePages paging;
    ASSERT_TRUE(paging.setPage(2, 120));
    EXPECT_EQ(paging.page(), 2);
    // Off either end, or the page in view: nothing changes.
    EXPECT_FALSE(paging.setPage(3, 120));
    EXPECT_FALSE(paging.setPage(-1, 120));
    EXPECT_FALSE(paging.setPage(2, 120));
    EXPECT_EQ(paging.page(), 2);

    // A shorter queue: the page moves to its last page; a longer one keeps the page.
    EXPECT_TRUE(paging.keepInRange(60));
    EXPECT_EQ(paging.page(), 1);
    EXPECT_FALSE(paging.keepInRange(200));
    EXPECT_EQ(paging.page(), 1);

    // An emptied queue keeps the page for the next one, which opens on it or on its own last page.
    EXPECT_FALSE(paging.keepInRange(0));
    EXPECT_EQ(paging.page(), 1);
    EXPECT_FALSE(paging.keepInRange(51));
    EXPECT_EQ(paging.page(), 1);
    EXPECT_TRUE(paging.keepInRange(20));
    EXPECT_EQ(paging.page(), 0);

    // A removal that empties the last page: back to the page before.
    ASSERT_TRUE(paging.setPage(1, 51));
    EXPECT_TRUE(paging.keepInRange(50));
    EXPECT_EQ(paging.page(), 0);
}
