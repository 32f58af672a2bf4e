#pragma once

#include "core/texts.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QueueModel;
class QWidget;
class ThemedFrame;

// How files reach the queue: drops anywhere on the window (with the drop zone's highlight), the
// file and folder dialogs, and the messages about what an intake left out; also the output-folder
// dialog. It writes the model; the list shows what the model then holds. Lives on the UI thread,
// and so does every call.
class QueueIntake : public QObject {
    Q_OBJECT
public:
    // The dialogs the queue opens; tests replace them.
    struct Dialogs {
        std::function<QString(QWidget* parent, const QString& filter)> openFile;
        std::function<QString(QWidget* parent)> chooseFolder;
        std::function<void(QWidget* parent, const QString& title, const QString& text)> errorBox;
    };
    struct Setup {
        QWidget* window = nullptr;         // the drop target and the dialogs' parent
        ThemedFrame* dropZone = nullptr;  // highlighted while a drag is over the window
        std::function<texts::Table()> texts;  // the current language's texts
        bool dndLibraryAvailable = true;          // whether the drag-and-drop support is available
        std::function<void()> resetSelection;  // empties the queue before a new choice
    };

    QueueIntake(QueueModel& model, Setup setup);

    // The file dialog's filter: "Video Files (*.mp4 *.mov ... *.m2ts)".
    static QString fileDialogFilter();

    // Replaces the dialogs; a dialog left empty stays the standard one.
    void setDialogs(Dialogs dialogs);

    // The drop handler: the dropped paths become the queue when they hold at least one video;
    // otherwise the error box "No video files found." and the queue stays. Videos whose names are
    // not valid UTF-8 are left out, with one box that says how many (so do both dialogs).
    void dropFiles(const QStringList& paths);
    // The drop zone's border while a drag is over the window, and back to normal.
    void setDropZoneHighlight(bool highlighted);

    void selectFile();
    void selectFolder();
    // A cancelled dialog goes back to writing beside each source.
    void selectOutputFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tellSkippedNames(int count);
    void watchForDrops(QWidget* widget);

    QueueModel& m_model;
    Setup m_setup;
    Dialogs m_dialogs;
};
