/*
 * Builds the window's left column. It has buttons that only emit requests, a suffix entry bound to
 * the choices' suffix, and a label that follows the queue's output folder. It also has two tick
 * boxes that together show a single `SoundMode`. Controls write into `UserChoices` through
 * `textChanged` and `toggled`. The choices' `changed` signal redraws the controls, with equality
 * checks and `m_settlingSoundBoxes` stopping a redraw from writing back. Button and label texts
 * are empty until `retranslate` runs.
 */
#include "gui/window/file_options_panel.h"

#include "core/user_choices.h"
#include "gui/kit/window_parts.h"
#include "queue/queue_model.h"

#include <QMenu>

using look::ColorPair;
using namespace window_parts;

FileOptionsPanel::FileOptionsPanel(UserChoices& choices, const QueueModel& queue, std::function<texts::Table()> texts,
                                   QWidget* parent)
    : ThemedFrame(parent), m_choices(choices), m_queue(queue), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("frame_left"));
    setFgColor(ColorPair("transparent"));
    auto* col = vpack(this);
    // A tall blue button across its group.
    const auto inputButton = [](ThemedFrame* group, PackLayout* layout, const QString& name, Pad padY) {
        auto* button = new ThemedButton(QString(), group);
        button->setObjectName(name);
        inputButtonLook(button);
        layout->pack(button, Opt{Side::Start, PackLayout::FillX, false, Pad(20), padY});
        return button;
    };

    auto* inputGroup = new ThemedFrame(this);
    inputGroup->setObjectName(QStringLiteral("frame_group_input"));
    groupLook(inputGroup);
    col->pack(inputGroup, Opt{Side::Start, PackLayout::FillX, false, Pad(10), Pad(10, 15)});
    auto* input = vpack(inputGroup);

    m_file = inputButton(inputGroup, input, QStringLiteral("btn_file"), Pad(20, 5));
    m_folder = inputButton(inputGroup, input, QStringLiteral("btn_folder"), Pad(5, 20));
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
    // The entry is filled before it is connected, so this first fill does not write the suffix
    // back into the choices.
    m_suffix->setText(m_choices.suffix());
    connect(m_suffix, &QLineEdit::textChanged, &m_choices, &UserChoices::setSuffix);
    m_suffixLabel->setBuddy(m_suffix);  // a screen reader names the entry by its label
    // A custom menu replaces the entry's built-in one. `pos` arrives in the entry's own
    // coordinates and is mapped to the screen for `popup`.
    m_suffix->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_suffix, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showSuffixMenu(m_suffix->mapToGlobal(pos)); });
    output->pack(m_suffix, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5, 15)});

    m_selectOutput = inputButton(outputGroup, output, QStringLiteral("btn_select_output"), Pad(0, 10));
    connect(m_selectOutput, &QAbstractButton::clicked, this, &FileOptionsPanel::outputFolderRequested);

    m_outputLabel = new ThemedLabel(QString(), outputGroup);
    m_outputLabel->setObjectName(QStringLiteral("label_output_path"));
    m_outputLabel->setFontSpec(kArial, 11);
    m_outputLabel->setWrapLengthUnits(300);
    m_outputLabel->setAlignment(Qt::AlignCenter);
    output->pack(m_outputLabel, Opt{Side::Start, PackLayout::FillNone, false, Pad(20), Pad(0, 20)});
    // The label is drawn once now, and again on every `outputFolderChanged`.
    showOutputFolder();
    connect(&m_queue, &QueueModel::outputFolderChanged, this, &FileOptionsPanel::showOutputFolder);

    auto* extrasFrame = transparentFrame(this);
    extrasFrame->setObjectName(QStringLiteral("frame_extras"));
    // Side::End places this group at the bottom of the column, away from the groups packed at its
    // top.
    col->pack(extrasFrame, Opt{Side::End, PackLayout::FillX, false, {}, Pad(20)});
    auto* extras = vpack(extrasFrame);

    auto* separator = new ThemedFrame(extrasFrame);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setHeightUnits(2);
    separator->setFgColor(look::Role::Separator);
    extras->pack(separator, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(0, 10)});

    const auto soundBox = [&](const QString& name, look::Role fg, look::Role hover) {
        auto* box = new ThemedCheckBox(QString(), extrasFrame);
        box->setObjectName(name);
        box->setFontSpec(kArial, 12);
        box->setBoxSize(20, 20);
        box->setFgColor(fg);
        box->setHoverColor(hover);
        extras->pack(box, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 10), Qt::AlignLeft});
        return box;
    };
    m_mute = soundBox(QStringLiteral("chk_mute"), look::Role::MuteBox, look::Role::MuteBoxHover);
    m_onlyAudio = soundBox(QStringLiteral("chk_only_audio"), look::Role::AudioOnlyBox, look::Role::AudioOnlyBoxHover);
    // The user's change runs on every change of the value: a click, the keyboard, an assistive tool.
    // A ticked box becomes the sound mode; unticking it keeps the sound.
    const auto soundBoxChanged = [this](ThemedCheckBox* changed, SoundMode mode) {
        // While `showSound` sets the boxes, their toggles only mirror the model and must not write
        // it again.
        if (m_settlingSoundBoxes)
            return;
        // Only one sound mode can be chosen. For example, suppose the sound is Mute and the user
        // ticks audio only. That sets AudioOnly, and `showSound` then unticks Mute under the flag.
        // Unticking a box whose mode is not the current one changes nothing.
        if (changed->value() == 1)
            m_choices.setSound(mode);
        else if (m_choices.sound() == mode)
            m_choices.setSound(SoundMode::Kept);
    };
    connect(m_mute, &QAbstractButton::toggled, this, [this, soundBoxChanged] { soundBoxChanged(m_mute, SoundMode::Mute); });
    connect(m_onlyAudio, &QAbstractButton::toggled, this,
            [this, soundBoxChanged] { soundBoxChanged(m_onlyAudio, SoundMode::AudioOnly); });
    // The model's changes show here: the box that a tick unticks does not tell of its own change, so
    // one click is one change of the choices.
    connect(&m_choices, &UserChoices::changed, this, [this](UserChoices::Field field) {
        // Typing has already set the suffix, so the texts match and the entry keeps its cursor.
        // Only a change from elsewhere rewrites it.
        if (field == UserChoices::Field::Suffix && m_suffix->text() != m_choices.suffix())
            m_suffix->setText(m_choices.suffix());
        if (field == UserChoices::Field::Sound)
            showSound();
    });
    // Sets the boxes from the saved choice. The flag keeps this from writing back.
    showSound();
}

