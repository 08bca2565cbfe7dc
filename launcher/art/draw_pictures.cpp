// Draws the launcher's six pictures and its icon and writes them as baseline JPEG files into the
// directory given as the only argument. Run by launcher/art/draw.sh; its output is committed.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>

#include "launcher/jpeg_image.h"

namespace {

// A picture filled with a gradient from its top to its bottom through the given stops.
QImage Shaded(int width, int height, std::initializer_list<QGradientStop> stops) {
  // A new QImage holds undefined pixels; the fill over the whole rectangle below is what sets them
  // all.
  QImage image(width, height, QImage::Format_RGB32);
  QLinearGradient shade(0, 0, 0, height);
  shade.setStops(QGradientStops(stops));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), shade);
  return image;
}

// The size is in pixels rather than points, so the text fits the fixed rectangles below whatever
// resolution the screen reports.
QFont Font(const char* family, int pixels, bool bold) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Painted from back to front, each layer covering the ones before it, so moving a block changes
// what stays visible. The band comes late for the same reason.
QImage Background() {
  QImage image =
      Shaded(480, 360,
             {{0.0, QColor(12, 10, 40)}, {0.55, QColor(70, 36, 60)}, {1.0, QColor(150, 70, 20)}});
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QRandomGenerator stars(7);  // fixed seed: the same picture at every run
  for (int i = 0; i < 120; ++i) {
    // Each star takes four numbers in turn from one generator, so an added, dropped or reordered
    // draw also changes the stars after it.
    const int x = int(stars.bounded(480));
    const int y = int(stars.bounded(170));
    // v runs from 140 to 254, which keeps v - 20 a valid colour value.
    const int v = 140 + int(stars.bounded(115));
    p.fillRect(x, y, 1 + int(stars.bounded(2)), 1, QColor(v, v, v - 20));
  }
  QRadialGradient moon(80, 120, 30);
  moon.setColorAt(0.0, QColor(255, 250, 215));
  moon.setColorAt(0.8, QColor(240, 220, 160));
  // The same colour as at 0.8 but fully transparent: the rim fades into the sky over the outer 6
  // of 30 pixels.
  moon.setColorAt(1.0, QColor(240, 220, 160, 0));
  // Having no pen also holds for the ridges and the castle, up to the title; with one, each shape
  // would get an outline.
  p.setPen(Qt::NoPen);
  p.setBrush(moon);
  p.drawEllipse(QPointF(80, 120), 30, 30);

  // A random walk from left to right in 16-pixel steps, closed along the bottom edge so that the
  // fill reaches down to it. With base 190 and amplitude 22 a step moves y by -22 to 22, held
  // between 168 and 200. The separate seed keeps each outline independent of the stars and the
  // other ridges.
  auto ridge = [&](int base, int amplitude, int seed, QColor colour) {
    QRandomGenerator g{static_cast<quint32>(seed)};
    QPainterPath path;
    path.moveTo(0, 360);
    int y = base;
    for (int x = 0; x <= 480; x += 16) {
      y = qBound(base - amplitude, y + int(g.bounded(2 * amplitude + 1)) - amplitude, base + 10);
      path.lineTo(x, y);
    }
    path.lineTo(480, 360);
    path.closeSubpath();
    p.setBrush(colour);
    p.drawPath(path);
  };
  ridge(190, 22, 3, QColor(55, 30, 50));
  ridge(215, 16, 5, QColor(38, 20, 30));
  ridge(238, 10, 9, QColor(25, 12, 14));

  // A castle on the middle ridge.
  p.setBrush(QColor(18, 8, 10));
  p.drawRect(200, 150, 80, 70);
  p.drawRect(188, 120, 22, 100);
  p.drawRect(270, 120, 22, 100);
  p.drawRect(228, 100, 24, 60);
  for (int x = 188; x < 292; x += 8) p.drawRect(x, 114, 5, 7);
  p.setBrush(QColor(255, 200, 90));
  p.drawRect(236, 120, 6, 10);
  p.drawRect(196, 140, 5, 8);
  p.drawRect(279, 140, 5, 8);

  // The title.
  QFont title = Font("DejaVu Serif", 50, true);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  p.setFont(title);
  // The dark copy, 3 pixels right and down, must come first to act as the gold title's shadow.
  p.setPen(QColor(60, 20, 0));
  p.drawText(QRect(3, 18, 480, 70), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("QUELMAR"));
  p.setPen(QColor(240, 190, 70));
  p.drawText(QRect(0, 15, 480, 70), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("QUELMAR"));

  // The band on which the three flat buttons stand.
  QLinearGradient band(0, 240, 0, 290);
  band.setColorAt(0.0, QColor(40, 18, 6));
  band.setColorAt(1.0, QColor(70, 32, 8));
  p.setBrush(band);
  p.setPen(QColor(130, 70, 10));
  // Half-pixel coordinates let the one-pixel pen cover whole pixels instead of blurring over two.
  // The band spans the flat buttons of kSplashParts (x 35 to 433, y 248 to 281) and has to follow
  // if they move.
  p.drawRoundedRect(QRectF(24.5, 240.5, 431, 49), 6, 6);

  p.setFont(Font("DejaVu Sans", 10, false));
  p.setPen(QColor(200, 160, 110));
  p.drawText(QRect(0, 330, 472, 24), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("Zentrel launcher"));
  return image;
}

