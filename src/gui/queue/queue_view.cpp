/*
 * Assembles the queue side of the window. It builds the media area, which holds a hidden list
 * (title, Clear All and a scrolled column of rows) and the drop zone shown at start, plus a hidden
 * paging bar. It then hands those widgets to QueueList and the drop zone to QueueIntake. The
 * thumbnails object is created before the list, which takes a reference to it. The destructor
 * stops it, cancelling and waiting for passes before the list and rows go. Clicks on Clear All and
 * the page arrows are wired here to the list. retranslate refreshes the texts this view owns.
 */
#include "gui/queue/queue_view.h"

#include "core/clock.h"
#include "gui/queue/queue_row.h"
#include "gui/kit/widgets.h"
#include "gui/kit/window_parts.h"
#include "queue/queue_model.h"

#include <QScrollArea>
#include <QVBoxLayout>

using look::px;
using namespace window_parts;

QueueView::QueueView(QueueModel& model, QWidget* window, Setup setup)
    : m_texts(setup.texts), m_dndLibraryAvailable(setup.dndLibraryAvailable)
{
    // buildWidgets runs first: it fills m_title, m_dropText and m_clearAll, which the connections
    // and the delayed error text below use.
    const QueueList::Widgets widgets = buildWidgets(window);
    // This must exist before the list, because the list keeps a reference to it for starting
    // passes.
    m_thumbnails = std::make_unique<QueueThumbnails>(setup.ffmpegPath);
    m_list = std::make_unique<QueueList>(model, *m_thumbnails, widgets, setup.texts);
    QueueIntake::Setup intakeSetup;
    intakeSetup.window = window;
    intakeSetup.dropZone = widgets.dropZone;
    intakeSetup.texts = setup.texts;
    intakeSetup.dndLibraryAvailable = setup.dndLibraryAvailable;
    // The lambda reaches the list through this, and m_list is already set when intake is built.
    intakeSetup.resetSelection = [this] { m_list->resetSelection(); };
    m_intake = std::make_unique<QueueIntake>(model, std::move(intakeSetup));

    connect(m_list.get(), &QueueList::listRebuilt, this, &QueueView::listRebuilt);
    // Clear All also resets the list's selection; the list gets the same button through the
    // widgets and may act on it too.
    connect(m_clearAll, &QAbstractButton::clicked, this, [this] { m_list->resetSelection(); });
    connect(widgets.prevPage, &QAbstractButton::clicked, this, [this] { m_list->changePage(-1); });
    connect(widgets.nextPage, &QAbstractButton::clicked, this, [this] { m_list->changePage(1); });
    // Without drag-and-drop support, the drop zone's text is replaced by the error text 100 ms
    // later on the program's clock. The texts table is taken now, at construction.
    if (!m_dndLibraryAvailable) {
        Clock::current().after(100, m_dropText, [this, t = m_texts()] {
            m_dropText->setText(t.text(QStringLiteral("dnd_error")));
        });
    }
}

QueueView::~QueueView()
{
    // No pass may outlive the rows it serves.
    m_thumbnails->stop();
}

