#pragma once

#include "gui/kit/widgets.h"

#include <QString>

// One row of the queue list: the black preview box with its label ("⏳" until the thumbnail comes),
// the shortened file name, a thin progress bar, and the open-folder and remove buttons.
// The row only builds and lays out its widgets; the queue list (QueueList) binds the buttons and,
// when the page turns, shows another file in the same row.
class QueueRow : public ThemedFrame {
    Q_OBJECT
public:
    QueueRow(const QString& path, QWidget* parent);

    const QString& path() const { return m_path; }
    // Shows `path` as a new row would: its name, the placeholder, an empty bar in its first colour.
    void setPath(const QString& path);

    ThemedLabel* previewLabel() const { return m_previewLabel; }
    ThemedLabel* nameLabel() const { return m_nameLabel; }
    ThemedProgressBar* progressBar() const { return m_progressBar; }
    ThemedButton* folderButton() const { return m_folderButton; }
    ThemedButton* removeButton() const { return m_removeButton; }

    // The placeholder shown in the preview box until a thumbnail arrives.
    static QString placeholder();

private:
    QString m_path;
    ThemedFrame* m_previewBox = nullptr;
    ThemedLabel* m_previewLabel = nullptr;
    ThemedLabel* m_nameLabel = nullptr;
    ThemedProgressBar* m_progressBar = nullptr;
    ThemedButton* m_folderButton = nullptr;
    ThemedButton* m_removeButton = nullptr;
};
