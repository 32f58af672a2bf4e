// The queue's words: the names shown in rows, the general shortening of a name, and the file
// dialog's filter.
#include "gui/queue/display_names.h"
#include "gui/queue/queue_intake.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

TEST(QueueTexts, FileDialogFilter)
{
    EXPECT_EQ(QueueIntake::fileDialogFilter(),
              QStringLiteral("Video Files (*.mp4 *.mov *.mkv *.avi *.webm *.flv *.wmv *.m4v *.3gp *.ts *.mpg "
                             "*.mpeg *.vob *.ogv *.mts *.m2ts)"));
}

TEST(QueueTexts, RowNamesShortenByCodePoints)
{
    const QString x38 = QString(38, QLatin1Char('x'));
    const QString emoji = QStringLiteral("\U0001F3AC");  // one character, two UTF-16 units
    QString emoji44, emoji38;
    for (int i = 0; i < 44; ++i)
        emoji44 += emoji;
    for (int i = 0; i < 38; ++i)
        emoji38 += emoji;
    const QString longExtension = QLatin1Char('.') + QString(40, QLatin1Char('e'));

    struct Case {
        QString path;
        QString shown;
    };
    const std::vector<Case> cases{
        {QStringLiteral("/v/short.mp4"), QStringLiteral("short.mp4")},
        {QStringLiteral("C:\\v\\sub/mixed.mkv"), QStringLiteral("mixed.mkv")},
        {QStringLiteral("/v/") + QString(41, QLatin1Char('a')) + QStringLiteral(".mp4"),
         QString(41, QLatin1Char('a')) + QStringLiteral(".mp4")},  // exactly 45: whole
        {QStringLiteral("/v/") + x38 + QStringLiteral("yyyy.mp4"), x38 + QStringLiteral("....mp4")},  // 46
        {QStringLiteral("/v/") + QString(50, QLatin1Char('n')), QString(42, QLatin1Char('n')) + QStringLiteral("...")},
        // An extension of 41 characters leaves too little stem: the name is cut whole.
        {QStringLiteral("/v/abcde") + longExtension, QStringLiteral("abcde.") + QString(36, QLatin1Char('e')) + QStringLiteral("...")},
        // One of 40 still keeps two characters of the stem.
        {QStringLiteral("/v/abcdef.") + QString(39, QLatin1Char('e')),
         QStringLiteral("ab....") + QString(39, QLatin1Char('e'))},
        {QStringLiteral("/v/....") + QString(50, QLatin1Char('d')),  // only dots before the last dot
         QStringLiteral("....") + QString(38, QLatin1Char('d')) + QStringLiteral("...")},
        {QStringLiteral("/v/") + emoji44 + QStringLiteral(".mp4"), emoji38 + QStringLiteral("....mp4")},
        // A backslash separates folders on Windows only; elsewhere it is part of the name.
#ifdef Q_OS_WIN
        {QStringLiteral("C:\\v\\back\\slash.mp4"), QStringLiteral("slash.mp4")},
#else
        {QStringLiteral("/v/back\\slash.mp4"), QStringLiteral("back\\slash.mp4")},
        {QStringLiteral("/v/\\"), QStringLiteral("\\")},
        {QStringLiteral("/v/") + QString(40, QLatin1Char('\\')) + QStringLiteral("x.mp4"),
         QString(40, QLatin1Char('\\')) + QStringLiteral("x.mp4")},  // 45 characters: whole
#endif
        // Control characters never break the row's single line: a line break shows as one "⏎"
        // (CR LF too), any other control character as a blank.
        {QStringLiteral("/v/two\nlines.mp4"), QStringLiteral("two\u23CElines.mp4")},
        {QStringLiteral("/v/dos\r\nend\rmac.mp4"), QStringLiteral("dos\u23CEend\u23CEmac.mp4")},
        {QStringLiteral("/v/u\u2028v\u2029w\u0085x\vy\fz.mp4"), QStringLiteral("u\u23CEv\u23CEw\u23CEx\u23CEy\u23CEz.mp4")},
        {QStringLiteral("/v/tab\there\x1b.mp4"), QStringLiteral("tab here .mp4")},
        // Counted as shown: 38 characters of the stem, the break one of them.
        {QStringLiteral("/v/") + QString(20, QLatin1Char('a')) + QStringLiteral("\r\n") + QString(25, QLatin1Char('b')) + QStringLiteral(".mp4"),
         QString(20, QLatin1Char('a')) + QStringLiteral("\u23CE") + QString(17, QLatin1Char('b')) + QStringLiteral("....mp4")},
    };
    for (const Case& c : cases) {
        const QString shown = display_names::rowName(c.path);
        EXPECT_EQ(shown, c.shown) << c.path.toStdString();
        EXPECT_LE(shown.toUcs4().size(), 45) << c.path.toStdString();
    }
}

TEST(QueueTexts, FitFilenameKeepsHeadAndTail)
{
    const QString n35 = QString(31, QLatin1Char('a')) + QStringLiteral(".mp4");
    EXPECT_EQ(display_names::fitFilename(n35), n35);
    const QString n36 = QStringLiteral("b") + n35;
    EXPECT_EQ(display_names::fitFilename(n36), QStringLiteral("b") + QString(26, QLatin1Char('a')) + QStringLiteral("....mp4"));
    EXPECT_EQ(display_names::fitFilename(n36).size(), 34);
    EXPECT_EQ(display_names::fitFilename(QStringLiteral("\u00e9") + QString(35, QLatin1Char('z'))).toUcs4().size(), 34);
}
