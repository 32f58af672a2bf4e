#pragma once

// Small layouts that place widgets the way the window's tables describe them: stacked against
// one edge with padding before and after (PackLayout), at a relative position (PlaceLayout), or in
// columns that keep a fixed ratio of the width whatever their contents (RatioColumnsLayout).
// Paddings are in layout units (look::px). A hidden widget takes no room, padding included.

#include <QLayout>
#include <QList>
#include <QMargins>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

// Padding before and after, in layout units.
struct Pad {
    double before = 0;
    double after = 0;
    Pad() = default;
    Pad(double both) : before(both), after(both) {}
    Pad(double b, double a) : before(b), after(a) {}
};

// A layout that remembers its measurements until it is invalidated. A pass over the window asks
// each layout for its sizes many times, and every answer would otherwise measure the whole subtree
// again. invalidate() (which Qt calls whenever a child's size hint, visibility or the item list
// changes) forgets the layout's own sizes and those of the cached layouts of the enclosing widgets,
// since their sizes are built from this one.
class CachedLayout : public QLayout {
public:
    using QLayout::QLayout;
    void invalidate() override;

protected:
    // Forgets the remembered sizes without asking for a new layout pass.
    void forgetSizes() const;

    struct Sizes {
        bool valid = false;
        QSize hint;
        QSize minimum;
        bool hasHeightForWidth = false;
        Qt::Orientations expanding;
    };
    // The sizes; `compute` fills them when they are not known. A measurement during which the
    // layout was invalidated (a child polished on first use, say) is used once and not kept.
    template <typename Compute>
    Sizes sizes(Compute compute) const
    {
        if (m_sizes.valid)
            return m_sizes;
        const quint64 generation = m_generation;
        Sizes measured;
        compute(measured);
        if (generation == m_generation) {
            m_sizes = measured;
            m_sizes.valid = true;
        }
        return measured;
    }
    // The height for `width` from memory (the last few widths asked for), else from `compute`.
    template <typename Compute>
    int heightFor(int width, Compute compute) const
    {
        for (int i = 0; i < m_heightCount; ++i)
            if (m_heights[i].first == width)
                return m_heights[i].second;
        const quint64 generation = m_generation;
        const int height = compute(width);
        if (generation == m_generation) {
            m_heights[m_nextHeight] = {width, height};
            m_nextHeight = (m_nextHeight + 1) % int(m_heights.size());
            m_heightCount = std::min(m_heightCount + 1, int(m_heights.size()));
        }
        return height;
    }

private:
    mutable Sizes m_sizes;
    mutable std::array<std::pair<int, int>, 4> m_heights{};
    mutable int m_nextHeight = 0;
    mutable int m_heightCount = 0;
    mutable quint64 m_generation = 0;
};

// Items stacked along one axis. A vertical layout packs items against its top ("start") or its
// bottom ("end") edge; a horizontal one against its left or right edge. Items keep their size
// hint along the axis unless `expand` gives them a share of the free room; across the axis they
// keep their hint and sit at `anchor`, unless they fill.
class PackLayout : public CachedLayout {
public:
    enum class Side { Start, End };
    enum Fill { FillNone = 0, FillX = 1, FillY = 2, FillBoth = 3 };

    struct Options {
        Side side = Side::Start;
        int fill = FillNone;
        bool expand = false;
        Pad padx;
        Pad pady;
        // Where an item that does not fill sits in its parcel (Qt::AlignLeft for "w", and so on);
        // centred when empty.
        Qt::Alignment anchor;
    };

    explicit PackLayout(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~PackLayout() override;

    void pack(QWidget* widget, const Options& options);
    void pack(QWidget* widget);
    // Packs `widget` just before `before` (which must be in this layout).
    void packBefore(QWidget* widget, QWidget* before, const Options& options);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    struct Entry {
        QLayoutItem* item;
        Options options;
    };
    void measureAll(Sizes& s) const;
    QSize measure(bool minimum, int width = -1) const;
    int itemMainSize(const Entry& e, bool minimum, int crossSize) const;

    // setGeometry's steps: each visible item's parcel along the axis (its size plus its padding),
    // measured at the size hint, then grown by the free room or shrunk to the room there is, then
    // the items placed in their parcels.
    struct Parcels {
        QList<const Entry*> visible;
        QList<int> natural;  // the item's size along the axis, asked once for the pass
        QList<int> parcel;   // the room it gets along the axis, padding included
        QList<int> pads;     // the padding it gets along the axis
        int total() const;
    };
    Parcels measureParcels(int crossAvail) const;
    // Shares `extra` pixels among the expanding items.
    void growParcels(Parcels& p, int extra) const;
    // Takes `deficit` pixels: from the expanding items down to their minimum, then (vertical
    // layouts) from every item in proportion to what it can spare, then from the items packed last.
    void shrinkParcels(Parcels& p, int deficit, int crossAvail) const;
    // The proportional step of shrinkParcels; returns the pixels it took.
    int squeezeParcels(Parcels& p, int deficit, const std::function<int(const Entry*)>& minimumMain) const;
    void placeItems(const Parcels& p, const QRect& area) const;
    void placeItem(const Entry& e, int natural, int parcelStart, int parcel, int pads, const QRect& area) const;

    Qt::Orientation m_orientation;
    QList<Entry> m_entries;
};

// Items placed at a relative position of the layout's rectangle, centred on that point
// at their size hint.
class PlaceLayout : public QLayout {
public:
    explicit PlaceLayout(QWidget* parent = nullptr);
    ~PlaceLayout() override;

    void place(QWidget* widget, double relx, double rely);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        double relx;
        double rely;
    };
    QList<Entry> m_entries;
};

// Columns whose widths keep the ratio of their weights at every width (each column's cell holds
// its widget with padding). The layout asks for enough width that every column gets at least its
// widget's minimum within its share.
class RatioColumnsLayout : public CachedLayout {
public:
    explicit RatioColumnsLayout(QWidget* parent = nullptr);
    ~RatioColumnsLayout() override;

    void addColumn(QWidget* widget, int weight, Pad padx, Pad pady);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

    // The cells' rectangles for a total rectangle: exposed for tests.
    QList<QRect> cellRects(const QRect& rect) const;

private:
    struct Entry {
        QLayoutItem* item;
        int weight;
        Pad padx;
        Pad pady;
    };
    QSize measure(bool minimum) const;
    QList<Entry> m_entries;
};
