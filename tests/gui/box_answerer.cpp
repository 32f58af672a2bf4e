// Preloaded (LD_PRELOAD) into the built program by the program-start test: once the program's
// application object exists, every message box that shows is noted in the file that the test names
// in QUBLO_TEST_BOX_RECORD (one JSON object per line: its title and text) and then answered with its
// default button, as a user would press OK (or, with QUBLO_TEST_BOX_LEAVE_OPEN set, left open).
// Without QUBLO_TEST_BOX_RECORD the library does nothing.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

namespace {

void answerMessageBoxes()
{
    const QString record = qEnvironmentVariable("QUBLO_TEST_BOX_RECORD");
    if (record.isEmpty())
        return;
    const bool leaveOpen = !qEnvironmentVariableIsEmpty("QUBLO_TEST_BOX_LEAVE_OPEN");
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [record, leaveOpen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || box->property("qublo_test_answered").toBool())
                continue;
            box->setProperty("qublo_test_answered", true);
            QFile file(record);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                const QJsonObject seen{{QStringLiteral("title"), box->windowTitle()},
                                       {QStringLiteral("text"), box->text()}};
                file.write(QJsonDocument(seen).toJson(QJsonDocument::Compact) + '\n');
                file.close();
            }
            // With QUBLO_TEST_BOX_LEAVE_OPEN set, the box is only noted and stays open.
            if (leaveOpen)
                continue;
            // Answered once the note is on disk, from the next turn of the box's own event loop.
            QTimer::singleShot(0, box, [box = QPointer<QMessageBox>(box)] {
                if (!box)
                    return;
                if (QAbstractButton* button = box->defaultButton())
                    button->click();
                else
                    box->accept();
            });
        }
    });
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(answerMessageBoxes)
