/*
 * Builds one queue row and lays it out: a preview box holding a label, the name over a thin
 * progress bar in a stretching middle column, then two square buttons. The preview label and both
 * buttons draw their emoji through one shared pixmap cache keyed by text, font, colour and device
 * pixel ratio. Each distinct glyph is rasterised once, and later paints only copy the pixmap.
 * setPath resets everything the row shows, so the constructor ends with it and the list can point
 * a row at another file.
 */
#include "gui/queue/queue_row.h"

#include "gui/queue/display_names.h"
#include "gui/queue/thumbnails.h"

#include <QBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <cmath>

using look::px;

namespace {

// Colour emoji cost a great deal to measure and draw (each use decodes the glyph's bitmap), and
// every row shows three of them. Each glyph is drawn once per font and colour and reused.
QPixmap glyphPixmap(const QString& text, const QFont& font, const QColor& color, qreal dpr)
{
    static QHash<QString, QPixmap> cache;  // UI thread only
    // The parts are joined with the 0x1F control character so neighbouring parts cannot run
    // together. The ratio is part of the key because the pixmap is sized in device pixels.
    const QString key = text + QChar(0x1F) + font.key() + QChar(0x1F) + color.name(QColor::HexArgb) + QChar(0x1F)
        + QString::number(dpr);
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    const QFontMetricsF metrics(font);
    // The logical size is rounded up to whole pixels. For example, an advance of 20.3 and a height
    // of 18.2 at ratio 1.5 give 21x19 logical and 32x29 device pixels, since toSize rounds 31.5
    // and 28.5 up.
    const QSizeF size(std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height()));
    // The size is at least 1x1, so an empty text still gives a usable pixmap.
    QPixmap pixmap((size * dpr).toSize().expandedTo(QSize(1, 1)));
    // With the ratio set, the painter works in logical units and deviceIndependentSize returns the
    // logical size again.
    pixmap.setDevicePixelRatio(dpr);
    // A transparent fill lets the box or button colour show around the glyph.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.end();
    cache.insert(key, pixmap);
    return pixmap;
}

// Centres by the glyph's logical size, and the offsets may be fractional. A 21-wide glyph in a
// 32-wide area starts 5.5 in.
void drawGlyphCentred(QPainter& painter, const QRect& area, const QPixmap& glyph)
{
    const QSizeF logical = glyph.deviceIndependentSize();
    painter.drawPixmap(QPointF(area.x() + (area.width() - logical.width()) / 2.0,
                               area.y() + (area.height() - logical.height()) / 2.0),
                       glyph);
}

// The preview label: its placeholder drawn from the glyph cache; a thumbnail as any label shows it.
class GlyphLabel : public ThemedLabel {
public:
    using ThemedLabel::ThemedLabel;

    // With no thumbnail, the hint is the cached glyph's own size, so the layout reserves exactly
    // what paintEvent draws.
    QSize sizeHint() const override
    {
        if (!pixmap().isNull())
            return ThemedLabel::sizeHint();
        return glyph().deviceIndependentSize().toSize();
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // A thumbnail, or an empty label, is painted by the base label; only placeholder text goes
        // through the glyph cache.
        if (!pixmap().isNull() || text().isEmpty()) {
            ThemedLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        drawGlyphCentred(painter, contentsRect(), glyph());
    }

private:
    // The colour is the theme's current text colour, so a theme change draws and caches a new
    // pixmap rather than reusing the old one.
    QPixmap glyph() const { return glyphPixmap(text(), font(), textColor().current(), devicePixelRatioF()); }
};

// A square row button whose label is one glyph from the cache.
class GlyphButton : public ThemedButton {
public:
    GlyphButton(const QString& text, double sideUnits, QWidget* parent)
        : ThemedButton(text, parent), m_side(px(sideUnits))
    {
        // The button is fixed in both directions, and the hints report the same side, so layouts
        // never stretch it.
        setFixedSize(m_side, m_side);
    }

