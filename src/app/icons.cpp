/*
 * Makes the pictures for the toolbar and the program icon at run time, either from the current Qt
 * style or by painting them. CommandIcon picks the source for each command number; its painted
 * images go through Drawn, which runs a small drawing function once for each screen ratio, and
 * Letter is a short form of that for a single character. ProgramIcon paints a larger picture on
 * its own. Nothing is cached, so each call makes a new icon, and a QApplication must exist first
 * because pixmaps and styles depend on it.
 */
#include "app/icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include "ui/command_ids.h"

namespace lorvessan {

namespace {

// The side in logical units. The drawings below write their coordinates for 16 as plain numbers,
// so changing this value alone would not scale them.
constexpr int kSize = 16;

// The drawing function is called twice, so it must give the same picture each time. It works in
// units from 0 to 16 in both runs and has to set its own pen and brush, as each run starts with a
// fresh painter.
template <class Draw>
QIcon Drawn(Draw draw) {
  // Drawn once per device pixel ratio, so a screen at ratio 2 gets sharp lines, not a
  // doubled 16-pixel picture.
  QIcon icon;
  for (int ratio : {1, 2}) {
    QPixmap pixmap(kSize * ratio, kSize * ratio);
    // Must be set before the painter opens the pixmap: at ratio 2 the 32 pixels then count as 16
    // units, and the same coordinates fill the picture.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, so it has to be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting is ended first, so that the icon takes the finished pixmap and not one with a
    // painter still open on it.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// The picture belongs to the style in use, so it can look different from one desktop to another.
QIcon Standard(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which); }

// Capturing by reference is enough, since Drawn calls the function before it returns and keeps
// nothing of it.
QIcon Letter(const QString& text, QColor color) {
  return Drawn([&](QPainter& p) {
    QFont font = p.font();
    // A size in pixels, not points, keeps the letter within the 16-unit box whatever the screen's
    // resolution setting.
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
  });
}

}  // namespace

// Painted from back to front: frame and sky, hills, sun, then the letter over all. There is only
// the one size of 64, and Qt scales it down where a smaller icon is wanted.
QIcon ProgramIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // A framed picture with a faint mark across it.
  p.setPen(QPen(QColor(40, 60, 90), 3));
  p.setBrush(QColor(120, 170, 220));
  p.drawRoundedRect(QRectF(5, 9, 54, 46), 5, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 140, 70));
  QPainterPath hills;
  hills.moveTo(7, 52);
  hills.lineTo(24, 30);
  hills.lineTo(36, 42);
  hills.lineTo(44, 34);
  hills.lineTo(57, 52);
  // Joins the last point (57, 52) to the first (7, 52), which gives the hills their flat base.
  hills.closeSubpath();
  p.drawPath(hills);
  p.setBrush(QColor(250, 220, 80));
  p.drawEllipse(QPointF(46, 21), 5, 5);
  QFont font = p.font();
  font.setPixelSize(26);
  font.setBold(true);
  p.setFont(font);
  // An alpha of 150 out of 255, about 59 percent, lets the picture show through the letter.
  p.setPen(QColor(255, 255, 255, 150));
  p.drawText(QRect(5, 9, 54, 46), Qt::AlignCenter, "W");
  return QIcon(pixmap);
}

// One case for each command that has an image. A new toolbar command without a case here gets the
// null icon at the end.
QIcon CommandIcon(int command) {
  switch (command) {
    case kCmdFileNew:
      return Standard(QStyle::SP_FileIcon);
    case kCmdFileOpen:
      return Standard(QStyle::SP_DialogOpenButton);
    case kCmdFileSave:
      return Standard(QStyle::SP_DialogSaveButton);
    case kCmdFilePrint:
      return Drawn([](QPainter& p) {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        // Half coordinates put a line one unit wide exactly on a pixel: a line centred on 4.5
        // covers 4 to 5. On whole coordinates, antialiasing would blur it over two. The order
        // matters too: the body covers the foot of the upper sheet, and the lower sheet covers the
        // body.
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(170, 170, 170));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
      });
    case kCmdEditUndo:
      return Standard(QStyle::SP_ArrowBack);
    case kCmdReadText:
      return Standard(QStyle::SP_FileDialogContentsView);
    case kCmdImageInformation:
      return Standard(QStyle::SP_MessageBoxInformation);
    case kCmdRgbView:
      // The circles are opaque and overlap, so the later ones cover the earlier: red lies at the
      // back and blue in front.
      return Drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(QPointF(8, 5.5), 4.5, 4.5);
        p.setBrush(QColor(40, 180, 40));
        p.drawEllipse(QPointF(5, 10.5), 4.5, 4.5);
        p.setBrush(QColor(40, 80, 230));
        p.drawEllipse(QPointF(11, 10.5), 4.5, 4.5);
      });
    case kCmdRotate:
      return Standard(QStyle::SP_BrowserReload);
    case kCmdGamma:
      // The small Greek gamma, given by its code point so that the result does not depend on the
      // encoding of the source file.
      return Letter(QString(QChar(0x03B3)), QColor(150, 90, 0));
    case kCmdNegative:
      return Drawn([](QPainter& p) {
        p.setPen(QColor(40, 40, 40));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(QColor(40, 40, 40));
        // drawPie counts in sixteenths of a degree, anticlockwise from three o'clock. A start of
        // 90 * 16 = 1440 is the top, and a span of 180 * 16 = 2880 runs down the left side, so the
        // left half is dark.
        p.drawPie(QRectF(1.5, 1.5, 13, 13), 90 * 16, 180 * 16);
      });
    case kCmdEditCut:
      return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(50, 50, 50), 1.4));
        // The two blades cross at x = 8, the middle of the icon, and each ends near the handle on
        // the opposite side.
        p.drawLine(QPointF(4, 1), QPointF(11, 10));
        p.drawLine(QPointF(12, 1), QPointF(5, 10));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(4, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
      });
    case kCmdEditCopy:
      return Drawn([](QPainter& p) {
        p.setPen(QColor(50, 50, 50));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        // Drawn second and filled with white, so it hides the corner of the first sheet and seems
        // to lie on top.
        p.drawRect(QRectF(6.5, 4.5, 8, 10));
      });
    case kCmdEditPaste:
      return Drawn([](QPainter& p) {
        p.setPen(QColor(60, 40, 20));
        p.setBrush(QColor(190, 140, 80));
        p.drawRect(QRectF(2.5, 2.5, 10, 12));
        p.setBrush(QColor(120, 120, 120));
        p.drawRect(QRectF(5.5, 1.5, 4, 3));
        p.setPen(QColor(50, 50, 50));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7.5, 7.5, 7, 7));
      });
    case kCmdAppAbout:
      return Letter("?", QColor(30, 60, 160));
    case kCmdTechnicalDetails:
      return Standard(QStyle::SP_FileDialogInfoView);
    default:
      // An empty icon, which a caller can recognise with isNull().
      return {};
  }
}

}  // namespace lorvessan
