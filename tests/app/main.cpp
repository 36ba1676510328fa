// The desktop tests run a QApplication on the offscreen platform, with settings in a private
// folder so that no test sees or changes the person's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "ui/settings.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string config =
      (std::filesystem::temp_directory_path() / "lorvessan-desktop-XXXXXX").string();
  if (!mkdtemp(config.data())) return 1;
  qputenv("XDG_CONFIG_HOME", config.c_str());
  int result = 0;
  {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(lorvessan::kSettingsOrganization);
    QApplication::setApplicationName(lorvessan::kSettingsApplication);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ec;
  std::filesystem::remove_all(config, ec);
  return result;
}
