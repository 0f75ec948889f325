// Trimdeck on simulated pedal units: every feature can be tried without hardware.
//   trimdeck-demo [--units N] [--firmware-build BUILD] [--demo-reset] [--screenshot FILE]
//                 [--trace[=all]]
//   trimdeck-demo --write-image FILE [BUILD]
// The units keep their stored settings and the settings in force between runs (and with
// trimdeckctl --demo), as units that stay plugged in; --demo-reset forgets them first.
// --screenshot renders the window to FILE (PNG) once the units have reported, then exits.
// --write-image writes a valid firmware image file holding build BUILD (default 18) and
// exits; "Firmware update" on a simulated unit then pulls it, and the unit comes back with
// that build.
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "AppSetup.h"
#include "MainForm.h"
#include "device/virtual/DemoUnits.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "firmware/FirmwareImage.h"

namespace {

// A demo image: 16 KiB of payload behind the header, so the transfer can be watched.
int WriteDemoImage(const std::string& file, const std::vector<std::string>& args) {
    unsigned long build = 18;
    bool ok = args.size() <= 1;
    if (ok && !args.empty()) {
        char* end = nullptr;
        build = std::strtoul(args.front().c_str(), &end, 10);
        ok = !args.front().empty() && *end == '\0' && build <= 0xFFFF;
    }
    if (!ok) {
        std::fprintf(stderr, "trimdeck-demo: --write-image FILE [BUILD], BUILD from 0 to 65535\n");
        return 2;
    }
    std::vector<std::uint8_t> payload(16 * 1024);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto bytes = firmware::MakeFirmwareFile(payload, static_cast<std::uint16_t>(build));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "trimdeck-demo: cannot write %s\n", file.c_str());
        return 1;
    }
    std::printf("%s: firmware image, build %lu, %zu bytes\n", file.c_str(), build, bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Writing an image needs no display.
    if (argc >= 3 && std::string(argv[1]) == "--write-image")
        return WriteDemoImage(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    WindowProgram program(argc, argv, "trimdeck-demo", "Trimdeck on simulated pedal units.");
    QCommandLineParser& parser = program.Parser();
    const QCommandLineOption unitsOption("units", "Number of simulated units (1-8).", "N", "2");
    const QCommandLineOption shotOption("screenshot", "Render the window to FILE and exit.",
                                        "FILE");
    const QCommandLineOption imageOption(
        "write-image", "Write a valid firmware image file (build BUILD, default 18) and exit.",
        "FILE");
    const QCommandLineOption buildOption(
        "firmware-build", "The firmware build the simulated units report (default 18).", "BUILD",
        "18");
    const QCommandLineOption resetOption(
        "demo-reset", "Forget the settings earlier runs left on the simulated units.");
    parser.addOption(unitsOption);
    parser.addOption(resetOption);
    parser.addOption(buildOption);
    parser.addOption(shotOption);
    parser.addOption(imageOption);
    parser.addPositionalArgument("BUILD", "With --write-image: the build number the image holds.",
                                 "[BUILD]");
    if (const auto exit = program.ParseCommandLine()) return *exit;
    if (parser.isSet(imageOption)) {
        std::vector<std::string> args;
        for (const QString& a : parser.positionalArguments())
            args.push_back(a.toStdString());
        return WriteDemoImage(parser.value(imageOption).toStdString(), args);
    }
    bool ok = false;
    const int units = parser.value(unitsOption).toInt(&ok);
    if (!ok || units < 1 || units > 8) return program.Fail(2, "--units takes a number from 1 to 8");
    const uint build = parser.value(buildOption).toUInt(&ok);
    if (!ok || build > 0xFFFF)
        return program.Fail(2, "--firmware-build takes a number from 0 to 65535");

    // Units that stay plugged in between runs, as trimdeckctl --demo has them.
    const std::string keep = device::DefaultDemoDir();
    if (parser.isSet(resetOption))
        if (const auto failed = device::DemoUnits::Forget(keep)) return program.Fail(1, *failed);
    std::vector<std::string> warnings;
    device::DemoUnits::Options demoOptions;
    demoOptions.Count = units;
    demoOptions.Build = static_cast<std::uint16_t>(build);
    device::DemoUnits demo(demoOptions, keep, warnings);
    for (const std::string& w : warnings)
        program.Say("warning: " + w);

    int result = 0;
    const int loop = program.Run(
        demo.Platform(),
        [&](MainForm& form) {
            // The records of settings left in force on the units live beside them, where
            // trimdeckctl --demo keeps its own.
            form.KeepRecordsIn(keep);
            if (!parser.isSet(shotOption)) return;
            const QString file = parser.value(shotOption);
            QTimer::singleShot(1500, &form, [&form, &program, &result, file] {
                if (!form.grab().save(file, "PNG")) {
                    program.Say("cannot write " + file.toLocal8Bit().toStdString());
                    result = 1;
                }
                form.close();
            });
        },
        [&] {
            for (const std::string& w : demo.Keep())
                program.Say("warning: " + w);
        });
    return result ? result : loop;
}