QImage UpdatePanel() {
  QImage image = Shaded(388, 186, {{0.0, QColor(96, 52, 14)}, {1.0, QColor(58, 28, 8)}});
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(183, 91, 0), 2));
  // The pen is centred on the line, so 2 pixels at coordinate 1 reach exactly to the picture's
  // edge. With no brush set, only outlines are drawn.
  p.drawRect(QRectF(1, 1, 386, 184));
  p.setPen(QPen(QColor(125, 63, 0), 1));
  p.drawRect(QRectF(5.5, 5.5, 377, 175));

  p.setFont(Font("DejaVu Sans", 18, true));
  p.setPen(QColor(255, 230, 150));
  p.drawText(QPoint(18, 34), QStringLiteral("Updating .  .  ."));

  // The dark slot that the gauge covers (gauge at 29,130 in panel coordinates, 331 x 27).
  p.setPen(QColor(30, 14, 4));
  p.setBrush(QColor(16, 8, 2));
  // The gauge position is dlStatus minus imgUpdate in kSplashParts: 75 - 46 and 250 - 120. The
  // slot leaves 3.5 pixels around it on each side.
  p.drawRoundedRect(QRectF(25.5, 126.5, 338, 34), 4, 4);
  return image;
}

QImage SmallButton(int width, int height, bool pressed, bool cross) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The rounded face does not reach the corners, so they need a defined colour of their own.
  image.fill(QColor(22, 10, 20));
  QLinearGradient face(0, 0, 0, height);
  face.setColorAt(0.0, pressed ? QColor(90, 44, 8) : QColor(170, 96, 24));
  face.setColorAt(1.0, pressed ? QColor(130, 66, 14) : QColor(96, 48, 10));
  const QRectF square(2.5, 2.5, width - 5, height - 5);
  p.setBrush(face);
  p.setPen(pressed ? QColor(60, 28, 4) : QColor(230, 160, 60));
  p.drawRoundedRect(square, 3, 3);
  // A pressed button shifts its sign one pixel right and down; both signs are placed relative to
  // this point.
  const QPointF centre = square.center() + (pressed ? QPointF(1, 1) : QPointF(0, 0));
  p.setPen(QPen(QColor(255, 240, 190), 3, Qt::SolidLine, Qt::RoundCap));
  if (cross) {
    p.drawLine(centre + QPointF(-7, -7), centre + QPointF(7, 7));
    p.drawLine(centre + QPointF(7, -7), centre + QPointF(-7, 7));
  } else {
    p.setFont(Font("DejaVu Sans", 22, true));
    p.drawText(QRectF(centre.x() - 12, centre.y() - 13, 24, 26), Qt::AlignCenter,
               QStringLiteral("?"));
  }
  return image;
}

// The application icon: a gold Q on the night sky.
QImage Icon() {
  QImage image = Shaded(32, 32, {{0.0, QColor(12, 10, 40)}, {1.0, QColor(90, 40, 40)}});
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(Font("DejaVu Serif", 28, true));
  p.setPen(QColor(240, 190, 70));
  p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Q"));
  return image;
}

bool Save(const QImage& image, const std::string& path) {
  const std::string jpeg = zen::EncodeJpeg(image, 92);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(jpeg.data(), std::streamsize(jpeg.size()));
  // A file that could not be opened also ends here as false, since the failed stream ignores the
  // write and is no longer good.
  return !jpeg.empty() && out.good();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  // Qt needs the application object before fonts can be used to draw text.
  QGuiApplication app(argc, argv);
  const std::string dir = std::string(argv[1]) + "/";
  // The first failure stops the chain: later pictures are not drawn, and those already written
  // stay. Both pictures of a button share one size.
  const bool ok = Save(Background(), dir + "background.jpg") &&
                  Save(UpdatePanel(), dir + "update_panel.jpg") &&
                  Save(SmallButton(35, 35, false, true), dir + "exit_up.jpg") &&
                  Save(SmallButton(35, 35, true, true), dir + "exit_down.jpg") &&
                  Save(SmallButton(33, 34, false, false), dir + "help_up.jpg") &&
                  Save(SmallButton(33, 34, true, false), dir + "help_down.jpg") &&
                  Save(Icon(), dir + "icon.jpg");
  if (!ok) {
    std::fprintf(stderr, "draw_pictures: cannot write the pictures into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
