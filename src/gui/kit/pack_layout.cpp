/*
 * Implements three QLayout types. PackLayout stacks widgets along one axis, from either end, each
 * with its own padding, fill, expand flag and anchor. PlaceLayout centres each widget at a point
 * given as a fraction of its rect. RatioColumnsLayout splits the width into columns by weight.
 * PackLayout and RatioColumnsLayout derive from CachedLayout: they compute their sizes through
 * sizes() and heightFor(), and forgetSizes() drops those results. PackLayout's setGeometry
 * measures a parcel for each visible item (its size plus padding), grows the expanding parcels
 * into spare room or shrinks parcels when room is short, and then places each item inside its
 * parcel. All padding is given in layout units and converted by look::px.
 */
#include "gui/kit/pack_layout.h"

#include "gui/kit/look.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>

using look::px;

namespace {

// Each end is converted on its own: with 10 before and 15 after at a scaling of 1.25, this gives
// 13 + 19 = 32 pixels.
int padSum(const Pad& p) { return px(p.before) + px(p.after); }

// Where the room along a vertical layout is short (a window on a small screen), the padding between
// items shrinks, down to this share of itself, before any item is cut.
constexpr int kSqueezedPadDivisor = 4;
// Integer division: a padding sum of 32 can squeeze down to 8.
int squeezedPadSum(const Pad& p) { return padSum(p) / kSqueezedPadDivisor; }

}  // namespace

// ---- CachedLayout ----------------------------------------------------------------------------

void CachedLayout::forgetSizes() const
{
    // Bumping the generation and clearing the stored sizes and the height count makes the next
    // sizes() or heightFor() call measure again.
    ++m_generation;
    m_sizes.valid = false;
    m_heightCount = 0;
    m_nextHeight = 0;
}

void CachedLayout::invalidate()
{
    forgetSizes();
    // The layouts of the enclosing widgets are told later, once this layout has been laid out
    // again; until then they must not answer with sizes built from the old ones.
    for (QWidget* w = parentWidget(); w && !w->isWindow();) {
        w = w->parentWidget();
        if (w)
            if (const auto* outer = dynamic_cast<const CachedLayout*>(w->layout()))
                outer->forgetSizes();
    }
    QLayout::invalidate();
}

// ---- PackLayout ------------------------------------------------------------------------------

PackLayout::PackLayout(Qt::Orientation orientation, QWidget* parent)
    : CachedLayout(parent), m_orientation(orientation)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

PackLayout::~PackLayout()
{
    // takeAt removes the entry, so the loop ends once the list is empty. Deleting a QWidgetItem
    // leaves its widget alive.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void PackLayout::pack(QWidget* widget, const Options& options)
{
    // addChildWidget makes the widget a child of the layout's parent widget.
    addChildWidget(widget);
    m_entries.append({new QWidgetItem(widget), options});
    // Unlike addItem, pack invalidates the layout, so the new widget gets laid out.
    invalidate();
}

void PackLayout::pack(QWidget* widget) { pack(widget, Options{}); }

void PackLayout::packBefore(QWidget* widget, QWidget* before, const Options& options)
{
    addChildWidget(widget);
    // If `before` is not in the layout, the widget is appended at the end.
    int at = m_entries.size();
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].item->widget() == before) {
            at = i;
            break;
        }
    }
    m_entries.insert(at, {new QWidgetItem(widget), options});
    invalidate();
}

void PackLayout::addItem(QLayoutItem* item)
{
    m_entries.append(Entry{item, Options{}});
    forgetSizes();
}

QLayoutItem* PackLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].item : nullptr;
}

QLayoutItem* PackLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    forgetSizes();
    return m_entries.takeAt(index).item;
}

int PackLayout::count() const { return m_entries.size(); }

Qt::Orientations PackLayout::expandingDirections() const
{
    // Every size query fills the same cache with measureAll, so the first of them answers the rest
    // until the sizes are forgotten.
    return sizes([this](Sizes& s) { measureAll(s); }).expanding;
}

// `crossAvail` below 0 means the width is unknown. In that case, and in every horizontal layout,
// the item's hint or minimum is used. An item whose height follows its width gets the same height
// for the minimum and for the hint.
int PackLayout::itemMainSize(const Entry& e, bool minimum, int crossAvail) const
{
    const bool vertical = m_orientation == Qt::Vertical;
    if (vertical && crossAvail >= 0 && e.item->hasHeightForWidth()) {
        // The width the item will get: all of the room across when it fills, else its hint.
        const int inner = std::max(0, crossAvail - padSum(e.options.padx));
        // With crossAvail 300 and 26 of padding across, the inner width is 274: a filling item
        // gets all of it, and any other item gets the smaller of 274 and its hinted width.
        const int width = (e.options.fill & FillX) ? inner : std::min(inner, e.item->sizeHint().width());
        return e.item->heightForWidth(width);
    }
    const QSize s = minimum ? e.item->minimumSize() : e.item->sizeHint();
    return vertical ? s.height() : s.width();
}

