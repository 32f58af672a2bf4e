// The main window's widgets: header, left column, right column with the queue area, the quality
// and resolution row, the start button and batch controls, the bottom bar and the hidden holders.
#include "gui/pack_layout.h"
#include "gui/batch_controller.h"
#include "gui/main_window.h"
#include "gui/queue_view.h"
#include "gui/screen_fit.h"
#include "gui/widgets.h"
#include "engine/encoders.h"
#include "core/language_choice.h"
#include "core/quality.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>

using look::ColorPair;
using look::px;
using Opt = PackLayout::Options;
using Side = PackLayout::Side;

namespace {

const QString kRoboto = QStringLiteral("Roboto");
const QString kArial = QStringLiteral("Arial");

// Builds a ThemedFrame with a transparent fill, so the parent's background shows through. It
// serves only to group and pack children. The parent owns it through the Qt object tree.
ThemedFrame* transparentFrame(QWidget* parent)
{
    auto* f = new ThemedFrame(parent);
    f->setFgColor(ColorPair("transparent"));
    return f;
}

// Passing the widget to the PackLayout constructor makes the layout that widget's own. packOf
// below depends on that.
PackLayout* vpack(QWidget* w) { return new PackLayout(Qt::Vertical, w); }
PackLayout* hpack(QWidget* w) { return new PackLayout(Qt::Horizontal, w); }

// Unchecked static_cast: w must already carry a PackLayout made by vpack or hpack. build_header
// needs one on the window itself. build_settings_row and build_start_and_bottom need the one
// build_right_column gives frame_right.
PackLayout* packOf(QWidget* w) { return static_cast<PackLayout*>(w->layout()); }

// Makes a square 45-unit header button. setWidthUnits is backed by a fixed pixel width, so packing
// cannot stretch it.
void headerButtonLook(ThemedButton* b)
{
    b->setWidthUnits(45);
    b->setHeightUnits(45);
    b->setFontSpec(kArial, 20);
    // The symbols are emoji, and "⚙️" asks for its emoji form. Qt does not read that request and takes
    // the first font that has a gear, a plain text font that draws it in grey: the colour emoji fonts
    // come first (those the system lacks are passed over), Arial after them.
    QFont symbols = b->font();
    // The font copied just above already carries the size-20 spec from setFontSpec, which is why
    // that call comes first. Only the family list changes here, with Arial kept last as the final
    // fallback.
    symbols.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                         QStringLiteral("Apple Color Emoji"), kArial});
    b->setFont(symbols);
    b->setFgColor(ColorPair("transparent"));
    b->setHoverColor(ColorPair("#EAECEE", "#2E4053"));
    b->setBorderWidth(3);
    b->setBorderColor(ColorPair("#2C3E50", "#BDC3C7"));
    b->setFixedWidth(px(45));
}

// Gives the file, folder and output buttons a tall, bold, blue look with a thick border. Their
// width is left to FillX packing.
void inputButtonLook(ThemedButton* b)
{
    b->setHeightUnits(55);
    b->setFontSpec(kArial, 14, true);
    b->setFgColor(ColorPair("#2980B9"));
    b->setHoverColor(ColorPair("#3498DB"));
    b->setBorderWidth(3);
}

// Gives the input and output groups a bordered box with no fill.
void groupLook(ThemedFrame* f)
{
    f->setFgColor(ColorPair("transparent"));
    f->setBorderWidth(2);
    f->setBorderColor(ColorPair("gray70", "gray40"));
}

// Sets the text, font and height shared by PAUSE and STOP. Each caller then sets its own fill and
// hover colours.
void pauseButtonLook(ThemedButton* b)
{
    b->setTextColor(ColorPair("white"));
    b->setFontSpec(kArial, 16, true);
    b->setHeightUnits(65);
}

// The header cell holds frame_top and, along its bottom edge, the separator line.
class HeaderCell : public QWidget {
public:
    using QWidget::QWidget;
    // The separator is a child of the cell but is not in its layout. It stays null until
    // build_header sets it, and resizeEvent positions it by hand.
    QWidget* line = nullptr;

protected:
    // Pins the line to the bottom edge at full width and at its own height. For example, a 1100 x
    // 70 cell with a 2-pixel line gives a geometry of (0, 68, 1100, 2). raise() keeps it drawn
    // above frame_top. While line is null the resize changes nothing.
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (line) {
            const int h = line->height();
            line->setGeometry(0, height() - h, width(), h);
            line->raise();
        }
    }
};

}  // namespace

