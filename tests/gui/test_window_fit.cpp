// The main window on screens of laptop sizes: every control of the left column, the quality row, the
// start button (or pause and stop), the status line and the batch bar lie wholly on the screen at
// their full size; on a large screen the window keeps its sizes and paddings. Each screen size needs
// its own process (the offscreen platform takes its screens from a file at start), so a small probe
// program builds the window and reports the controls' places.
#include "gui/kit/look.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>

using look::px;

namespace {

QRect rectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    return {a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()};
}

// Runs the probe on one offscreen screen of the given size.
QJsonObject probe(int width, int height)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{QJsonObject{{"name", "laptop"}, {"x", 0}, {"y", 0},
                                                                          {"width", width}, {"height", height},
                                                                          {"logicalDpi", 96}, {"logicalBaseDpi", 96},
                                                                          {"dpr", 1}}}}})
                   .toJson());
    file.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The probe writes its report to a file of its own: the window's log lines share standard output.
    const QString reportPath = dir.filePath(QStringLiteral("report.json"));
    process.start(QStringLiteral(QUBLO_WINDOW_FIT_PROBE), {reportPath});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    QFile report(reportPath);
    if (!report.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(report.readAll()).object();
}

}  // namespace

TEST(WindowFit, EveryControlIsOnTheScreenAtItsFullSizeOnLaptopScreens)
{
    const QList<QSize> screens{{1280, 720}, {1366, 768}, {1600, 900}};
    for (const QSize& size : screens) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QJsonObject result = probe(size.width(), size.height());
        ASSERT_FALSE(result.isEmpty());
        const QRect available = rectOf(result["available"]);
        ASSERT_EQ(available.size(), size);

        // The minimum (and the first size) yields to the screen, in height here; widths are enough.
        const QJsonArray minimum = result["minimum"].toArray();
        EXPECT_LE(minimum[1].toInt(), size.height());
        EXPECT_EQ(minimum[0].toInt(), px(900));
        EXPECT_LE(result["firstSize"].toArray()[1].toInt(), size.height());
        EXPECT_TRUE(available.contains(rectOf(result["frame"]))) << "the framed window lies on the screen";

        for (const char* state : {"idle", "batch"}) {
            SCOPED_TRACE(state);
            const QJsonObject controls = result[QLatin1String(state)].toObject();
            const QStringList expected =
                QStringLiteral("btn_settings btn_support btn_web btn_file btn_folder label_suffix entry_suffix "
                               "btn_select_output label_output_path chk_mute chk_only_audio btn_prev_page "
                               "lbl_page_info btn_next_page label_quality slider_quality label_res combo_res "
                               "label_progress progress_file_bar")
                    .split(QLatin1Char(' '))
                + (QLatin1String(state) == QLatin1String("idle") ? QStringList{QStringLiteral("btn_start")}
                                                                 : QStringList{QStringLiteral("btn_pause"),
                                                                               QStringLiteral("btn_stop")});
            for (const QString& name : expected) {
                SCOPED_TRACE(name.toStdString());
                ASSERT_TRUE(controls.contains(name)) << "not shown";
                const QJsonObject c = controls[name].toObject();
                const QRect rect = rectOf(c["rect"]);
                EXPECT_TRUE(available.contains(rect)) << rect.y() << "+" << rect.height();
                EXPECT_EQ(rectOf(c["visible"]), rect) << "cut by the frame around it";
                EXPECT_GE(rect.height(), c["minHeight"].toInt()) << "squeezed below its size";
                EXPECT_GE(rect.width(), c["minWidth"].toInt()) << "squeezed below its size";
            }

            // Controls keep apart: the paging bar's buttons do not touch the quality label, the start
            // button (or pause and stop) stays clear of the quality row and of the status line.
            const QRect quality = rectOf(controls["label_quality"].toObject()["rect"]);
            const QRect slider = rectOf(controls["slider_quality"].toObject()["rect"]);
            const QRect combo = rectOf(controls["combo_res"].toObject()["rect"]);
            const QRect status = rectOf(controls["label_progress"].toObject()["rect"]);
            for (const char* button : {"btn_prev_page", "btn_next_page"})
                EXPECT_LT(rectOf(controls[QLatin1String(button)].toObject()["rect"]).bottom(), quality.top()) << button;
            for (const char* button : {"btn_start", "btn_pause", "btn_stop"}) {
                if (!controls.contains(QLatin1String(button)))
                    continue;
                const QRect r = rectOf(controls[QLatin1String(button)].toObject()["rect"]);
                EXPECT_GT(r.top(), std::max(slider.bottom(), combo.bottom())) << button;
                EXPECT_LT(r.bottom(), status.top()) << button;
            }
            // The left column's controls stack without overlapping.
            const QStringList left = QStringLiteral("btn_file btn_folder label_suffix entry_suffix btn_select_output "
                                                    "label_output_path chk_mute chk_only_audio")
                                         .split(QLatin1Char(' '));
            for (int i = 1; i < left.size(); ++i)
                EXPECT_LT(rectOf(controls[left[i - 1]].toObject()["rect"]).bottom(),
                          rectOf(controls[left[i]].toObject()["rect"]).top())
                    << left[i - 1].toStdString() << " / " << left[i].toStdString();
        }
    }
}

TEST(WindowFit, OnALargeScreenNothingChanges)
{
    const QJsonObject result = probe(2560, 1440);
    ASSERT_FALSE(result.isEmpty());
    EXPECT_EQ(result["minimum"].toArray(), (QJsonArray{px(900), px(750)}));
    EXPECT_EQ(result["firstSize"].toArray(), (QJsonArray{px(1100), px(750)}));
    const QJsonObject controls = result["idle"].toObject();
    const auto rect = [&](const char* name) { return rectOf(controls[QLatin1String(name)].toObject()["rect"]); };
    // Paddings at their full size: the paging bar 10 units above the quality row, the input buttons
    // 5 + 5 units apart, the check boxes 10 units apart.
    EXPECT_EQ(rect("label_quality").top() - (rect("btn_prev_page").top() + rect("btn_prev_page").height() / 2),
              px(10) + px(40) / 2);
    EXPECT_EQ(rect("btn_folder").top() - rect("btn_file").bottom() - 1, px(5) + px(5));
    EXPECT_EQ(rect("chk_only_audio").top() - rect("chk_mute").bottom() - 1, px(10));
}
