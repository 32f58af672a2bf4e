/*
 * Builds one queue row from a file path: a fixed-size preview box holding a centred label, the
 * name above a thin progress bar in a middle column that takes the spare width, and two fixed-size
 * buttons on the right.
 */
#include "queue/queue_row.h"

#include "queue/intake.h"
#include "queue/thumbnails.h"

#include <QBoxLayout>

using look::px;

// The text the preview label starts with.
QString QueueRow::placeholder() { return QStringLiteral("\u23F3"); }

QueueRow::QueueRow(const QString& path, QWidget* parent) : ThemedFrame(parent), m_path(path)
{
    setFgColor({"gray90", "gray20"});
    setHeightUnits(70);

    // Preview box: 80x50 on black, 10 units clear of the row's edges.
    m_previewBox = new ThemedFrame(this);
    m_previewBox->setFgColor("black");
    m_previewBox->setCornerRadius(4);
    m_previewBox->setFixedSize(px(thumbnails::TARGET_W), px(thumbnails::TARGET_H));
    m_previewLabel = new ThemedLabel(placeholder(), m_previewBox);
    m_previewLabel->setTextColor("white");
    m_previewLabel->setFgColor("transparent");
    m_previewLabel->setAlignment(Qt::AlignCenter);
    auto* boxLayout = new QVBoxLayout(m_previewBox);
    // Zero margins let the label fill the box, so its centred text sits in the box's middle.
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_previewLabel);

    // Name above the bar, both in the stretching middle column.
    m_nameLabel = new ThemedLabel(intake::row_display_name(path), this);
    m_nameLabel->setFontSpec(QStringLiteral("Arial"), 13, true);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // A narrow column clips the name rather than widening the list.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progressBar = new ThemedProgressBar(this);
    m_progressBar->setHeightUnits(3);
    m_progressBar->setProgressColor("#2980B9");
    // The bar starts empty.
    m_progressBar->setFraction(0.0);

    m_folderButton = new ThemedButton(QStringLiteral("\U0001F4C2"), this);
    m_folderButton->setFontSpec(QStringLiteral("Arial"), 16);
    m_folderButton->setCornerRadius(6);
    m_folderButton->setFgColor({"#D6EAF8", "#34495E"});
    m_folderButton->setTextColor({"black", "white"});
    m_folderButton->setHoverColor({"#AED6F1", "#2C3E50"});
    m_folderButton->setFixedSize(px(32), px(32));

    m_removeButton = new ThemedButton(QStringLiteral("\u2716"), this);
    m_removeButton->setFontSpec(QStringLiteral("Arial"), 14);
    m_removeButton->setCornerRadius(6);
    m_removeButton->setFgColor("#C0392B");
    m_removeButton->setHoverColor("#922B21");
    m_removeButton->setFixedSize(px(32), px(32));

    auto* middle = new QVBoxLayout;
    // No left margin here, because the 10 units of spacing after the preview already keep this
    // column clear of it.
    middle->setContentsMargins(0, px(10), px(10), px(10));
    middle->setSpacing(px(5));
    // Equal stretches above and below keep the name and bar together, centred vertically in the
    // row's height.
    middle->addStretch(1);
    middle->addWidget(m_nameLabel);
    middle->addWidget(m_progressBar);
    middle->addStretch(1);

    auto* row = new QHBoxLayout(this);
    // Only horizontal margins are set here; the middle column's own margins and the vertical
    // centring of the fixed-size widgets handle the height.
    row->setContentsMargins(px(10), 0, px(10), 0);
    row->setSpacing(0);
    row->addWidget(m_previewBox, 0, Qt::AlignVCenter);
    row->addSpacing(px(10));
    // Stretch factor 1 gives the middle column all the spare width, since every other item has
    // factor 0.
    row->addLayout(middle, 1);
    row->addWidget(m_folderButton, 0, Qt::AlignVCenter);
    row->addSpacing(px(5));
    row->addWidget(m_removeButton, 0, Qt::AlignVCenter);
}