// Adds the header to the window's PackLayout, so the window must already have one. Inside the
// header, the title group packs from the left and the three buttons pack from the right.
void MainWindow::build_header()
{
    auto* headerCell = new HeaderCell(this);
    headerCell->setObjectName(QStringLiteral("header_cell"));
    auto* cellLayout = vpack(headerCell);
    // FillX makes the header span the window's width whatever its height.
    packOf(this)->pack(headerCell, Opt{Side::Start, PackLayout::FillX});

    frame_top = transparentFrame(headerCell);
    frame_top->setObjectName(QStringLiteral("frame_top"));
    cellLayout->pack(frame_top, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(20, 5)});
    auto* top = hpack(frame_top);

    frame_header_left = transparentFrame(frame_top);
    frame_header_left->setObjectName(QStringLiteral("frame_header_left"));
    // Packed at Side::Start, so the logo and titles hug the left edge while the buttons take
    // Side::End.
    top->pack(frame_header_left, Opt{Side::Start, PackLayout::FillNone, false, Pad(30, 0), {}});
    auto* left = hpack(frame_header_left);

    // The logo: any failure leaves the header without it.
    {
        // A read error gives a null image. The reader's message is printed and flushed at once,
        // and no label_logo is made. A good image is scaled to 55 x 55 ignoring its aspect ratio,
        // so a non-square logo is stretched to fill the fixed-size label.
        QImageReader reader(resource_path(QStringLiteral("logo.png")));
        const QImage image = reader.read();
        if (image.isNull()) {
            std::printf("Не удалось загрузить логотип: %s\n", reader.errorString().toUtf8().constData());
            std::fflush(stdout);
        } else {
            label_logo = new ThemedLabel(QString(), frame_header_left);
            label_logo->setObjectName(QStringLiteral("label_logo"));
            label_logo->setPixmap(QPixmap::fromImage(
                image.scaled(px(55), px(55), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            label_logo->setFixedSize(px(55), px(55));
            left->pack(label_logo, Opt{Side::Start, PackLayout::FillNone, false, Pad(0, 15), {}});
        }
    }

    frame_header_texts = transparentFrame(frame_header_left);
    frame_header_texts->setObjectName(QStringLiteral("frame_header_texts"));
    left->pack(frame_header_texts, Opt{Side::Start, PackLayout::FillY});
    // This local pointer hides the texts() member for the rest of build_header. A horizontal pack
    // puts the two title labels side by side.
    auto* texts = hpack(frame_header_texts);

    label_qublo_large = new ThemedLabel(QStringLiteral("QUBLO"), frame_header_texts);
    label_qublo_large->setObjectName(QStringLiteral("label_qublo_large"));
    label_qublo_large->setFontSpec(kRoboto, 32, true);
    // Right-aligned "QUBLO" and the left-aligned small label meet in the middle of the pair.
    label_qublo_large->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_qublo_large->setHeightUnits(30);
    texts->pack(label_qublo_large);

    // The small label is built empty. Its grey colour pair differs for light and dark modes.
    label_qublo_small = new ThemedLabel(QString(), frame_header_texts);
    label_qublo_small->setObjectName(QStringLiteral("label_qublo_small"));
    label_qublo_small->setFontSpec(kRoboto, 13);
    label_qublo_small->setTextColor(ColorPair("gray50", "gray70"));
    label_qublo_small->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_qublo_small->setHeightUnits(30);
    texts->pack(label_qublo_small, Opt{Side::Start, PackLayout::FillNone, false, Pad(8, 0), {}});

    // Packed against the right edge: settings outermost, then support, then web.
    btn_settings = new ThemedButton(QStringLiteral("⚙️"), frame_top);
    btn_settings->setObjectName(QStringLiteral("btn_settings"));
    headerButtonLook(btn_settings);
    top->pack(btn_settings, Opt{Side::End, PackLayout::FillNone, false, Pad(10, 20), {}});
    btn_support = new ThemedButton(QStringLiteral("📧"), frame_top);
    btn_support->setObjectName(QStringLiteral("btn_support"));
    headerButtonLook(btn_support);
    top->pack(btn_support, Opt{Side::End, PackLayout::FillNone, false, Pad(10, 0), {}});
    btn_web = new ThemedButton(QStringLiteral("🌐"), frame_top);
    btn_web->setObjectName(QStringLiteral("btn_web"));
    headerButtonLook(btn_web);
    top->pack(btn_web, Opt{Side::End, PackLayout::FillNone, false, Pad(10, 0), {}});
    // Each connection passes this as the context object, so it is dropped when the window is
    // destroyed.
    connect(btn_settings, &QAbstractButton::clicked, this, [this] { open_settings(); });
    connect(btn_support, &QAbstractButton::clicked, this, [this] { open_support_window(); });
    connect(btn_web, &QAbstractButton::clicked, this, [this] { open_website(); });

    // The separator is not packed. Setting headerCell->line hands its placement to
    // HeaderCell::resizeEvent, which places it on the cell's next resize.
    separator_line = new ThemedFrame(headerCell);
    separator_line->setObjectName(QStringLiteral("separator_line"));
    separator_line->setHeightUnits(2);
    separator_line->setCornerRadius(0);
    separator_line->setFgColor(ColorPair("#9E9E9E", "#2B2B2B"));
    headerCell->line = separator_line;
}

// Builds the contents of frame_left but does not pack frame_left itself. The input and output
// groups stack from the top, and frame_extras sits at the bottom.
void MainWindow::build_left_column()
{
    frame_left = transparentFrame(this);
    frame_left->setObjectName(QStringLiteral("frame_left"));

    frame_group_input = new ThemedFrame(frame_left);
    frame_group_input->setObjectName(QStringLiteral("frame_group_input"));
    groupLook(frame_group_input);
    auto* col = vpack(frame_left);
    col->pack(frame_group_input, Opt{Side::Start, PackLayout::FillX, false, Pad(10), Pad(10, 15)});
    auto* input = vpack(frame_group_input);

    // The buttons are built without captions.
    btn_file = new ThemedButton(QString(), frame_group_input);
    btn_file->setObjectName(QStringLiteral("btn_file"));
    inputButtonLook(btn_file);
    input->pack(btn_file, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(20, 5)});
    btn_folder = new ThemedButton(QString(), frame_group_input);
    btn_folder->setObjectName(QStringLiteral("btn_folder"));
    inputButtonLook(btn_folder);
    input->pack(btn_folder, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5, 20)});
    // m_queueView is dereferenced when the button is clicked, not while building. It only has to
    // exist by the first click.
    connect(btn_file, &QAbstractButton::clicked, this, [this] { m_queueView->select_file(); });
    connect(btn_folder, &QAbstractButton::clicked, this, [this] { m_queueView->select_folder(); });

    frame_group_output = new ThemedFrame(frame_left);
    frame_group_output->setObjectName(QStringLiteral("frame_group_output"));
    groupLook(frame_group_output);
    col->pack(frame_group_output, Opt{Side::Start, PackLayout::FillX, false, Pad(10), Pad(0)});
    auto* output = vpack(frame_group_output);

    label_suffix = new ThemedLabel(QString(), frame_group_output);
    label_suffix->setObjectName(QStringLiteral("label_suffix"));
    label_suffix->setFontSpec(kArial, 12, true);
    output->pack(label_suffix, Opt{Side::Start, PackLayout::FillNone, false, Pad(20), Pad(15, 0), Qt::AlignLeft});

    entry_suffix = new ThemedEntry(frame_group_output);
    entry_suffix->setObjectName(QStringLiteral("entry_suffix"));
    entry_suffix->setHeightUnits(35);
    entry_suffix->setPlaceholderText(QStringLiteral("_compressed"));
    // Shows m_savedSuffix, which load_settings has already checked or replaced. The placeholder
    // only shows when the entry is empty.
    entry_suffix->setText(m_savedSuffix);
    label_suffix->setBuddy(entry_suffix);  // a screen reader names the entry by its label
    entry_suffix->setContextMenuPolicy(Qt::CustomContextMenu);
    // pos arrives in the entry's own coordinates. mapToGlobal turns it into the screen position
    // the menu needs.
    connect(entry_suffix, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { show_context_menu(entry_suffix->mapToGlobal(pos)); });
    output->pack(entry_suffix, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5, 15)});

    btn_select_output = new ThemedButton(QString(), frame_group_output);
    btn_select_output->setObjectName(QStringLiteral("btn_select_output"));
    inputButtonLook(btn_select_output);
    output->pack(btn_select_output, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(0, 10)});
    connect(btn_select_output, &QAbstractButton::clicked, this, [this] { m_queueView->select_output_folder(); });

    // Falls back to the English text when the table has no output_default entry. The wrap length
    // keeps long folder paths inside the column.
    label_output_path = new ThemedLabel(
        texts().text(QStringLiteral("output_default"), QStringLiteral("Save to: Source Folder")), frame_group_output);
    label_output_path->setObjectName(QStringLiteral("label_output_path"));
    label_output_path->setTextColor(ColorPair("gray"));
    label_output_path->setFontSpec(kArial, 11);
    label_output_path->setWrapLengthUnits(300);
    label_output_path->setAlignment(Qt::AlignCenter);
    output->pack(label_output_path, Opt{Side::Start, PackLayout::FillNone, false, Pad(20), Pad(0, 20)});

    frame_extras = transparentFrame(frame_left);
    frame_extras->setObjectName(QStringLiteral("frame_extras"));
    // Side::End puts the separator and the two checkboxes at the bottom of the column, below
    // whatever space the groups leave.
    col->pack(frame_extras, Opt{Side::End, PackLayout::FillX, false, {}, Pad(20)});
    auto* extras = vpack(frame_extras);

    separator = new ThemedFrame(frame_extras);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setHeightUnits(2);
    separator->setFgColor(ColorPair("gray80", "gray30"));
    extras->pack(separator, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(0, 10)});

    chk_mute = new ThemedCheckBox(QString(), frame_extras);
    chk_mute->setObjectName(QStringLiteral("chk_mute"));
    chk_mute->setFontSpec(kArial, 12);
    chk_mute->setBoxSize(20, 20);
    chk_mute->setFgColor(ColorPair("#20A222"));
    chk_mute->setHoverColor(ColorPair("#1BC41E"));
    extras->pack(chk_mute, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 10), Qt::AlignLeft});
    // The commands run on every change of the value: a click, the keyboard, an assistive tool.
    connect(chk_mute, &QAbstractButton::toggled, this, [this] { toggle_mute_logic(); });

    chk_only_audio = new ThemedCheckBox(QString(), frame_extras);
    chk_only_audio->setObjectName(QStringLiteral("chk_only_audio"));
    chk_only_audio->setFontSpec(kArial, 12);
    chk_only_audio->setBoxSize(20, 20);
    chk_only_audio->setFgColor(ColorPair("#3498DB"));
    chk_only_audio->setHoverColor(ColorPair("#2980B9"));
    extras->pack(chk_only_audio, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 10), Qt::AlignLeft});
    // Like mute, this runs on every change of the box's value, whatever caused it.
    connect(chk_only_audio, &QAbstractButton::toggled, this, [this] { toggle_audio_video_logic(); });
}

