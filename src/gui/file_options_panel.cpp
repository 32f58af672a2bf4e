/*
 * Builds the window's left column in a vertical pack layout: an input group at the top with the
 * file and folder buttons, an output group with the suffix entry, the output-folder button and the
 * folder label, and an extras frame packed to the bottom with a separator and the two sound boxes.
 * Button clicks are passed on as the panel's own signals. Edits to the suffix entry keep
 * m_lastValidSuffix up to date. The sound boxes untick each other and emit soundChoiceChanged once
 * for each change made on them. Texts are read through m_texts each time they are shown, so every
 * call uses the language in force at that moment.
 */
#include "gui/file_options_panel.h"

#include "engine/encode_command.h"
#include "gui/window_parts.h"

#include <QMenu>

using look::ColorPair;
using namespace window_parts;

FileOptionsPanel::FileOptionsPanel(const QString& suffix, std::function<texts::Table()> texts, QWidget* parent)
    : ThemedFrame(parent), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("frame_left"));
    setFgColor(ColorPair("transparent"));
    auto* col = vpack(this);

    auto* inputGroup = new ThemedFrame(this);
    inputGroup->setObjectName(QStringLiteral("frame_group_input"));
    groupLook(inputGroup);
    // The group fills the column's width but does not take spare height, so it keeps its natural
    // height.
    col->pack(inputGroup, Opt{Side::Start, PackLayout::FillX, false, Pad(10), Pad(10, 15)});
    auto* input = vpack(inputGroup);

    m_file = new ThemedButton(QString(), inputGroup);
    m_file->setObjectName(QStringLiteral("btn_file"));
    inputButtonLook(m_file);
    input->pack(m_file, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(20, 5)});
    m_folder = new ThemedButton(QString(), inputGroup);
    m_folder->setObjectName(QStringLiteral("btn_folder"));
    inputButtonLook(m_folder);
    input->pack(m_folder, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5, 20)});
    connect(m_file, &QAbstractButton::clicked, this, &FileOptionsPanel::fileRequested);
    connect(m_folder, &QAbstractButton::clicked, this, &FileOptionsPanel::folderRequested);

    auto* outputGroup = new ThemedFrame(this);
    outputGroup->setObjectName(QStringLiteral("frame_group_output"));
    groupLook(outputGroup);
    col->pack(outputGroup, Opt{Side::Start, PackLayout::FillX, false, Pad(10), Pad(0)});
    auto* output = vpack(outputGroup);

    m_suffixLabel = new ThemedLabel(QString(), outputGroup);
    m_suffixLabel->setObjectName(QStringLiteral("label_suffix"));
    m_suffixLabel->setFontSpec(kArial, 12, true);
    output->pack(m_suffixLabel, Opt{Side::Start, PackLayout::FillNone, false, Pad(20), Pad(15, 0), Qt::AlignLeft});

    m_suffix = new ThemedEntry(outputGroup);
    m_suffix->setObjectName(QStringLiteral("entry_suffix"));
    m_suffix->setHeightUnits(35);
    m_suffix->setPlaceholderText(QStringLiteral("_compressed"));
    m_suffix->setText(suffix);
    // The saved suffix counts as the last valid one without being checked.
    m_lastValidSuffix = suffix;
    // A text that suffix_is_valid refuses leaves the last accepted one in place: typing "a" and
    // then "a/" keeps "a".
    connect(m_suffix, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (suffix_is_valid(text))
            m_lastValidSuffix = text;
    });
    m_suffixLabel->setBuddy(m_suffix);  // a screen reader names the entry by its label
    // The entry's standard context menu is replaced by show_suffix_menu, which offers Paste only.
    m_suffix->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_suffix, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { show_suffix_menu(m_suffix->mapToGlobal(pos)); });
    output->pack(m_suffix, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5, 15)});

    m_selectOutput = new ThemedButton(QString(), outputGroup);
    m_selectOutput->setObjectName(QStringLiteral("btn_select_output"));
    inputButtonLook(m_selectOutput);
    output->pack(m_selectOutput, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(0, 10)});
    connect(m_selectOutput, &QAbstractButton::clicked, this, &FileOptionsPanel::outputFolderRequested);

    m_outputLabel = new ThemedLabel(QString(), outputGroup);
    m_outputLabel->setObjectName(QStringLiteral("label_output_path"));
    m_outputLabel->setFontSpec(kArial, 11);
    m_outputLabel->setWrapLengthUnits(300);
    m_outputLabel->setAlignment(Qt::AlignCenter);
    output->pack(m_outputLabel, Opt{Side::Start, PackLayout::FillNone, false, Pad(20), Pad(0, 20)});
    // The label starts in the no-folder state, in the language that m_texts gives during
    // construction.
    show_output_folder(std::nullopt);

    auto* extrasFrame = transparentFrame(this);
    extrasFrame->setObjectName(QStringLiteral("frame_extras"));
    // Side::End puts the extras at the bottom of the column, even though the frame is packed after
    // both groups.
    col->pack(extrasFrame, Opt{Side::End, PackLayout::FillX, false, {}, Pad(20)});
    auto* extras = vpack(extrasFrame);

    auto* separator = new ThemedFrame(extrasFrame);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setHeightUnits(2);
    separator->setFgColor(ColorPair("gray80", "gray30"));
    extras->pack(separator, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(0, 10)});

    // Builds one sound box with the shared font and box size and the given colours, and packs it
    // left-aligned under the separator.
    const auto soundBox = [&](const QString& name, const char* fg, const char* hover) {
        auto* box = new ThemedCheckBox(QString(), extrasFrame);
        box->setObjectName(name);
        box->setFontSpec(kArial, 12);
        box->setBoxSize(20, 20);
        box->setFgColor(ColorPair(fg));
        box->setHoverColor(ColorPair(hover));
        extras->pack(box, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 10), Qt::AlignLeft});
        return box;
    };
    m_mute = soundBox(QStringLiteral("chk_mute"), "#20A222", "#1BC41E");
    m_onlyAudio = soundBox(QStringLiteral("chk_only_audio"), "#3498DB", "#2980B9");
    // The rule runs on every change of the value: a click, the keyboard, an assistive tool. The box
    // that a tick unticks does not run its own command: one change, one notice.
    const auto soundBoxChanged = [this](ThemedCheckBox* changed, ThemedCheckBox* other) {
        // The other box's change, caused when this one unticks it, returns here, so
        // soundChoiceChanged is emitted once for the user's single change.
        if (m_settlingSoundBoxes)
            return;
        // Only a tick clears the other box; unticking leaves the other box as it is.
        if (changed->value() == 1) {
            m_settlingSoundBoxes = true;
            // The flag is set only around this call, so the other box's signal is ignored just
            // while this box is clearing it.
            other->deselect();
            m_settlingSoundBoxes = false;
        }
        emit soundChoiceChanged();
    };
    connect(m_mute, &QAbstractButton::toggled, this, [this, soundBoxChanged] { soundBoxChanged(m_mute, m_onlyAudio); });
    connect(m_onlyAudio, &QAbstractButton::toggled, this,
            [this, soundBoxChanged] { soundBoxChanged(m_onlyAudio, m_mute); });
}

