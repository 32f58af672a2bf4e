// Draws the program's pictures: the logo (logo.png), the window icon (logo.ico, several sizes in one
// file) and the splash background (splash_bg.png). Run by hand when the design changes; the results are
// committed under resources/. The splash background is drawn at the splash window's size (700 x 450 units
// at scaling 1.25), so the start decodes no more pixels than it shows.
//
//   g++ -std=c++20 -fPIC tools/draw_pictures.cpp -o /tmp/draw_pictures \
//       $(pkg-config --cflags --libs Qt6Gui) && QT_QPA_PLATFORM=offscreen /tmp/draw_pictures resources
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The mark: a rounded teal tile with a play triangle that two chevrons squeeze from the sides.
// `detail` false leaves the chevrons out, for the smallest icon sizes where they would blur.
void drawMark(QPainter& p, const QRectF& box, bool detail)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = box.width();
    const double radius = s * 0.22;

    QLinearGradient tile(box.topLeft(), box.bottomRight());
    tile.setColorAt(0.0, QColor("#3FD1C0"));
    tile.setColorAt(0.55, QColor("#168A94"));
    tile.setColorAt(1.0, QColor("#0C4A5A"));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(box, radius, radius);

    // A soft highlight over the upper half of the tile.
    QPainterPath tilePath;
    tilePath.addRoundedRect(box, radius, radius);
    QLinearGradient shine(box.topLeft(), QPointF(box.left(), box.top() + s * 0.6));
    shine.setColorAt(0.0, QColor(255, 255, 255, 60));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawPath(tilePath);

    const QPointF c = box.center();
    // Play triangle, optically centred (nudged right).
    const double th = s * (detail ? 0.40 : 0.50);
    const double tw = th * 0.88;
    const QPointF tc(c.x() + tw * 0.12, c.y());
    QPainterPath play;
    play.moveTo(tc.x() - tw / 2, tc.y() - th / 2);
    play.lineTo(tc.x() + tw / 2, tc.y());
    play.lineTo(tc.x() - tw / 2, tc.y() + th / 2);
    play.closeSubpath();
    QPen round(Qt::white, s * 0.045, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(round);
    p.setBrush(Qt::white);
    p.drawPath(play);

    if (detail) {
        // Chevrons pointing inwards: › on the left, ‹ on the right.
        QPen chevron(QColor(255, 255, 255, 230), s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(chevron);
        p.setBrush(Qt::NoBrush);
        const double ch = s * 0.15;   // half height
        const double cw = s * 0.085;  // depth
        const double gap = s * 0.31;  // distance of the tip from the centre
        QPainterPath left;
        left.moveTo(c.x() - gap - cw, c.y() - ch);
        left.lineTo(c.x() - gap, c.y());
        left.lineTo(c.x() - gap - cw, c.y() + ch);
        QPainterPath right;
        right.moveTo(c.x() + gap + cw, c.y() - ch);
        right.lineTo(c.x() + gap, c.y());
        right.lineTo(c.x() + gap + cw, c.y() + ch);
        p.drawPath(left);
        p.drawPath(right);
    }
    p.restore();
}

QImage markImage(int size, bool detail)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const double margin = size >= 48 ? size * 0.04 : 0.0;
    drawMark(p, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), detail);
    p.end();
    return image;
}

QImage splashImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = width;
    const double h = height;

    // Dark teal, lighter towards the lower right.
    QLinearGradient base(0, 0, w, h);
    base.setColorAt(0.0, QColor("#0F2027"));
    base.setColorAt(0.55, QColor("#17323B"));
    base.setColorAt(1.0, QColor("#245261"));
    p.fillRect(image.rect(), base);

    const QPointF markCentre(w * 0.5, h * 0.36);
    const double markSize = h * 0.30;

    // A glow behind the mark and rings spreading from it.
    QRadialGradient glow(markCentre, h * 0.55);
    glow.setColorAt(0.0, QColor(63, 209, 192, 70));
    glow.setColorAt(1.0, QColor(63, 209, 192, 0));
    p.fillRect(image.rect(), glow);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 5; ++i) {
        const double r = markSize * 0.55 + i * h * 0.085;
        p.setPen(QPen(QColor(140, 230, 220, 34 - i * 5), h * 0.003));
        p.drawEllipse(markCentre, r, r);
    }

    // Soft shadow, then the mark.
    const QRectF markBox(markCentre.x() - markSize / 2, markCentre.y() - markSize / 2, markSize, markSize);
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 12));
        const double grow = i * h * 0.006;
        p.drawRoundedRect(markBox.adjusted(-grow, -grow + h * 0.012, grow, grow + h * 0.012),
                          markSize * 0.22 + grow, markSize * 0.22 + grow);
    }
    drawMark(p, markBox, true);

    // The name and what it does.
    QFont title(QStringLiteral("Roboto"));
    title.setWeight(QFont::Black);
    title.setPixelSize(int(h * 0.11));
    title.setLetterSpacing(QFont::PercentageSpacing, 112);
    p.setFont(title);
    p.setPen(QColor("#F2FBFA"));
    p.drawText(QRectF(0, h * 0.545, w, h * 0.13), Qt::AlignCenter, QStringLiteral("QUBLO"));

    QFont sub(QStringLiteral("Roboto"));
    sub.setWeight(QFont::Light);
    sub.setPixelSize(int(h * 0.038));
    sub.setLetterSpacing(QFont::PercentageSpacing, 130);
    p.setFont(sub);
    p.setPen(QColor(190, 232, 228));
    p.drawText(QRectF(0, h * 0.665, w, h * 0.06), Qt::AlignCenter, QStringLiteral("VIDEO COMPRESSOR"));
    p.end();
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// A 32-bit DIB as an icon entry stores it: header with doubled height, BGRA rows bottom-up, then the
// 1-bit AND mask (all zero: the alpha channel decides).
QByteArray dib(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int n = image.width();
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(40) << qint32(n) << qint32(n * 2) << quint16(1) << quint16(32) << quint32(0)
        << quint32(0) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int y = n - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < n; ++x)
            out << quint8(qBlue(row[x])) << quint8(qGreen(row[x])) << quint8(qRed(row[x])) << quint8(qAlpha(row[x]));
    }
    const int maskRow = ((n + 31) / 32) * 4;
    for (int y = 0; y < n; ++y)
        for (int i = 0; i < maskRow; ++i)
            out << quint8(0);
    return data;
}

// An ICO file with one entry per size: DIBs for the small sizes, PNG for 256.
QByteArray ico(const std::vector<int>& sizes)
{
    std::vector<QByteArray> payloads;
    for (int size : sizes) {
        const QImage image = markImage(size, size >= 32);
        payloads.push_back(size >= 256 ? png(image) : dib(image));
    }
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(sizes.size());
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        out << quint8(size >= 256 ? 0 : size) << quint8(size >= 256 ? 0 : size) << quint8(0) << quint8(0)
            << quint16(1) << quint16(32) << quint32(payloads[i].size()) << quint32(offset);
        offset += quint32(payloads[i].size());
    }
    for (const QByteArray& payload : payloads)
        out.writeRawData(payload.constData(), int(payload.size()));
    return data;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %lld bytes\n", qPrintable(path), static_cast<long long>(data.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = writeFile(out.filePath(QStringLiteral("logo.png")), png(markImage(256, true)));
    ok = writeFile(out.filePath(QStringLiteral("logo.ico")), ico({16, 24, 32, 48, 64, 128, 256})) && ok;
    ok = writeFile(out.filePath(QStringLiteral("splash_bg.png")), png(splashImage(875, 563))) && ok;
    return ok ? 0 : 1;
}
