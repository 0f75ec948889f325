// GUI tests run on Qt's offscreen platform (a large screen) unless another is asked for, and in a
// home, a configuration folder and a runtime folder of their own: a window reads its profiles and
// per-game rules there and says there that it is open, never in the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppSetup.h"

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
        const std::string screens = dir + "/offscreen-screens.json";
        std::FILE* f = std::fopen(screens.c_str(), "w");
        if (!f) return 1;
        std::fputs(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 7680,)"
                   R"( "height": 4320, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})",
                   f);
        std::fclose(f);
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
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
