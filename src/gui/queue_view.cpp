/*
 * Builds the queue area from three parts that share one model: the thumbnail worker, the list that
 * lays out pages and rows, and the intake for drops and dialogs. It passes on the list's
 * listRebuilt and keeps the output-folder label in step with the model.
 */
#include "gui/queue_view.h"

#include "gui/queue_row.h"
#include "gui/widgets.h"
#include "queue/queue_model.h"

QueueView::QueueView(QueueModel& model, const Widgets& widgets, Setup setup)
    : m_model(model), m_outputLabel(widgets.output_label), m_texts(setup.texts)
{
    // Created before the list, which keeps a reference to it.
    m_thumbnails = std::make_unique<QueueThumbnails>(setup.ffmpeg_path);
    m_list = std::make_unique<QueueList>(m_model, *m_thumbnails, widgets.list, setup.texts);
    QueueIntake::Setup intakeSetup;
    intakeSetup.window = widgets.list.window;
    intakeSetup.drop_zone = widgets.list.drop_zone;
    intakeSetup.texts = setup.texts;
    intakeSetup.accept_drops = setup.accept_drops;
    // The intake resets the selection through the list, which is already built at this point.
    intakeSetup.reset_selection = [this] { m_list->reset_selection(); };
    m_intake = std::make_unique<QueueIntake>(m_model, std::move(intakeSetup));

    connect(m_list.get(), &QueueList::listRebuilt, this, &QueueView::listRebuilt);
    connect(&m_model, &QueueModel::outputFolderChanged, this, &QueueView::relabel_output_folder);
}

QueueView::~QueueView()
{
    // No pass may outlive the rows it serves.
    m_thumbnails->stop();
}

QWidget* QueueView::file_row(const QString& path) const { return m_list->file_row(path); }

void QueueView::relabel_output_folder()
{
    if (!m_outputLabel)
        return;
    const texts::Table T = m_texts();
    // A chosen folder is shown in green after "Save to:"; without one, the default text is shown
    // in gray.
    if (const std::optional<QString>& folder = m_model.outputFolder()) {
        m_outputLabel->setText(T.text(QStringLiteral("label_save_to"), QStringLiteral("Save to:")) + QLatin1Char(' ')
                               + *folder);
        m_outputLabel->setTextColor("#27AE60");
    } else {
        m_outputLabel->setText(T.text(QStringLiteral("output_default")));
        m_outputLabel->setTextColor("gray");
    }
}
