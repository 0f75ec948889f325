#include "AppSetup.h"

#include <QApplication>
#include <cstdio>
#if TRIMDECK_HAVE_XCB
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#endif

#include "MainForm.h"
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
