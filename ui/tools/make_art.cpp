// Draws the program's pictures: the logo (460 × 178 JPEG), the drive icon
// (16 × 16) and the window icon (64 × 64). Run by the build.
// Usage: melodrift_make_art OUTDIR
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

namespace {

// A drifting sound wave: a sine whose height swells and fades.
QPainterPath Wave(double Left, double Right, double Middle, double Height, double Cycles, double Phase) {
  // The first sine is 0 at both ends and 1 in the middle, so the curve starts and ends on Middle.
  // Height is subtracted because y grows downwards: Wave(6, 58, 46, 8, 2.5, 0) halfway is at x =
  // 32, y = 46 - 8 = 38.
  QPainterPath path;
  for (int i = 0; i <= 200; ++i) {
    const double t = i / 200.0;
    const double x = Left + (Right - Left) * t;
    const double y = Middle - Height * std::sin(M_PI * t) * std::sin(2 * M_PI * Cycles * t + Phase);
    // Without the move the path would begin with a line from the origin.
    if (i == 0) path.moveTo(x, y);
    else path.lineTo(x, y);
  }
  return path;
}

// An eighth note with its stem and flag.
void Note(QPainter& Painter, double X, double Y, double Size, const QColor& Colour) {
  Painter.save();
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(Colour);
  // Moved first and then turned, so the head tilts about its own centre. The restore below undoes
  // both, and the stem stays upright.
  Painter.translate(X, Y);
  Painter.rotate(-20);
  Painter.drawEllipse(QRectF(-Size * 0.6, -Size * 0.4, Size * 1.2, Size * 0.8));
  Painter.restore();
  Painter.save();
  Painter.setPen(QPen(Colour, Size * 0.16, Qt::SolidLine, Qt::RoundCap));
  // For size 16 at (392, 82) the stem runs from (400, 80.4) up to (400, 40.4), where the flag
  // begins.
  Painter.drawLine(QPointF(X + Size * 0.5, Y - Size * 0.1), QPointF(X + Size * 0.5, Y - Size * 2.6));
  QPainterPath flag;
  flag.moveTo(X + Size * 0.5, Y - Size * 2.6);
  flag.cubicTo(X + Size * 1.3, Y - Size * 2.2, X + Size * 1.4, Y - Size * 1.6, X + Size * 1.0, Y - Size * 1.1);
  // With a brush set, the open curve of the flag would be filled.
  Painter.setBrush(Qt::NoBrush);
  Painter.drawPath(flag);
  Painter.restore();
}

bool Logo(const QString& Path) {
  // JPEG has no transparency, so no alpha channel is kept. A new QImage holds undefined pixels,
  // which the gradient below covers completely.
  QImage image(460, 178, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 460, 178);
  sky.setColorAt(0, QColor(18, 32, 74));
  sky.setColorAt(1, QColor(22, 110, 122));
  p.fillRect(image.rect(), sky);
  const QColor colours[] = {QColor(120, 220, 230, 150), QColor(250, 200, 90, 170), QColor(255, 255, 255, 110)};
  for (int i = 0; i < 3; ++i) {
    // Each wave is thinner, lower and quicker than the one before: pen 3, height 26 and 3.5 cycles
    // for the first, pen 1.6, height 14 and 5.5 cycles for the third.
    p.setPen(QPen(colours[i], 3 - i * 0.7));
    p.drawPath(Wave(20, 440, 128, 26 - i * 6, 3.5 + i, i * 1.3));
  }
  Note(p, 392, 82, 16, QColor(250, 200, 90));
  Note(p, 420, 62, 11, QColor(120, 220, 230));
  QFont title("DejaVu Sans", 40, QFont::Bold);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(28, 18, 360, 60), Qt::AlignLeft | Qt::AlignVCenter, "Melodrift");
  QFont tagline("DejaVu Sans", 12);
  p.setFont(tagline);
  p.setPen(QColor(200, 230, 235));
  p.drawText(QRectF(32, 74, 360, 24), Qt::AlignLeft | Qt::AlignVCenter, "Deleted music, found again");
  // Ended before saving, so that the drawing is complete in the image.
  p.end();
  return image.save(Path, "JPG", 92);
}

bool DriveIcon(const QString& Path) {
  QImage image(16, 16, QImage::Format_ARGB32);
  // New pixels are undefined, so what is not drawn on has to be made transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 70), 1));
  p.setBrush(QColor(190, 195, 205));
  // The half units centre the one-pixel outline on whole pixels, from 1 to 2 on the left edge,
  // which keeps the straight sides sharp.
  p.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 1.5, 1.5);  // the card's body
  p.setBrush(QColor(250, 200, 90));
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(3, 6, 2, 5));  // its contacts
  p.drawRect(QRectF(6, 6, 2, 5));
  p.setBrush(QColor(40, 170, 90));
  p.drawEllipse(QRectF(11, 9, 2.5, 2.5));  // the light
  p.end();
  return image.save(Path, "PNG");
}

// The program's icon, drawn on a 64-unit square and scaled to Size pixels.
QImage ProgramIcon(int Size) {
  QImage image(Size, Size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // At size 128 the factor is 2, so the margin of 2 units becomes 4 pixels; at 48 it is 0.75.
  p.scale(Size / 64.0, Size / 64.0);
  QLinearGradient back(0, 0, 64, 64);
  back.setColorAt(0, QColor(18, 32, 74));
  back.setColorAt(1, QColor(22, 110, 122));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  p.setPen(QPen(QColor(120, 220, 230, 180), 2.5));
  p.drawPath(Wave(6, 58, 46, 8, 2.5, 0));
  Note(p, 28, 40, 8, QColor(250, 200, 90));
  p.end();
  return image;
}

// The window's icon, the desktop menu's icons, and the Windows program's.
bool ProgramIcons(const QDir& Out) {
  bool ok = ProgramIcon(64).save(Out.filePath("window-icon.png"), "PNG");
  // After a failure the remaining sizes are neither drawn nor saved.
  for (int size : {48, 128, 256}) ok = ok && ProgramIcon(size).save(Out.filePath(QString("icon-%1.png").arg(size)), "PNG");
  // Windows keeps the sizes of an icon in one file; Qt's writer takes one.
  return ok && ProgramIcon(256).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                   .save(Out.filePath("melodrift.ico"), "ICO");
}

}  // namespace

int main(int argc, char** argv) {
  // Needed before the logo is drawn, because Qt's fonts work only with an application object.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: melodrift_make_art OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // Makes missing parent folders too; if it fails, the first save below fails and is reported.
  QDir().mkpath(out.path());
  const bool ok = Logo(out.filePath("logo.jpg")) && DriveIcon(out.filePath("drive.png")) && ProgramIcons(out);
  if (!ok) std::fprintf(stderr, "melodrift_make_art: could not write the pictures into %s\n", argv[1]);
  // A build can tell the cases apart: 0 for success, 1 for a picture not written, 2 above for
  // wrong arguments.
  return ok ? 0 : 1;
}