QSize PackLayout::measure(bool minimum, int width) const
{
    const bool vertical = m_orientation == Qt::Vertical;
    int main = 0, cross = 0;
    for (const Entry& e : m_entries) {
        if (e.item->isEmpty())
            continue;
        const QSize s = minimum ? e.item->minimumSize() : e.item->sizeHint();
        if (vertical) {
            // In a minimum measure, padding counts at a quarter, which is as far as squeezeParcels
            // can shrink it.
            main += itemMainSize(e, minimum, width)
                + (minimum ? squeezedPadSum(e.options.pady) : padSum(e.options.pady));
            // The width across is the widest item's hint or minimum plus its padding, whatever its
            // height for width.
            cross = std::max(cross, s.width() + padSum(e.options.padx));
        } else {
            main += s.width() + padSum(e.options.padx);
            cross = std::max(cross, s.height() + padSum(e.options.pady));
        }
    }
    const QMargins m = contentsMargins();
    return vertical ? QSize(cross + m.left() + m.right(), main + m.top() + m.bottom())
                    : QSize(main + m.left() + m.right(), cross + m.top() + m.bottom());
}

void PackLayout::measureAll(Sizes& s) const
{
    // Both are measured with no width, so an item whose height follows its width counts by its
    // plain hint and minimum.
    s.hint = measure(false);
    s.minimum = measure(true);
    s.hasHeightForWidth = false;
    s.expanding = {};
    for (const Entry& e : m_entries) {
        if (e.item->isEmpty())
            continue;
        if (m_orientation == Qt::Vertical && e.item->hasHeightForWidth())
            s.hasHeightForWidth = true;
        // An item packed with expand makes the whole layout expand along its axis, and each item's
        // own expanding directions are added as well.
        if (e.options.expand)
            s.expanding |= m_orientation;
        s.expanding |= e.item->expandingDirections();
    }
}

QSize PackLayout::sizeHint() const
{
    return sizes([this](Sizes& s) { measureAll(s); }).hint;
}

QSize PackLayout::minimumSize() const
{
    return sizes([this](Sizes& s) { measureAll(s); }).minimum;
}

bool PackLayout::hasHeightForWidth() const
{
    return sizes([this](Sizes& s) { measureAll(s); }).hasHeightForWidth;
}

int PackLayout::heightForWidth(int width) const
{
    return heightFor(width, [this](int w) {
        const QMargins m = contentsMargins();
        // The height for a given width is a hint measure on the room inside the margins, so items
        // whose height follows their width are asked for their height at that width.
        return measure(false, w - m.left() - m.right()).height();
    });
}

void PackLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool vertical = m_orientation == Qt::Vertical;
    const int avail = vertical ? area.height() : area.width();
    const int crossAvail = vertical ? area.width() : area.height();

    Parcels parcels = measureParcels(crossAvail);
    // Spare room grows the parcels, a shortfall shrinks them, and an exact fit leaves them as
    // measured.
    const int extra = avail - parcels.total();
    if (extra > 0)
        growParcels(parcels, extra);
    else if (extra < 0)
        shrinkParcels(parcels, -extra, crossAvail);
    placeItems(parcels, area);
}

int PackLayout::Parcels::total() const
{
    int sum = 0;
    for (const int size : parcel)
        sum += size;
    return sum;
}

PackLayout::Parcels PackLayout::measureParcels(int crossAvail) const
{
    const bool vertical = m_orientation == Qt::Vertical;
    Parcels p;
    // Each visible item with its size along the axis (by its height for the width it gets, where
    // it has one), asked once for this pass.
    for (const Entry& e : m_entries) {
        if (e.item->isEmpty())
            continue;
        p.visible.append(&e);
        // A horizontal layout passes -1, so no item is measured by its height for width.
        p.natural.append(itemMainSize(e, false, vertical ? crossAvail : -1));
    }
    // Parcels along the axis: hint plus padding.
    for (int i = 0; i < p.visible.size(); ++i) {
        const Entry* e = p.visible[i];
        p.pads.append(vertical ? padSum(e->options.pady) : padSum(e->options.padx));
        p.parcel.append(p.natural[i] + p.pads[i]);
    }
    return p;
}

