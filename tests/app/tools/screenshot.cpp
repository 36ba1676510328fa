// lorvessan-screenshot OUT.png [IMAGE]: starts the desktop program on the current platform
// (offscreen in the tests), opens IMAGE (or a generated 24-bit test card), waits for its first
// paint, and saves a picture of the main window with its panels to OUT.png. It prints the time
// from start to the first shown window and from open to the first paint of the image.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMdiArea>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/child_frame.h"
#include "app/main_window.h"
#include "app/ostrel_app.h"
#include "ui/settings.h"

namespace {

class FirstPaint : public QObject {
 public:
  bool seen = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) seen = true;
    return QObject::eventFilter(watched, event);
  }
};

void WaitUntil(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limit_ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool WriteTestCard(const QString& path) {
  lorvessan::Image image;
  const int w = 320, h = 240;
  if (!image.Create(w, h, 24)) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool ring = ((x - 160) * (x - 160) + (y - 120) * (y - 120)) / 400 % 2 == 0;
      image.SetPixelColor(
          x, h - 1 - y,
          lorvessan::MakeRgb(uint8_t(x * 255 / w), uint8_t(y * 255 / h), ring ? 200 : 60));
    }
  return image.Save(path.toStdString(), lorvessan::kFormatBmp);
}

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  if (argc < 2) {
    std::fprintf(stderr, "usage: lorvessan-screenshot OUT.png [IMAGE]\n");
    return 2;
  }
  // Settings stay in a scratch folder: a screenshot must not touch the person's recent files.
  QTemporaryDir scratch;
  qputenv("XDG_CONFIG_HOME", scratch.path().toLocal8Bit());
  QApplication qt(argc, argv);
  QApplication::setOrganizationName(lorvessan::kSettingsOrganization);
  QApplication::setApplicationName(lorvessan::kSettingsApplication);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QString image = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.filePath("test-card.bmp");
  if (argc <= 2 && !WriteTestCard(image)) {
    std::fprintf(stderr, "cannot write the test card\n");
    return 1;
  }

  lorvessan::MainWindow::SetExitNoticeMilliseconds(0);
  lorvessan::COstrelApp app;
  if (!app.InitInstance(QApplication::arguments().mid(0, 1))) return 1;
  WaitUntil([&] { return app.mainWindow()->isVisible(); }, 5000);
  QCoreApplication::processEvents();
  const qint64 shown_ms = clock.elapsed();

  QElapsedTimer open_clock;
  open_clock.start();
  lorvessan::COstrelDoc* doc = app.OpenDocumentFile(image);
  if (!doc) return 1;
  const qint64 loaded_ms = open_clock.elapsed();
  FirstPaint paint;
  lorvessan::CChildFrame* frame = app.mainWindow()->ActiveChild();
  frame->view()->viewport()->installEventFilter(&paint);
  WaitUntil([&] { return paint.seen; }, 60000);
  QCoreApplication::processEvents();  // the paint that was seen has run
  const qint64 painted_ms = open_clock.elapsed();

  std::printf("start-up to first shown window: %lld ms\n", static_cast<long long>(shown_ms));
  std::printf("open: image loaded after %lld ms, first paint done after %lld ms\n",
              static_cast<long long>(loaded_ms), static_cast<long long>(painted_ms));
  std::printf("image: %u x %u, %u bits per pixel\n", doc->m_width, doc->m_height,
              doc->GetImage()->GetBpp());

  // The main window and every visible tool window (panels, floating toolbar) in one picture,
  // each at its place on the screen.
  QCoreApplication::processEvents();
  QRect screen = app.mainWindow()->screen()->geometry();
  QImage shot(screen.size(), QImage::Format_RGB32);
  shot.fill(QColor(58, 110, 165));
  QPainter painter(&shot);
  QWidget* main = app.mainWindow();
  painter.drawPixmap(main->frameGeometry().topLeft(), main->grab());
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != main && w->isVisible() && w->isWindow())
      painter.drawPixmap(w->frameGeometry().topLeft(), w->grab());
  painter.end();
  QDir().mkpath(QFileInfo(out).absolutePath());
  if (!shot.save(out)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("picture: %s\n", argv[1]);
  return 0;
}
