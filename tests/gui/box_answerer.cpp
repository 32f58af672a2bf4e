// Preloaded (LD_PRELOAD) into the built program by the program-start test. Once the program's
// application object exists it does what the environment asks, each part on its own:
// - QUBLO_TEST_BOX_RECORD names a file: every message box that shows is noted there (one JSON object
//   per line: its title and text) and then answered with its default button, as a user would press
//   OK (or, with QUBLO_TEST_BOX_LEAVE_OPEN set, left open);
// - QUBLO_TEST_WINDOW_RECORD names a file: each top-level window is noted there once, when it first
//   shows (its class, whether it is maximised, and the classes of the other top-level windows shown
//   at that moment).
// With QUBLO_TEST_REFUSE_NAMES set, every name lookup of the process fails as a name server that
// knows no name would answer, so the program reaches no server outside the machine.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cstdlib>
#include <dlfcn.h>
#include <netdb.h>

namespace {

void appendLine(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void answerMessageBoxes(const QString& record, bool leaveOpen)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || box->property("qublo_test_answered").toBool())
            continue;
        box->setProperty("qublo_test_answered", true);
        appendLine(record, {{QStringLiteral("title"), box->windowTitle()}, {QStringLiteral("text"), box->text()}});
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
}

void noteWindows(const QString& record)
{
    QStringList shown;
    QList<QWidget*> fresh;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        shown << QString::fromLatin1(widget->metaObject()->className());
        if (!widget->property("qublo_test_noted").toBool())
            fresh << widget;
    }
    for (QWidget* widget : fresh) {
        widget->setProperty("qublo_test_noted", true);
        appendLine(record, {{QStringLiteral("window"), QString::fromLatin1(widget->metaObject()->className())},
                            {QStringLiteral("maximized"), widget->isMaximized()},
                            {QStringLiteral("shown"), QJsonArray::fromStringList(shown)}});
    }
}

void watch()
{
    const QString boxes = qEnvironmentVariable("QUBLO_TEST_BOX_RECORD");
    const QString windows = qEnvironmentVariable("QUBLO_TEST_WINDOW_RECORD");
    if (boxes.isEmpty() && windows.isEmpty())
        return;
    const bool leaveOpen = !qEnvironmentVariableIsEmpty("QUBLO_TEST_BOX_LEAVE_OPEN");
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [boxes, windows, leaveOpen] {
        if (!windows.isEmpty())
            noteWindows(windows);
        if (!boxes.isEmpty())
            answerMessageBoxes(boxes, leaveOpen);
    });
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch)

// Takes the C library's place for the whole process; without QUBLO_TEST_REFUSE_NAMES it hands the
// lookup on to the C library.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res)
{
    if (std::getenv("QUBLO_TEST_REFUSE_NAMES"))
        return EAI_NONAME;
    using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next ? next(node, service, hints, res) : EAI_SYSTEM;
}