void PackLayout::growParcels(Parcels& p, int extra) const
{
    // The free room is shared by the expanding items, the first ones taking one pixel more.
    int expanding = 0;
    for (const Entry* e : std::as_const(p.visible))
        expanding += e->options.expand ? 1 : 0;
    if (expanding == 0)
        return;
    // With 10 pixels spare and 3 expanding items, each gets 3 and the first one also gets the 1
    // pixel left over, for 4, 3 and 3.
    int share = extra / expanding, rest = extra % expanding;
    for (int i = 0; i < p.visible.size(); ++i) {
        if (!p.visible[i]->options.expand)
            continue;
        p.parcel[i] += share + (rest > 0 ? 1 : 0);
        if (rest > 0)
            --rest;
    }
}

void PackLayout::shrinkParcels(Parcels& p, int deficit, int crossAvail) const
{
    const bool vertical = m_orientation == Qt::Vertical;
    // (An item whose height follows its width, wrapped text say, needs that height at least.)
    const auto minimumMain = [&](const Entry* e) { return itemMainSize(*e, true, vertical ? crossAvail : -1); };
    // Too little room: expanding items give up room first, down to their minimum.
    for (int i = int(p.visible.size()) - 1; i >= 0 && deficit > 0; --i) {
        if (!p.visible[i]->options.expand)
            continue;
        // A parcel of 120 with a minimum of 50 and padding of 20 can give up to 50.
        const int give = std::min(deficit, std::max(0, p.parcel[i] - minimumMain(p.visible[i]) - p.pads[i]));
        p.parcel[i] -= give;
        deficit -= give;
    }
    // Then, in a vertical layout, every item in proportion to what it can spare.
    if (vertical && deficit > 0)
        deficit -= squeezeParcels(p, deficit, minimumMain);
    // Last resort: the items packed last are cut, padding and all.
    for (int i = int(p.visible.size()) - 1; i >= 0 && deficit > 0; --i) {
        const int give = std::min(deficit, std::max(0, p.parcel[i]));
        p.parcel[i] -= give;
        deficit -= give;
        p.pads[i] = std::min(p.pads[i], p.parcel[i]);
    }
}

int PackLayout::squeezeParcels(Parcels& p, int deficit, const std::function<int(const Entry*)>& minimumMain) const
{
    // What each item can spare: its padding down to a quarter, and what lies between its hint and
    // its minimum (the padding inside it).
    QList<int> padSpare, contentSpare;
    int spare = 0;
    for (int i = 0; i < p.visible.size(); ++i) {
        // Padding can shrink to a quarter of its full size. Content can shrink down to the item's
        // minimum.
        padSpare.append(std::max(0, p.pads[i] - squeezedPadSum(p.visible[i]->options.pady)));
        contentSpare.append(std::max(0, p.parcel[i] - p.pads[i] - minimumMain(p.visible[i])));
        spare += padSpare[i] + contentSpare[i];
    }
    if (spare <= 0)
        return 0;
    const int taken = std::min(deficit, spare);
    QList<int> give;
    int given = 0;
    for (int i = 0; i < p.visible.size(); ++i) {
        // Each item gives in proportion to what it can spare, using 64-bit products: if 30 is
        // taken and the items can spare 40 and 20, they give 20 and 10.
        give.append(int(qint64(taken) * (padSpare[i] + contentSpare[i]) / spare));
        given += give[i];
    }
    // What rounding left over comes from the items packed last.
    for (int i = int(p.visible.size()) - 1; i >= 0 && given < taken; --i) {
        const int more = std::min(taken - given, padSpare[i] + contentSpare[i] - give[i]);
        give[i] += more;
        given += more;
    }
    for (int i = 0; i < p.visible.size(); ++i) {
        const int mine = padSpare[i] + contentSpare[i];
        // An item's padding shrinks by its own share of what the item gives: of 10 given, with 6
        // spare in padding and 4 in content, padding drops by 6.
        p.pads[i] -= mine > 0 ? int(qint64(give[i]) * padSpare[i] / mine) : 0;
        p.parcel[i] -= give[i];
    }
    // This can be less than the deficit; shrinkParcels cuts items for the rest.
    return taken;
}

