/*
 * Shows a frameless, always-on-top start-up window centred on the primary screen, with a stretched
 * background picture, a centred status line and a progress bar along the bottom edge. The
 * constructor builds and shows everything at once. updateStatus then moves the bar, sets or hides
 * the status line, repaints at once and re-emits its arguments. The bar works in thousandths, so
 * value() reads back the fraction at that resolution.
 */
#include "gui/startup/splash_screen.h"

#include "gui/kit/look.h"
#include "gui/kit/widgets.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace {

// Used both for the window palette and for the status label's background, so the label blends with
// the plain background.
const look::ColorPair kBackground(look::Role::SplashBackground);
// Bar resolution: updateStatus(0.1234) stores 123, and value() then returns 0.123.
constexpr int kBarSteps = 1000;

}  // namespace

SplashScreen::SplashScreen(QWidget* parent, const QString& backgroundPicturePath)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    using look::px;
    setObjectName(QStringLiteral("splash"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground.current());
    setPalette(pal);
    setAutoFillBackground(true);

    // Size and place: centred on the screen, in screen pixels, rounded down.
    const int width = px(700);
    const int height = px(450);
    setFixedSize(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Plain integer division rounds toward zero, so negatives are handled separately: a screen
        // 5 pixels narrower than the window gives -((5+1)/2) = -3, which is floor(-2.5).
        const auto half = [](int n) { return n >= 0 ? n / 2 : -((-n + 1) / 2); };  // rounded down
        move(area.x() + half(area.width() - width), area.y() + half(area.height() - height));
    }

    // The picture, stretched over the whole window; without it the plain background shows.
    bgLabel = new QLabel(this);
    bgLabel->setObjectName(QStringLiteral("bg_label"));
    bgLabel->setGeometry(0, 0, width, height);
    bgLabel->setAutoFillBackground(true);
    // Same palette as the window, so where no picture loads the label shows the plain background.
    bgLabel->setPalette(pal);
    QImageReader reader(backgroundPicturePath);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        const QByteArray line =
            (QStringLiteral("Ошибка загрузки splash_bg.png: ") + reader.errorString()).toUtf8();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    } else {
        bgLabel->setPixmap(QPixmap::fromImage(
            picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lbl_status"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setFont(kit::font(QStringLiteral("Arial"), 14, true));
    lblStatus->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; padding: 0 %3px; }")
                                  .arg(look::ColorPair(look::Role::TextOnColour).css(), kBackground.css())
                                  .arg(px(4)));
    lblStatus->hide();

    // The bar lies on the bottom edge and is wider than the window by 5 units on each side.
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, kBarSteps);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 0px; }"
                                           "QProgressBar::chunk { background-color: %2; border: none; }")
                                .arg(look::ColorPair(look::Role::SplashBarTrack).css(),
                                     look::ColorPair(look::Role::SplashBar).css()));
    const int barWidth = px(710);
    const int barHeight = px(12);
    // The bar is wider than the window, so its x offset is negative and it overhangs both sides
    // equally, hiding the side ends. With px as identity, 350 - 355 = -5.
    progress->setGeometry(width / 2 - barWidth / 2, height - barHeight, barWidth, barHeight);

    // Up at once; the caller lets it draw before building the main window's widgets.
    show();
    raise();
}

void SplashScreen::placeStatus()
{
    lblStatus->adjustSize();
    const QSize size = lblStatus->size();
    // Centres the label horizontally with its middle at 82% of the height, e.g. 369 for a height
    // of 450.
    lblStatus->move(width() / 2 - size.width() / 2, qRound(height() * 0.82) - size.height() / 2);
}

void SplashScreen::updateStatus(double val, const QString& text)
{
    // Clamped before scaling, so 1.7 fills the bar (1000) and -0.2 empties it. The signal below
    // still carries the unclamped value.
    progress->setValue(qRound(std::clamp(val, 0.0, 1.0) * kBarSteps));
    lblStatus->setText(text);
    // Hidden when the text is empty, so the label's coloured background strip does not show.
    lblStatus->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        placeStatus();
    // repaint() draws at once instead of waiting for the event loop, so progress shows even while
    // the caller is busy between updates.
    repaint();
    emit statusUpdated(val, text);
}

double SplashScreen::value() const { return double(progress->value()) / kBarSteps; }

QString SplashScreen::statusText() const { return lblStatus->text(); }
