// A screen of a chosen size on Qt's offscreen platform, whose own screen is 800x600: the
// platform reads its screens from a configuration file named in its QT_QPA_PLATFORM argument.
#pragma once

#include <fstream>
#include <string>

namespace testing_support {

// Writes to `path` a configuration of one screen of `width` x `height` device pixels at 96 DPI
// and returns the platform argument naming it ("offscreen:configfile=PATH"); empty when the
// file could not be written.
inline std::string OffscreenScreen(const std::string& path, int width, int height) {
    std::ofstream out(path);
    out << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" << width
        << R"(, "height": )" << height << R"(, "logicalDpi": 96, "logicalBaseDpi": 96}]})";
    out.close();
    return out ? "offscreen:configfile=" + path : std::string();
}

}  // namespace testing_support