    QSize sizeHint() const override { return {m_side, m_side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A disabled button never shows the hover colour, even under the mouse.
        const bool hot = isEnabled() && (underMouse() || isDown());
        const QColor fill = hot ? hoverColor().current() : fgColor().current();
        // The rounded box is painted first, then the glyph on top of it in the enabled or disabled
        // text colour.
        kit::paintBox(painter, QRectF(rect()), px(cornerRadius()), px(borderWidth()), fill, borderColor().current());
        const QColor pen = isEnabled() ? textColor().current() : textColorDisabled().current();
        drawGlyphCentred(painter, rect(), glyphPixmap(text(), font(), pen, devicePixelRatioF()));
    }

private:
    int m_side;
};

}  // namespace

QString QueueRow::placeholder() { return QStringLiteral("\u23F3"); }

QueueRow::QueueRow(const QString& path, QWidget* parent) : ThemedFrame(parent)
{
    setFgColor(look::Role::QueueRowBackground);
    setHeightUnits(70);

    // Preview box: 80x50 on black, 10 units clear of the row's edges.
    m_previewBox = new ThemedFrame(this);
    m_previewBox->setFgColor(look::Role::PreviewBackground);
    m_previewBox->setCornerRadius(4);
    // The box has the thumbnail's target size, so a finished thumbnail fills it exactly.
    m_previewBox->setFixedSize(px(thumbnails::TARGET_W), px(thumbnails::TARGET_H));
    m_previewLabel = new GlyphLabel(QString(), m_previewBox);
    m_previewLabel->setTextColor(look::Role::TextOnColour);
    // A transparent label lets the box's black background show behind the placeholder.
    m_previewLabel->setFgColor("transparent");
    m_previewLabel->setAlignment(Qt::AlignCenter);
    auto* boxLayout = new QVBoxLayout(m_previewBox);
    // Zero margins let the label cover the whole box.
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_previewLabel);

    // Name above the bar, both in the stretching middle column.
    m_nameLabel = new ThemedLabel(QString(), this);
    m_nameLabel->setFontSpec(QStringLiteral("Arial"), 13, true);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // A narrow column clips the name rather than widening the list.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progressBar = new ThemedProgressBar(this);
    m_progressBar->setHeightUnits(3);

    m_folderButton = new GlyphButton(QStringLiteral("\U0001F4C2"), 32, this);
    m_folderButton->setFontSpec(QStringLiteral("Arial"), 16);
    m_folderButton->setCornerRadius(6);
    m_folderButton->setFgColor(look::Role::FolderButton);
    m_folderButton->setTextColor(look::Role::FolderButtonText);
    m_folderButton->setHoverColor(look::Role::FolderButtonHover);

    m_removeButton = new GlyphButton(QStringLiteral("\u2716"), 32, this);
    m_removeButton->setFontSpec(QStringLiteral("Arial"), 14);
    m_removeButton->setCornerRadius(6);
    m_removeButton->setFgColor(look::Role::DangerButton);
    m_removeButton->setHoverColor(look::Role::DangerButtonHover);

    auto* middle = new QVBoxLayout;
    // There is no left margin, because the row adds 10 units of spacing after the preview box. The
    // right margin keeps 10 units before the folder button.
    middle->setContentsMargins(0, px(10), px(10), px(10));
    middle->setSpacing(px(5));
    // Equal stretches above and below keep the name and bar together in the vertical middle of the
    // row.
    middle->addStretch(1);
    middle->addWidget(m_nameLabel);
    middle->addWidget(m_progressBar);
    middle->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(px(10), 0, px(10), 0);
    row->setSpacing(0);
    row->addWidget(m_previewBox, 0, Qt::AlignVCenter);
    row->addSpacing(px(10));
    // Stretch factor 1 gives the middle column all the width the fixed-size box and buttons leave.
    row->addLayout(middle, 1);
    row->addWidget(m_folderButton, 0, Qt::AlignVCenter);
    row->addSpacing(px(5));
    row->addWidget(m_removeButton, 0, Qt::AlignVCenter);

    // This runs last because setPath writes to the labels and bar created above.
    setPath(path);
}

void QueueRow::setPath(const QString& path)
{
    m_path = path;
    m_previewLabel->setText(placeholder());  // drops the thumbnail
    m_nameLabel->setText(display_names::rowName(path));
    m_progressBar->setProgressColor(look::Role::RowProgress);  // until the batch colours it
    m_progressBar->setFraction(0.0);
}