void MainWindow::build_right_column()
{
    // The text table is fetched once and used for every label in this function.
    const texts::Table t = texts();
    frame_right = transparentFrame(this);
    frame_right->setObjectName(QStringLiteral("frame_right"));
    auto* col = vpack(frame_right);

    frame_media_container = transparentFrame(frame_right);
    frame_media_container->setObjectName(QStringLiteral("frame_media_container"));
    // FillBoth with expand set gives the media area all the height left over in the right column.
    // That makes it the first to shrink on a small screen.
    col->pack(frame_media_container, Opt{Side::Start, PackLayout::FillBoth, true, {}, Pad(10, 10)});
    auto* media = vpack(frame_media_container);

    // The queue list view, made but not shown.
    frame_list_container = transparentFrame(frame_media_container);
    frame_list_container->setObjectName(QStringLiteral("frame_list_container"));
    // Packed now while hidden, so bringing the list in later only takes a show().
    frame_list_container->hide();
    media->pack(frame_list_container, Opt{Side::Start, PackLayout::FillBoth, true});
    auto* list = vpack(frame_list_container);

    frame_list_header = transparentFrame(frame_list_container);
    frame_list_header->setObjectName(QStringLiteral("frame_list_header"));
    frame_list_header->setMinimumHeight(px(30));
    // The minimum height keeps the header row at 30 units, even when its title is empty.
    list->pack(frame_list_header, Opt{Side::Start, PackLayout::FillX, false, Pad(10), Pad(0, 5)});
    auto* listHeader = hpack(frame_list_header);

    label_queue_title = new ThemedLabel(QString(), frame_list_header);
    label_queue_title->setObjectName(QStringLiteral("label_queue_title"));
    label_queue_title->setFontSpec(kArial, 14, true);
    label_queue_title->setTextColor(ColorPair("gray"));
    label_queue_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    listHeader->pack(label_queue_title, Opt{Side::Start, PackLayout::FillNone, false, {}, {}, Qt::AlignLeft});

    btn_clear_all = new ThemedButton(QString(), frame_list_header);
    btn_clear_all->setObjectName(QStringLiteral("btn_clear_all"));
    btn_clear_all->setWidthUnits(120);
    btn_clear_all->setHeightUnits(30);
    btn_clear_all->setFontSpec(kArial, 13);
    btn_clear_all->setCornerRadius(8);
    btn_clear_all->setFgColor(ColorPair("#C0392B"));
    btn_clear_all->setHoverColor(ColorPair("#922B21"));
    listHeader->pack(btn_clear_all, Opt{Side::End, PackLayout::FillNone, false, {}, {}, Qt::AlignRight});
    // Clear all resets the selection through m_queueView.
    connect(btn_clear_all, &QAbstractButton::clicked, this, [this] { m_queueView->reset_selection(); });

    frame_batch_scroll = new QScrollArea(frame_list_container);
    frame_batch_scroll->setObjectName(QStringLiteral("frame_batch_scroll"));
    frame_batch_scroll->setFrameShape(QFrame::NoFrame);
    // With widgetResizable, frame_batch_list grows to the viewport's width. The scroll bar appears
    // only when its height runs over.
    frame_batch_scroll->setWidgetResizable(true);
    kit::styleScrollBars(frame_batch_scroll);
    // The viewport and the list skip auto-filling, so the themed background of the container shows
    // behind the rows.
    frame_batch_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent: setWidget below reparents it into the scroll area, which then owns
    // it.
    frame_batch_list = new QWidget;
    frame_batch_list->setObjectName(QStringLiteral("frame_batch_list"));
    frame_batch_list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(frame_batch_list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Zero margins and spacing with top alignment keep rows stacked tightly from the top, even
    // when there are only a few.
    rows->setAlignment(Qt::AlignTop);
    frame_batch_scroll->setWidget(frame_batch_list);
    list->pack(frame_batch_scroll, Opt{Side::Start, PackLayout::FillBoth, true});

    // The drop zone, shown at start.
    frame_drag_drop = new ThemedFrame(frame_media_container);
    frame_drag_drop->setObjectName(QStringLiteral("frame_drag_drop"));
    frame_drag_drop->setFgColor(ColorPair("white", "#2B2B2B"));
    frame_drag_drop->setBorderWidth(2);
    frame_drag_drop->setBorderColor(ColorPair("gray60", "gray40"));
    media->pack(frame_drag_drop, Opt{Side::Start, PackLayout::FillBoth, true, Pad(40), Pad(0, 20)});
    // A PlaceLayout puts children at fractional positions instead of packing them. The 0.5, 0.5
    // used here centres the icon and text block in the drop zone.
    auto* dropPlace = new PlaceLayout(frame_drag_drop);

    frame_dnd_center = transparentFrame(frame_drag_drop);
    frame_dnd_center->setObjectName(QStringLiteral("frame_dnd_center"));
    dropPlace->place(frame_dnd_center, 0.5, 0.5);
    auto* center = vpack(frame_dnd_center);
    label_dnd_icon = new ThemedLabel(QStringLiteral("📥"), frame_dnd_center);
    label_dnd_icon->setObjectName(QStringLiteral("label_dnd_icon"));
    label_dnd_icon->setFontSpec(kArial, 50);
    label_dnd_icon->setAlignment(Qt::AlignCenter);
    center->pack(label_dnd_icon);
    label_dnd_text = new ThemedLabel(t.text(QStringLiteral("dnd_text")), frame_dnd_center);
    label_dnd_text->setObjectName(QStringLiteral("label_dnd_text"));
    label_dnd_text->setFontSpec(kArial, 14, true);
    label_dnd_text->setTextColor(ColorPair("gray"));
    label_dnd_text->setAlignment(Qt::AlignCenter);
    // The drop text comes from the same table as the other labels in this function, but with no
    // English fallback.
    center->pack(label_dnd_text, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(5, 0)});

    // The paging bar, made but not shown; it goes above the quality and resolution row.
    frame_pagination = transparentFrame(frame_right);
    frame_pagination->setObjectName(QStringLiteral("frame_pagination"));
    frame_pagination->setFixedHeight(px(40));
    frame_pagination->hide();
    // Packed at Side::Start before build_settings_row packs its row, so the bar sits directly
    // above that row.
    col->pack(frame_pagination, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(5, 10)});
    auto* pagePlace = new PlaceLayout(frame_pagination);
    btn_prev_page = new ThemedButton(QStringLiteral("<"), frame_pagination);
    btn_prev_page->setObjectName(QStringLiteral("btn_prev_page"));
    btn_prev_page->setWidthUnits(40);
    // Both arrows start disabled, and the label starts at "Page 1 / 1". All three share the same
    // second place value, so they line up in one row, with the arrows placed symmetrically about
    // the centred label.
    btn_prev_page->setEnabled(false);
    lbl_page_info = new ThemedLabel(QStringLiteral("Page 1 / 1"), frame_pagination);
    lbl_page_info->setObjectName(QStringLiteral("lbl_page_info"));
    btn_next_page = new ThemedButton(QStringLiteral(">"), frame_pagination);
    btn_next_page->setObjectName(QStringLiteral("btn_next_page"));
    btn_next_page->setWidthUnits(40);
    btn_next_page->setEnabled(false);
    pagePlace->place(btn_prev_page, 0.35, 0.5);
    pagePlace->place(lbl_page_info, 0.5, 0.5);
    pagePlace->place(btn_next_page, 0.65, 0.5);
    connect(btn_prev_page, &QAbstractButton::clicked, this, [this] { m_queueView->change_page(-1); });
    // Each arrow asks m_queueView to move one page back or forward.
    connect(btn_next_page, &QAbstractButton::clicked, this, [this] { m_queueView->change_page(1); });
}