void PackLayout::placeItems(const Parcels& p, const QRect& area) const
{
    const bool vertical = m_orientation == Qt::Vertical;
    int startPos = vertical ? area.top() : area.left();
    // QRect's bottom() and right() are inclusive, hence the +1 for the end edge.
    int endPos = vertical ? area.bottom() + 1 : area.right() + 1;
    for (int i = 0; i < p.visible.size(); ++i) {
        int parcelStart;
        // Start items are placed from the start, in packing order. End items are placed from the
        // end inward, so the first End item packed sits at the very end.
        if (p.visible[i]->options.side == Side::Start) {
            parcelStart = startPos;
            startPos += p.parcel[i];
        } else {
            endPos -= p.parcel[i];
            parcelStart = endPos;
        }
        placeItem(*p.visible[i], p.natural[i], parcelStart, p.parcel[i], p.pads[i], area);
    }
}

void PackLayout::placeItem(const Entry& e, int natural, int parcelStart, int parcel, int pads, const QRect& area) const
{
    const bool vertical = m_orientation == Qt::Vertical;
    const int crossAvail = vertical ? area.width() : area.height();
    const Options& o = e.options;
    const Pad mainPad = vertical ? o.pady : o.padx;
    const Pad crossPad = vertical ? o.padx : o.pady;
    const int parcelInner = std::max(0, parcel - pads);
    // Padding before the item, shrunk in the same measure as the item's whole padding.
    const int fullPads = padSum(mainPad);
    // Padding before the item shrinks in the same ratio as the item's whole padding: a full
    // padding of 13 + 19 squeezed to 8 leaves 13 × 8 / 32 = 3 before the item.
    const int padBefore = fullPads > 0 ? int(qint64(px(mainPad.before)) * pads / fullPads) : 0;
    const int crossInner = std::max(0, crossAvail - padSum(crossPad));
    const QSize hint = e.item->sizeHint();
    const QSize maxSize = e.item->maximumSize();
    const bool fillMain = vertical ? (o.fill & FillY) : (o.fill & FillX);
    const bool fillCross = vertical ? (o.fill & FillX) : (o.fill & FillY);

    // A filling item takes the whole inner parcel, and any other item keeps its natural size
    // within it; both are then capped by the item's maximum size.
    int mainSize = fillMain ? parcelInner : std::min(parcelInner, natural);
    int crossSize = fillCross ? crossInner : std::min(crossInner, vertical ? hint.width() : hint.height());
    mainSize = std::min(mainSize, vertical ? maxSize.height() : maxSize.width());
    crossSize = std::min(crossSize, vertical ? maxSize.width() : maxSize.height());

    // Position along the axis: centred in the parcel unless the anchor says otherwise.
    const int mainStart = parcelStart + padBefore;
    // Without an anchor the item is centred. If both edge flags are set, the bottom or right one
    // wins because it is tested last.
    int mainOffset = (parcelInner - mainSize) / 2;
    const Qt::Alignment a = o.anchor;
    if (vertical) {
        if (a & Qt::AlignTop) mainOffset = 0;
        if (a & Qt::AlignBottom) mainOffset = parcelInner - mainSize;
    } else {
        if (a & Qt::AlignLeft) mainOffset = 0;
        if (a & Qt::AlignRight) mainOffset = parcelInner - mainSize;
    }
    // Padding across is never squeezed, so the item always starts after its full padding before.
    const int crossStart = (vertical ? area.left() : area.top()) + px(crossPad.before);
    int crossOffset = (crossInner - crossSize) / 2;
    if (vertical) {
        if (a & Qt::AlignLeft) crossOffset = 0;
        if (a & Qt::AlignRight) crossOffset = crossInner - crossSize;
    } else {
        if (a & Qt::AlignTop) crossOffset = 0;
        if (a & Qt::AlignBottom) crossOffset = crossInner - crossSize;
    }
    const QRect r = vertical ? QRect(crossStart + crossOffset, mainStart + mainOffset, crossSize, mainSize)
                             : QRect(mainStart + mainOffset, crossStart + crossOffset, mainSize, crossSize);
    e.item->setGeometry(r);
}

// ---- PlaceLayout -----------------------------------------------------------------------------

PlaceLayout::PlaceLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

PlaceLayout::~PlaceLayout()
{
    // The same teardown as PackLayout: the items are deleted and their widgets stay.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void PlaceLayout::place(QWidget* widget, double relx, double rely)
{
    addChildWidget(widget);
    // relx and rely are fractions of the layout's rect where the widget's centre goes.
    m_entries.append({new QWidgetItem(widget), relx, rely});
    invalidate();
}

// Items that Qt adds go to the centre and do not invalidate the layout.
void PlaceLayout::addItem(QLayoutItem* item) { m_entries.append({item, 0.5, 0.5}); }
QLayoutItem* PlaceLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].item : nullptr;
}
QLayoutItem* PlaceLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    return m_entries.takeAt(index).item;
}
int PlaceLayout::count() const { return m_entries.size(); }

