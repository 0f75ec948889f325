// Trimdeck: the pedal units on this machine's HID devices (hidraw + udev).
//   trimdeck [--trace[=all]]
#include <QtGlobal>
#include <string_view>

#include "AppSetup.h"
#include "device/linux/LinuxHidPlatform.h"
#include "pedal/Trace.h"

int main(int argc, char** argv) {
    WindowProgram program(argc, argv, "trimdeck", "Configures Korvelax pedal units.");
    if (const auto exit = program.ParseCommandLine()) return *exit;

    // The developers' trace lines go to Qt's debug output.
    pedal::SetTraceSink(
        [](std::string_view line) { qDebug("%.*s", static_cast<int>(line.size()), line.data()); });
    const auto platform = device::LinuxHidPlatform::Create();
    if (!platform) return program.Fail(1, "cannot reach the system's device manager (libudev)");
    return program.Run(*platform);
}
