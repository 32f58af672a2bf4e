/*
 * Builds the header from left to right: the logo, the fixed program name, the translated tagline
 * and three emoji buttons packed against the right edge. The buttons only re-emit their clicks as
 * requests, and the window decides what follows. The separator line is a child that is kept out of
 * the layout, and `resizeEvent` pins it along the bottom edge. The tagline is empty until
 * `retranslate` runs.
 */
#include "gui/window/header_bar.h"

#include "gui/kit/widgets.h"
#include "gui/kit/window_parts.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <cstdio>

using look::ColorPair;
using look::px;
using namespace window_parts;

namespace {

// Each header button is a 45-unit square with a transparent face and a 3-wide outline. Its width
// is also fixed in pixels, so the row layout cannot widen it.
ThemedButton* headerButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* b = new ThemedButton(symbol, parent);
    b->setObjectName(name);
    b->setWidthUnits(45);
    b->setHeightUnits(45);
    b->setFontSpec(kArial, 20);
    // The symbols are emoji, and "⚙️" asks for its emoji form. Qt does not read that request and takes
    // the first font that has a gear, a plain text font that draws it in grey: the colour emoji fonts
    // come first (those the system lacks are passed over), Arial after them.
    QFont symbols = b->font();
    symbols.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                         QStringLiteral("Apple Color Emoji"), kArial});
    b->setFont(symbols);
    b->setFgColor(ColorPair("transparent"));
    b->setHoverColor(look::Role::HeaderButtonHover);
    b->setBorderWidth(3);
    b->setBorderColor(look::Role::OutlineButton);
    b->setFixedWidth(px(45));
    return b;
}

}  // namespace

HeaderBar::HeaderBar(const QString& logoPath, std::function<texts::Table()> texts, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("header_cell"));
    auto* cellLayout = vpack(this);

    auto* top = transparentFrame(this);
    top->setObjectName(QStringLiteral("frame_top"));
    cellLayout->pack(top, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(20, 5)});
    auto* row = hpack(top);

    auto* headerLeft = transparentFrame(top);
    headerLeft->setObjectName(QStringLiteral("frame_header_left"));
    row->pack(headerLeft, Opt{Side::Start, PackLayout::FillNone, false, Pad(30, 0), {}});
    auto* left = hpack(headerLeft);

    // The logo: any failure leaves the header without it.
    QImageReader reader(logoPath);
    // A picture that cannot be read gives a null image.
    const QImage image = reader.read();
    // On failure, the reader's error is printed to stdout and flushed at once, so the message
    // appears even though the header goes on without a logo.
    if (image.isNull()) {
        std::printf("Не удалось загрузить логотип: %s\n", reader.errorString().toUtf8().constData());
        std::fflush(stdout);
    } else {
        auto* logo = new ThemedLabel(QString(), headerLeft);
        logo->setObjectName(QStringLiteral("label_logo"));
        // The picture is squeezed to exactly 55 by 55 px, which stretches a non-square logo. The
        // label is fixed to the same size.
        logo->setPixmap(QPixmap::fromImage(image.scaled(px(55), px(55), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        logo->setFixedSize(px(55), px(55));
        left->pack(logo, Opt{Side::Start, PackLayout::FillNone, false, Pad(0, 15), {}});
    }

    auto* names = transparentFrame(headerLeft);
    names->setObjectName(QStringLiteral("frame_header_texts"));
    left->pack(names, Opt{Side::Start, PackLayout::FillY});
    auto* namesRow = hpack(names);

    // The program's name is a literal and stays the same in every language.
    auto* name = new ThemedLabel(QStringLiteral("QUBLO"), names);
    name->setObjectName(QStringLiteral("label_qublo_large"));
    name->setFontSpec(kRoboto, 32, true);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name->setHeightUnits(30);
    namesRow->pack(name);

    // The tagline is left empty here and filled by `retranslate`.
    m_tagline = new ThemedLabel(QString(), names);
    m_tagline->setObjectName(QStringLiteral("label_qublo_small"));
    m_tagline->setFontSpec(kRoboto, 13);
    m_tagline->setTextColor(look::Role::Tagline);
    m_tagline->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_tagline->setHeightUnits(30);
    namesRow->pack(m_tagline, Opt{Side::Start, PackLayout::FillNone, false, Pad(8, 0), {}});

    // Packed against the right edge: settings outermost, then support, then web.
    m_settings = headerButton(QStringLiteral("⚙️"), QStringLiteral("btn_settings"), top);
    row->pack(m_settings, Opt{Side::End, PackLayout::FillNone, false, Pad(10, 20), {}});
    m_support = headerButton(QStringLiteral("📧"), QStringLiteral("btn_support"), top);
    row->pack(m_support, Opt{Side::End, PackLayout::FillNone, false, Pad(10, 0), {}});
    m_web = headerButton(QStringLiteral("🌐"), QStringLiteral("btn_web"), top);
    row->pack(m_web, Opt{Side::End, PackLayout::FillNone, false, Pad(10, 0), {}});
    connect(m_settings, &QAbstractButton::clicked, this, &HeaderBar::settingsRequested);
    connect(m_support, &QAbstractButton::clicked, this, &HeaderBar::supportRequested);
    connect(m_web, &QAbstractButton::clicked, this, &HeaderBar::websiteRequested);

    // The separator line lies over the bottom edge, outside the layout.
    m_line = new ThemedFrame(this);
    // The separator line is a child of this header that no layout places; `resizeEvent` alone sets
    // its geometry.
    m_line->setObjectName(QStringLiteral("separator_line"));
    m_line->setHeightUnits(2);
    m_line->setCornerRadius(0);
    m_line->setFgColor(look::Role::HeaderSeparator);
}

// The tagline is the only translated text in the header.
void HeaderBar::retranslate() { m_tagline->setText(m_texts().text(QStringLiteral("header"))); }

void HeaderBar::setButtonColors(const look::ColorPair& fg, const look::ColorPair& hover, const look::ColorPair& border)
{
    themeColors({m_settings, m_support, m_web}, fg, hover, border);
}

void HeaderBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The line keeps its own height and spans the full width at the bottom. For example, a 1100 by
    // 90 header with a 2-high line gives the line (0, 88, 1100, 2).
    const int h = m_line->height();
    m_line->setGeometry(0, height() - h, width(), h);
    // Raising the line draws it over any laid-out widget that reaches the bottom edge.
    m_line->raise();
}