void MainWindow::build_settings_row()
{
    // Packs into frame_right's PackLayout, so build_right_column must run first. Being packed at
    // Start after frame_pagination places this row below it.
    const texts::Table t = texts();
    frame_settings_row = transparentFrame(frame_right);
    frame_settings_row->setObjectName(QStringLiteral("frame_settings_row"));
    packOf(frame_right)->pack(frame_settings_row, Opt{Side::Start, PackLayout::FillX, false, Pad(40), Pad(0, 20)});
    auto* grid = new QGridLayout(frame_settings_row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(px(15));
    // Spare width splits 70:30 between the columns. For example, 500 spare pixels give about 350
    // to quality and 150 to resolution.
    grid->setColumnStretch(0, 70);
    grid->setColumnStretch(1, 30);

    frame_qual_container = transparentFrame(frame_settings_row);
    frame_qual_container->setObjectName(QStringLiteral("frame_qual_container"));
    grid->addWidget(frame_qual_container, 0, 0);
    auto* qual = vpack(frame_qual_container);
    label_quality = new ThemedLabel(t.text(QStringLiteral("quality_default")), frame_qual_container);
    label_quality->setObjectName(QStringLiteral("label_quality"));
    label_quality->setFontSpec(kArial, 12, true);
    qual->pack(label_quality, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 2), Qt::AlignLeft});
    slider_quality = new ThemedSlider(quality::kCount - 1, frame_qual_container);  // one step per level
    slider_quality->setHeightUnits(20);
    slider_quality->setObjectName(QStringLiteral("slider_quality"));
    // m_savedQualityIndex comes from load_settings, so that must run before this.
    slider_quality->setLevel(m_savedQualityIndex);  // runs no command
    label_quality->setBuddy(slider_quality);  // a screen reader names the slider by its label
    qual->pack(slider_quality, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(5, 0)});
    // Only a move of the slider refreshes the quality label. The starting level set above does
    // not.
    connect(slider_quality, &ThemedSlider::moved, this, [this](int level) { update_quality_label(level); });

    frame_res_container = transparentFrame(frame_settings_row);
    frame_res_container->setObjectName(QStringLiteral("frame_res_container"));
    grid->addWidget(frame_res_container, 0, 1);
    auto* res = vpack(frame_res_container);
    label_res = new ThemedLabel(t.text(QStringLiteral("label_res"), QStringLiteral("Resolution:")), frame_res_container);
    label_res->setObjectName(QStringLiteral("label_res"));
    label_res->setFontSpec(kArial, 12, true);
    res->pack(label_res, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 2), Qt::AlignLeft});

    combo_res = new ChoiceBox(frame_res_container);
    combo_res->setObjectName(QStringLiteral("combo_res"));
    combo_res->setHeightUnits(28);
    combo_res->setFontSpec(kArial, 12);
    // "Original" is always item 0, with the resolution_limit texts after it.
    combo_res->setItems(QStringList{t.text(QStringLiteral("res_original"), QStringLiteral("Original"))} +
                        resolution_limit::texts());
    res->pack(combo_res, Opt{Side::Start, PackLayout::FillX});
    // Any pick refreshes the queue statistics.
    connect(combo_res, &ChoiceBox::picked, this, [this](const QString&) { update_queue_stats(false); });
    // Runs after setItems, so the saved limit has an item to select.
    show_resolution_limit(m_savedResolution);
}

