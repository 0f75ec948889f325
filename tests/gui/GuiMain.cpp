// GUI tests run on Qt's offscreen platform (a large screen) unless another is asked for, and in a
// home, a configuration folder and a runtime folder of their own: a window reads its profiles and
// per-game rules there and says there that it is open, never in the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "AppSetup.h"
#include "support/OffscreenScreen.h"

int main(int argc, char** argv) {
    const QTemporaryDir home;
    if (!home.isValid()) return 1;
    const std::string dir = home.path().toStdString();
    // The offscreen platform's own screen is 800x600, smaller than the window's design: the
    // window would open cut, in its scroll area. Its screen here is large enough for the
    // design at every scale the tests use (up to 3), so the designed layout is what is tested;
    // a test of small screens gives its child processes a screen of their own.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) == "offscreen") {
        const std::string screen =
            testing_support::OffscreenScreen(dir + "/offscreen-screens.json", 7680, 4320);
        if (screen.empty()) return 1;
        setenv("QT_QPA_PLATFORM", screen.c_str(), 1);
    }
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    PrepareApplication();  // as the programs do
    QApplication app(argc, argv);
    SetUpApplication();  // the application's name and font
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
