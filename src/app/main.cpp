// The desktop program: the application object starts the main window and the event loop runs
// until the person closes it.
#include <QApplication>

#include "app/icons.h"
#include "app/ostrel_app.h"
#include "ui/settings.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setOrganizationName(lorvessan::kSettingsOrganization);
  QApplication::setApplicationName(lorvessan::kSettingsApplication);
  // No application display name: Qt would append it to every dialog's caption.
  QApplication::setDesktopFileName("lorvessan");
  QApplication::setWindowIcon(lorvessan::ProgramIcon());
  lorvessan::COstrelApp app;
  if (!app.InitInstance(QApplication::arguments())) return 0;
  return QApplication::exec();
}