QueueList::Widgets QueueView::buildWidgets(QWidget* window)
{
    QueueList::Widgets w;
    w.window = window;

    // The list container and the drop zone are both packed into this frame; only one of them is
    // meant to show at a time.
    auto* media = transparentFrame(window);
    media->setObjectName(QStringLiteral("frame_media_container"));
    m_mediaArea = media;
    auto* mediaPack = vpack(media);

    // The list, made but not shown: its title and Clear All over the scrolled rows.
    w.listContainer = transparentFrame(media);
    w.listContainer->setObjectName(QStringLiteral("frame_list_container"));
    w.listContainer->hide();
    // The list expands to fill the media area in both directions when shown.
    mediaPack->pack(w.listContainer, Opt{Side::Start, PackLayout::FillBoth, true});
    auto* list = vpack(w.listContainer);

    auto* header = transparentFrame(w.listContainer);
    header->setObjectName(QStringLiteral("frame_list_header"));
    header->setMinimumHeight(px(30));
    list->pack(header, Opt{Side::Start, PackLayout::FillX, false, Pad(10), Pad(0, 5)});
    auto* headerRow = hpack(header);

    m_title = new ThemedLabel(QString(), header);
    m_title->setObjectName(QStringLiteral("label_queue_title"));
    m_title->setFontSpec(kArial, 14, true);
    m_title->setTextColor(look::Role::MutedText);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerRow->pack(m_title, Opt{Side::Start, PackLayout::FillNone, false, {}, {}, Qt::AlignLeft});

    m_clearAll = new ThemedButton(QString(), header);
    m_clearAll->setObjectName(QStringLiteral("btn_clear_all"));
    m_clearAll->setWidthUnits(120);
    m_clearAll->setHeightUnits(30);
    m_clearAll->setFontSpec(kArial, 13);
    m_clearAll->setCornerRadius(8);
    m_clearAll->setFgColor(look::Role::DangerButton);
    m_clearAll->setHoverColor(look::Role::DangerButtonHover);
    // The title is packed at the start side and Clear All at the end side of the same header row.
    headerRow->pack(m_clearAll, Opt{Side::End, PackLayout::FillNone, false, {}, {}, Qt::AlignRight});
    w.clearAll = m_clearAll;

    // The rows are the scrolled widget's children, in a top-aligned column; each row keeps 3 units
    // above and below and 5 at the sides.
    auto* scroll = new QScrollArea(w.listContainer);
    scroll->setObjectName(QStringLiteral("frame_batch_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the rows column follow the viewport's width, so rows span the
    // visible area.
    scroll->setWidgetResizable(true);
    kit::styleScrollBars(scroll);
    // Turning off automatic fill on the viewport and the rows widget lets the themed background
    // behind them show through.
    scroll->viewport()->setAutoFillBackground(false);
    w.rows = new QWidget;
    w.rows->setObjectName(QStringLiteral("frame_batch_list"));
    w.rows->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(w.rows);
    rows->setContentsMargins(px(5), px(3), px(5), px(3));
    // The spacing is twice the 3-unit margin, so two neighbouring rows are as far apart as the two
    // 3-unit gaps each keeps.
    rows->setSpacing(2 * px(3));
    // Top alignment keeps a short page of rows stacked at the top rather than spread down the
    // area.
    rows->setAlignment(Qt::AlignTop);
    scroll->setWidget(w.rows);
    list->pack(scroll, Opt{Side::Start, PackLayout::FillBoth, true});

    // The drop zone, shown at start.
    w.dropZone = new ThemedFrame(media);
    w.dropZone->setObjectName(QStringLiteral("frame_drag_drop"));
    w.dropZone->setFgColor(look::Role::DropZoneBackground);
    w.dropZone->setBorderWidth(2);
    w.dropZone->setBorderColor(look::Role::DropZoneBorder);
    mediaPack->pack(w.dropZone, Opt{Side::Start, PackLayout::FillBoth, true, Pad(40), Pad(0, 20)});
    auto* dropPlace = new PlaceLayout(w.dropZone);

    auto* dropCenter = transparentFrame(w.dropZone);
    dropCenter->setObjectName(QStringLiteral("frame_dnd_center"));
    // PlaceLayout positions by fractions of the parent, so 0.5, 0.5 centres the icon and text in
    // the drop zone.
    dropPlace->place(dropCenter, 0.5, 0.5);
    auto* center = vpack(dropCenter);
    auto* dropIcon = new ThemedLabel(QStringLiteral("📥"), dropCenter);
    dropIcon->setObjectName(QStringLiteral("label_dnd_icon"));
    dropIcon->setFontSpec(kArial, 50);
    dropIcon->setAlignment(Qt::AlignCenter);
    center->pack(dropIcon);
    m_dropText = new ThemedLabel(m_texts().text(QStringLiteral("dnd_text")), dropCenter);
    m_dropText->setObjectName(QStringLiteral("label_dnd_text"));
    m_dropText->setFontSpec(kArial, 14, true);
    m_dropText->setTextColor(look::Role::MutedText);
    m_dropText->setAlignment(Qt::AlignCenter);
    center->pack(m_dropText, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(5, 0)});

    // The paging bar, made but not shown.
    w.pagination = transparentFrame(window);
    w.pagination->setObjectName(QStringLiteral("frame_pagination"));
    w.pagination->setFixedHeight(px(40));
    w.pagination->hide();
    m_pagingBar = w.pagination;
    auto* pagePlace = new PlaceLayout(w.pagination);
    w.prevPage = new ThemedButton(QStringLiteral("<"), w.pagination);
    w.prevPage->setObjectName(QStringLiteral("btn_prev_page"));
    w.prevPage->setWidthUnits(40);
    // Both arrows start disabled, and the label starts at one page of one.
    w.prevPage->setEnabled(false);
    w.pageInfo = new ThemedLabel(QStringLiteral("Page 1 / 1"), w.pagination);
    w.pageInfo->setObjectName(QStringLiteral("lbl_page_info"));
    w.nextPage = new ThemedButton(QStringLiteral(">"), w.pagination);
    w.nextPage->setObjectName(QStringLiteral("btn_next_page"));
    w.nextPage->setWidthUnits(40);
    w.nextPage->setEnabled(false);
    // The arrows sit at 35% and 65% of the bar's width, on either side of the centred page label.
    pagePlace->place(w.prevPage, 0.35, 0.5);
    pagePlace->place(w.pageInfo, 0.5, 0.5);
    pagePlace->place(w.nextPage, 0.65, 0.5);
    return w;
}

void QueueView::setTitle(const QString& text) { m_title->setText(text); }

void QueueView::retranslate()
{
    const texts::Table t = m_texts();
    // This picks the same error text the constructor's delayed call shows, so a language change
    // keeps the message when drag-and-drop is unavailable.
    m_dropText->setText(m_dndLibraryAvailable ? t.text(QStringLiteral("dnd_text"))
                                      : t.text(QStringLiteral("dnd_error")));
    // This overwrites whatever setTitle last put there, such as the file count and estimate, with
    // the plain title.
    m_title->setText(t.text(QStringLiteral("queue_title")));
    m_clearAll->setText(t.text(QStringLiteral("btn_clear_all")));
}
