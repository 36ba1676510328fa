// The desktop program: the application object starts the main window and the event loop runs
// until the person closes it.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/icons.h"
#include "app/ostrel_app.h"
#include "base/memory.h"
#include "ui/settings.h"

int main(int argc, char** argv) {
  lorvessan::ReturnLargeBlocksToSystem();
  // Answered before Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("lorvessan %s\n", LORVESSAN_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "Usage: lorvessan [--open FILE...] [Qt options]\n"
          "The desktop program for digital image watermarking; lorvessan-cli does the "
          "same jobs from a shell.\n"
          "  --open FILE...  open these images in windows (the file manager's Open With)\n"
          "  --version       print the version and exit\n"
          "  --help          print this and exit\n");
      return 0;
    }
  }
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
