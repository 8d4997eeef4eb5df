// Build-time generator of the main window's logo animation: 30 frames of
// 64 x 64 pixels, "logo01.png" .. "logo30.png", and a Qt resource file that
// lists them as ":/logo/LOGO1" .. ":/logo/LOGO30".
//
// The picture: a ring of 30 marks spelling "CQ" in dits and dahs around a
// keyed tone; each frame moves the bright mark one step round the ring and
// shifts the tone's phase, so one frame per sent character looks like the
// signal travelling.
//
//   genlogo <output folder>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kFrames = 30;
constexpr int kSize = 64;
constexpr double kPi = 3.14159265358979323846;

// C = -.-.  Q = --.-  followed by a pause, spread over the 30 ring marks:
// 1 dit, 3 dah, 0 gap.
const int kRing[kFrames] = {3, 0, 1, 0, 3, 0, 1, 0, 0, 0, 3, 0, 3, 0, 1,
                            0, 3, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0};

QImage drawFrame(int frame)
{
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Badge.
    QRadialGradient bg(QPointF(26, 22), 44);
    bg.setColorAt(0, QColor(62, 104, 178));
    bg.setColorAt(1, QColor(14, 28, 66));
    p.setPen(QPen(QColor(8, 16, 40), 1.5));
    p.setBrush(bg);
    p.drawEllipse(QRectF(2, 2, 60, 60));

    // The ring of marks.
    const QPointF c(32, 32);
    for (int i = 0; i < kFrames; ++i) {
        if (kRing[i] == 0)
            continue;
        const int age = (frame - i + kFrames) % kFrames; // 0 = the mark being sent
        const double a = -kPi / 2 + 2 * kPi * i / kFrames;
        const double glow = age < 6 ? 1.0 - age / 6.0 : 0.0;
        QColor col = QColor::fromRgbF(0.55 + 0.45 * glow, 0.75 + 0.25 * glow, 0.35 + 0.1 * glow);
        p.setPen(QPen(col, kRing[i] == 3 ? 3.2 : 3.6, Qt::SolidLine, Qt::RoundCap));
        const double span = kRing[i] == 3 ? 0.14 : 0.001;
        const double r = 24.5;
        QPointF p1 = c + QPointF(r * std::cos(a - span), r * std::sin(a - span));
        QPointF p2 = c + QPointF(r * std::cos(a + span), r * std::sin(a + span));
        p.drawLine(p1, p2);
    }

    // The keyed tone: a sine burst whose phase moves with the frame and whose
    // height follows the mark being sent.
    const bool keyed = kRing[frame] != 0;
    const double amp = keyed ? 9.0 : 3.0;
    QPainterPath wave;
    for (int x = 0; x <= 34; ++x) {
        const double t = x / 34.0;
        const double env = std::sin(kPi * t);
        const double y = 32 - amp * env * std::sin(2 * kPi * (3 * t + frame / double(kFrames)));
        const QPointF pt(15 + x, y);
        if (x == 0)
            wave.moveTo(pt);
        else
            wave.lineTo(pt);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(keyed ? QColor(255, 214, 90) : QColor(170, 190, 220), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);

    // A highlight across the top of the badge.
    QLinearGradient shine(0, 4, 0, 30);
    shine.setColorAt(0, QColor(255, 255, 255, 70));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QRectF(10, 5, 44, 24));
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: genlogo <output folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QFile qrc(dir + "/logo.qrc");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "genlogo: cannot write %s\n", qPrintable(qrc.fileName()));
        return 1;
    }
    QTextStream out(&qrc);
    out << "<RCC>\n  <qresource prefix=\"/logo\">\n";
    for (int i = 0; i < kFrames; ++i) {
        const QString name = QString("logo%1.png").arg(i + 1, 2, 10, QChar('0'));
        if (!drawFrame(i).save(dir + "/" + name, "PNG")) {
            std::fprintf(stderr, "genlogo: cannot write %s\n", qPrintable(name));
            return 1;
        }
        out << "    <file alias=\"LOGO" << (i + 1) << "\">" << name << "</file>\n";
    }
    out << "  </qresource>\n</RCC>\n";
    return 0;
}
