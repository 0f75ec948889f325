// Trimdeck: the pedal units on this machine's HID devices (hidraw + udev).
//   trimdeck [--trace[=all]]
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "AppSetup.h"
#include "MainForm.h"
#include "QtPrompts.h"
#include "device/linux/LinuxHidPlatform.h"
#include "pedal/Trace.h"

int main(int argc, char** argv) {
    sys::TerminationSignals termination;  // first: every thread started later inherits the mask
    PrepareApplication();
    QApplication app(argc, argv);
    SetUpApplication();
    QStringList args = QApplication::arguments();
    QString error;
    if (!TakeTraceOption(args, error)) {
        std::fprintf(stderr, "trimdeck: %s\n", qPrintable(error));
        return 2;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QString("Configures Korvelax pedal units.\n\n") +
                                     TraceOptionHelp);
    parser.addHelpOption();
    parser.process(args);

    pedal::SetTraceSink(
        [](std::string_view line) { qDebug("%.*s", static_cast<int>(line.size()), line.data()); });
    auto platform = device::LinuxHidPlatform::Create();
    if (!platform) {
        std::fprintf(stderr, "trimdeck: cannot reach the system's device manager (libudev)\n");
        return 1;
    }
    QtPrompts prompts;
    MainForm form(*platform, prompts);
    prompts.SetOwner(&form);
    QuitOnTerminationSignal quit(termination);
    form.show();
    const int result = app.exec();
    form.StopSignal();  // every unit's I/O thread says goodbye; the form's end waits for them
    return result;
}