void FileOptionsPanel::showSound()
{
    // Any toggle emitted before the flag is cleared is ignored by the change handler.
    m_settlingSoundBoxes = true;
    for (const auto& [box, mode] : {std::pair{m_mute, SoundMode::Mute}, std::pair{m_onlyAudio, SoundMode::AudioOnly}}) {
        const bool ticked = m_choices.sound() == mode;
        // Only a box whose state differs is touched, so a pass that changes nothing emits no
        // toggles.
        if (ticked && box->value() != 1)
            box->select();
        else if (!ticked && box->value() != 0)
            box->deselect();
    }
    m_settlingSoundBoxes = false;
}

void FileOptionsPanel::showOutputFolder()
{
    const texts::Table t = m_texts();
    // With no folder chosen, the queue returns none, and the label shows the default wording in
    // grey.
    const std::optional<QString> folder = m_queue.outputFolder();
    if (folder) {
        m_outputLabel->setText(t.text(QStringLiteral("label_save_to")) + QLatin1Char(' ') + *folder);
        m_outputLabel->setTextColor(look::Role::Success);
    } else {
        m_outputLabel->setText(t.text(QStringLiteral("output_default")));
        m_outputLabel->setTextColor(look::Role::MutedText);
    }
}

void FileOptionsPanel::setInputsEnabled(bool enabled)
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
    // The output label's words come from the texts, so it is rebuilt here as well.
    showOutputFolder();
}

void FileOptionsPanel::setButtonColors(const look::ColorPair& fg, const look::ColorPair& hover,
                                         const look::ColorPair& border)
{
    // Only the three input buttons follow the theme's button colours.
    themeColors({m_file, m_folder, m_selectOutput}, fg, hover, border);
}

void FileOptionsPanel::showSuffixMenu(const QPoint& globalPos)
{
    // A new menu is built on each right click. `WA_DeleteOnClose` deletes it once it closes, so
    // menus do not pile up under the panel.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("suffix_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTearOffEnabled(false);
    // The action's context is the entry, so the connection goes away with it. The menu entry's
    // text is fixed and does not follow the language.
    menu->addAction(QStringLiteral("Paste"), m_suffix, [this] { m_suffix->paste(); });
    menu->popup(globalPos);
}
