// GUI tests run on Qt's offscreen platform unless another is asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "AppSetup.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PrepareApplication();  // as the programs do
    QApplication app(argc, argv);
    SetUpApplication();  // the application's name and font
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