void MainWindow::build_start_and_bottom()
{
    btn_start = new ThemedButton(texts().text(QStringLiteral("btn_start")), frame_right);
    btn_start->setObjectName(QStringLiteral("btn_start"));
    btn_start->setHeightUnits(65);
    btn_start->setFontSpec(kArial, 20, true);
    btn_start->setFgColor(ColorPair("#00C853"));
    btn_start->setHoverColor(ColorPair("#00A845"));
    btn_start->setBorderWidth(4);
    // Packed at Side::End of the right column, below the settings row.
    packOf(frame_right)->pack(btn_start, Opt{Side::End, PackLayout::FillX, false, Pad(40), Pad(10)});
    connect(btn_start, &QAbstractButton::clicked, this, [this] { m_batch->start(); });

    // frame_bottom is created here but not packed here. Its contents are added below.
    frame_bottom = transparentFrame(this);
    frame_bottom->setObjectName(QStringLiteral("frame_bottom"));

    // The batch controls take the start button's place while a batch runs.
    frame_controls = transparentFrame(frame_right);
    frame_controls->setObjectName(QStringLiteral("frame_controls"));
    frame_controls->hide();
    // Packed at End with the same options as btn_start. It stays hidden and takes no room until it
    // is shown.
    packOf(frame_right)->pack(frame_controls, Opt{Side::End, PackLayout::FillX, false, Pad(40), Pad(10)});
    auto* controls = hpack(frame_controls);
    btn_pause = new ThemedButton(QStringLiteral("PAUSE"), frame_controls);
    btn_pause->setObjectName(QStringLiteral("btn_pause"));
    pauseButtonLook(btn_pause);
    btn_pause->setFgColor(ColorPair("#F39C12"));
    btn_pause->setHoverColor(ColorPair("#D68910"));
    // Both buttons use FillX with expand set, so they share the row's width.
    controls->pack(btn_pause, Opt{Side::Start, PackLayout::FillX, true, Pad(0, 10), {}});
    btn_stop = new ThemedButton(QStringLiteral("STOP"), frame_controls);
    btn_stop->setObjectName(QStringLiteral("btn_stop"));
    pauseButtonLook(btn_stop);
    btn_stop->setFgColor(ColorPair("#C0392B"));
    btn_stop->setHoverColor(ColorPair("#922B21"));
    controls->pack(btn_stop, Opt{Side::Start, PackLayout::FillX, true});
    connect(btn_pause, &QAbstractButton::clicked, this, [this] { m_batch->toggle_pause(); });
    connect(btn_stop, &QAbstractButton::clicked, this, [this] { m_batch->stop(); });

    auto* bottom = vpack(frame_bottom);
    label_progress = new ThemedLabel(QString(), frame_bottom);
    label_progress->setObjectName(QStringLiteral("label_progress"));
    label_progress->setFontSpec(kArial, 14, true);
    label_progress->setTextColor(ColorPair("gray"));
    label_progress->setAlignment(Qt::AlignCenter);
    bottom->pack(label_progress, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 5)});
    progress_file_bar = new ThemedProgressBar(frame_bottom);
    progress_file_bar->setObjectName(QStringLiteral("progress_file_bar"));
    progress_file_bar->setHeightUnits(6);
    bottom->pack(progress_file_bar, Opt{Side::Start, PackLayout::FillX});
    // The file bar starts empty.
    progress_file_bar->setFraction(0.0);
}

