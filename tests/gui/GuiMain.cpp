// GUI tests run on Qt's offscreen platform unless another is asked for, and in a home, a
// configuration folder and a runtime folder of their own: a window reads its profiles and
// per-game rules there and says there that it is open, never in the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "AppSetup.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QTemporaryDir home;
    if (!home.isValid()) return 1;
    const std::string dir = home.path().toStdString();
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    PrepareApplication();  // as the programs do
    QApplication app(argc, argv);
    SetUpApplication();  // the application's name and font
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
