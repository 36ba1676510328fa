// A first window: File > Open shows an image in its own child window.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollArea>

#include "app/qt_image.h"
#include "ui/settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(lorvessan::kSettingsOrganization);
  QApplication::setApplicationName(lorvessan::kSettingsApplication);
  lorvessan::ApplyCoreSettings();
  QMainWindow window;
  window.setWindowTitle("Lorvessan");
  auto* mdi = new QMdiArea;
  window.setCentralWidget(mdi);
  QMenu* file = window.menuBar()->addMenu("&File");
  file->addAction("&Open", QKeySequence::Open, [&] {
    QString path = QFileDialog::getOpenFileName(&window, "Open");
    if (path.isEmpty()) return;
    lorvessan::Image image;
    image.Load(path.toStdString());
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(lorvessan::ToQImage(image)));
    auto* scroll = new QScrollArea;
    scroll->setWidget(label);
    QMdiSubWindow* sub = mdi->addSubWindow(scroll);
    sub->setWindowTitle(QFileInfo(path).fileName());
    sub->show();
  });
  file->addAction("E&xit", &window, &QWidget::close);
  window.showMaximized();
  return app.exec();
}