QString FileOptionsPanel::suffix() const { return m_suffix->text(); }
// A value of 1 means ticked, here and in is_audio_only.
bool FileOptionsPanel::is_mute() const { return m_mute->value() == 1; }
bool FileOptionsPanel::is_audio_only() const { return m_onlyAudio->value() == 1; }

void FileOptionsPanel::show_output_folder(const std::optional<QString>& folder)
{
    const texts::Table t = m_texts();
    if (folder) {
        // The label reads as the "save to" text, a space and the folder path.
        m_outputLabel->setText(t.text(QStringLiteral("label_save_to")) + QLatin1Char(' ') + *folder);
        m_outputLabel->setTextColor("#27AE60");
    } else {
        m_outputLabel->setText(t.text(QStringLiteral("output_default")));
        m_outputLabel->setTextColor("gray");
    }
}

void FileOptionsPanel::set_inputs_enabled(bool enabled)
{
    m_file->setEnabled(enabled);
    m_folder->setEnabled(enabled);
    m_selectOutput->setEnabled(enabled);
    m_mute->setEnabled(enabled);
}

void FileOptionsPanel::retranslate()
{
    const texts::Table t = m_texts();
    m_file->setText(t.text(QStringLiteral("btn_select_file")));
    m_folder->setText(t.text(QStringLiteral("btn_select_folder")));
    m_selectOutput->setText(t.text(QStringLiteral("btn_select_output")));
    m_suffixLabel->setText(t.text(QStringLiteral("label_suffix")));
    m_mute->setText(t.text(QStringLiteral("chk_mute")));
    m_onlyAudio->setText(t.text(QStringLiteral("chk_only_audio")));
}

void FileOptionsPanel::set_button_colors(const look::ColorPair& fg, const look::ColorPair& hover,
                                         const look::ColorPair& border)
{
    themeColors({m_file, m_folder, m_selectOutput}, fg, hover, border);
}

void FileOptionsPanel::show_suffix_menu(const QPoint& globalPos)
{
    // A new menu is made for each request, and WA_DeleteOnClose deletes it when it closes, so
    // repeated right-clicks leave no menus behind.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("suffix_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTearOffEnabled(false);
    // The action has m_suffix as its context object, so the connection is dropped if the entry
    // goes away.
    menu->addAction(QStringLiteral("Paste"), m_suffix, [this] { m_suffix->paste(); });
    // popup() returns at once; the menu runs without blocking the caller.
    menu->popup(globalPos);
}