// The window's size on the screen it opens on. Where the screen's available area (less the window
// frame) is smaller than the minimum of 900 x 750 units, the minimum shrinks to that area, and so does
// the first size of 1100 x 750 units; the layouts then give up height, the queue area first. On a
// screen large enough nothing changes.
void MainWindow::fit_to_screen()
{
    // Before the window has a screen, the primary screen is used instead.
    const QScreen* onScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen at all, the full minimum is kept and nothing is resized.
    if (!onScreen) {
        setMinimumSize(px(900), px(750));
        return;
    }
    const QRect area = onScreen->availableGeometry();
    // The frame is known once the window manager has framed the window; until then room is kept
    // for a title bar.
    QMargins frame = screen_fit::frameOf(*this);
    if (frame.isNull())
        frame = QMargins(0, 40, 0, 0);
    const QSize room = screen_fit::room(area, frame);
    // boundedTo takes the smaller value for each dimension. For example, with px(1) = 1, a room of
    // 1280 x 680 gives a minimum of 900 x 680.
    setMinimumSize(QSize(px(900), px(750)).boundedTo(room));
    // Only a window not yet shown gets its first size, so a size the user has set is never
    // overridden. With the same 1280 x 680 room, the first size becomes 1100 x 680. That differs
    // from 1100 x 750, so the window moves to the area's top-left corner to keep it fully on
    // screen.
    if (!isVisible()) {
        const QSize first = QSize(px(1100), px(750)).boundedTo(room);
        resize(first);
        if (first != QSize(px(1100), px(750)))
            move(area.topLeft());
    }
}

// Fits now, then fits again once the frame is known.
void MainWindow::follow_screen_changes()
{
    fit_to_screen();
    // The window manager reports the frame a moment after the window is shown.
    QTimer::singleShot(150, this, [this] { fit_to_screen(); });
    // The flag makes sure only one screenChanged connection is ever made, however often this is
    // called. Without a native window handle it returns before setting the flag, so a later call
    // can still connect.
    if (m_followsScreen || !windowHandle())
        return;
    m_followsScreen = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { fit_to_screen(); });
}

void MainWindow::build_holders()
{
    const texts::Table t = texts();
    // The language names and language codes are parallel lists, so an index in one finds the entry
    // in the other.
    m_languageChoice = std::make_unique<LanguageChoice>(t.langList());
    const int index = t.langCodeList().indexOf(current_lang);
    // indexOf gives -1 for a code that is not listed. The bound check also guards against a names
    // list shorter than the codes list. In either case the choice keeps its initial value.
    if (index >= 0 && index < t.langList().size())
        m_languageChoice->set(t.langList()[index]);
    m_encoderChoice = std::make_unique<EncoderChoice>();
}