// Placed items do not make their parent grow.
QSize PlaceLayout::sizeHint() const { return {0, 0}; }
QSize PlaceLayout::minimumSize() const { return {0, 0}; }

void PlaceLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    for (const Entry& e : m_entries) {
        if (e.item->isEmpty())
            continue;
        // The size is the hint, capped by the maximum and then raised to the minimum, so the
        // minimum wins where the two clash.
        QSize s = e.item->sizeHint().boundedTo(e.item->maximumSize()).expandedTo(e.item->minimumSize());
        // A rect 400 wide with relx 0.25 puts the centre at 100 from the left, so a 60-wide item
        // spans from 70 to 130.
        const int cx = rect.left() + static_cast<int>(std::lround(rect.width() * e.relx));
        const int cy = rect.top() + static_cast<int>(std::lround(rect.height() * e.rely));
        e.item->setGeometry(QRect(cx - s.width() / 2, cy - s.height() / 2, s.width(), s.height()));
    }
}

// ---- RatioColumnsLayout ----------------------------------------------------------------------

RatioColumnsLayout::RatioColumnsLayout(QWidget* parent) : CachedLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

RatioColumnsLayout::~RatioColumnsLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void RatioColumnsLayout::addColumn(QWidget* widget, int weight, Pad padx, Pad pady)
{
    addChildWidget(widget);
    // A weight below 1 is raised to 1, so measure() never divides by zero.
    m_entries.append({new QWidgetItem(widget), std::max(1, weight), padx, pady});
    invalidate();
}

void RatioColumnsLayout::addItem(QLayoutItem* item)
{
    m_entries.append({item, 1, {}, {}});
    forgetSizes();
}
QLayoutItem* RatioColumnsLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].item : nullptr;
}
QLayoutItem* RatioColumnsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    forgetSizes();
    return m_entries.takeAt(index).item;
}
int RatioColumnsLayout::count() const { return m_entries.size(); }

QSize RatioColumnsLayout::measure(bool minimum) const
{
    int weights = 0;
    for (const Entry& e : m_entries)
        weights += e.weight;
    double unitWidth = 0;  // the width of one weight unit that satisfies every column
    int height = 0;
    for (const Entry& e : m_entries) {
        const QSize s = minimum ? e.item->minimumSize() : e.item->sizeHint();
        // The unit width is the smallest that gives every column room. A column 226 wide with
        // weight 2 needs 113 per unit, and a 90-wide column with weight 1 needs 90, so the unit is
        // 113 and three units give 339. Hidden items count here too.
        unitWidth = std::max(unitWidth, double(s.width() + padSum(e.padx)) / e.weight);
        // The height is the tallest column plus its padding above and below.
        height = std::max(height, s.height() + padSum(e.pady));
    }
    const QMargins m = contentsMargins();
    return {static_cast<int>(std::ceil(unitWidth * weights)) + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize RatioColumnsLayout::sizeHint() const
{
    // The hint and the minimum are computed and cached together, so either query fills the cache
    // for both.
    return sizes([this](Sizes& s) {
        s.hint = measure(false);
        s.minimum = measure(true);
    }).hint;
}

QSize RatioColumnsLayout::minimumSize() const
{
    return sizes([this](Sizes& s) {
        s.hint = measure(false);
        s.minimum = measure(true);
    }).minimum;
}

QList<QRect> RatioColumnsLayout::cellRects(const QRect& rect) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int weights = 0;
    for (const Entry& e : m_entries)
        weights += e.weight;
    QList<QRect> cells;
    int acc = 0;
    int x = area.left();
    for (const Entry& e : m_entries) {
        acc += e.weight;
        // Right edges come from the running weight total, rounded, so the cells tile the area
        // without gaps: a width of 100 with three equal weights gives edges at 33, 67 and 100, and
        // widths of 33, 34 and 33.
        const int right = area.left() + static_cast<int>(std::lround(double(area.width()) * acc / std::max(1, weights)));
        cells.append(QRect(x, area.top(), right - x, area.height()));
        x = right;
    }
    return cells;
}

void RatioColumnsLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QRect> cells = cellRects(rect);
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        const QRect c = cells[i];
        // Each item fills its cell minus its padding, whatever its hint or maximum size; a cell
        // smaller than its padding gives the item zero size.
        e.item->setGeometry(QRect(c.left() + px(e.padx.before), c.top() + px(e.pady.before),
                                  std::max(0, c.width() - padSum(e.padx)), std::max(0, c.height() - padSum(e.pady))));
    }
}
