#include "AppSetup.h"

#include <QApplication>
#include <cstdio>
#if TRIMDECK_HAVE_XCB
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#endif

#include "MainForm.h"
#include "QtPrompts.h"
#include "device/MessageTrace.h"

void PrepareApplication() {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

void SetUpApplication() {
    // The name, not the display name: a display name is appended to every window's title
    // (the main window would read "... v1.0 — Trimdeck"), the name only stands in for a
    // missing one, where the executable's name showed before.
    QCoreApplication::setApplicationName(ApplicationName);
    QGuiApplication::setDesktopFileName("org.trimdeck.Trimdeck");
    QApplication::setFont(MainForm::WindowFont());
    HoldAFrameOnTheXConnection();
}

void HoldAFrameOnTheXConnection() {
#if TRIMDECK_HAVE_XCB
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;  // not on X11 (the offscreen platform has the interface too)
    const int fd = xcb_get_file_descriptor(connection);
    int size = 0;
    socklen_t length = sizeof size;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) return;
    // The kernel doubles what it is given and caps it at net.core.wmem_max; a smaller buffer
    // than asked for only means the wait comes back sooner.
    constexpr int Wanted = 1 << 20;
    if (size < 2 * Wanted) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &Wanted, sizeof Wanted);
#endif
}

bool TakeTraceOption(QStringList& args, QString& error) {
    bool trace = false, values = false;
    for (auto it = args.begin(); it != args.end();) {
        if (*it == "--trace" || *it == "--trace=all") {
            trace = true;
            values = values || *it == "--trace=all";
            it = args.erase(it);
        } else if (it->startsWith("--trace=")) {
            error = "unknown --trace value \"" + it->mid(8) + "\" (use --trace or --trace=all)";
            return false;
        } else {
            ++it;
        }
    }
    if (trace) device::SetMessageTrace(device::PrintingTrace(stderr, values));
    return true;
}

QuitOnTerminationSignal::QuitOnTerminationSignal(sys::TerminationSignals& termination)
    : signals_(termination), notifier_(termination.fd(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] {
        const int sig = signals_.Take();
        if (!sig || received_) return;
        received_ = sig;
        signals_.LetTheNextEndTheProcess();
        // Every event loop ends, a dialog's too; no window is asked whether it may close.
        QCoreApplication::exit(0);
    });
}

WindowProgram::WindowProgram(int& argc, char** argv, const char* name, const QString& description)
    : name_(name), app_(Prepared(argc), argv) {
    SetUpApplication();
    parser_.setApplicationDescription(description + "\n\n" + TraceOptionHelp);
    parser_.addHelpOption();
}

int& WindowProgram::Prepared(int& argc) {
    PrepareApplication();
    return argc;
}

std::optional<int> WindowProgram::ParseCommandLine() {
    QStringList args = QApplication::arguments();
    QString error;
    if (!TakeTraceOption(args, error)) return Fail(2, error.toLocal8Bit().toStdString());
    parser_.process(args);
    return std::nullopt;
}

void WindowProgram::Say(std::string_view line) const {
    std::fprintf(stderr, "%s: %.*s\n", name_, static_cast<int>(line.size()), line.data());
}

int WindowProgram::Fail(int code, std::string_view line) const {
    Say(line);
    return code;
}

int WindowProgram::Run(device::HidPlatform& platform, const std::function<void(MainForm&)>& shown,
                       const std::function<void()>& stopped) {
    QtPrompts prompts;
    MainForm form(platform, prompts);
    prompts.SetOwner(&form);
    QuitOnTerminationSignal quit(termination_);
    form.show();
    if (shown) shown(form);
    const int result = app_.exec();
    form.StopSignal();  // every unit's I/O thread says goodbye; the form's end waits for them
    if (stopped) stopped();
    return result;
}
