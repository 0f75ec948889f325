// What both window programs (trimdeck, trimdeck-demo) set up around their window: the
// application's name and font, the protocol trace asked for on the command line, and the
// ending through the event loop when the desktop or the terminal ends the program. Their
// main()s go through WindowProgram, which does all of it in order.
#pragma once

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string_view>

#include "sys/TerminationSignals.h"

class MainForm;
namespace device {
class HidPlatform;
}

// The name of the application on the desktop: the title of every box that has none of its
// own, and the window class.
inline constexpr const char* ApplicationName = "Trimdeck";

// What the platform is asked for, before the QApplication exists. Under X11 the windows send
// the pixels they repaint over the X connection instead of through shared memory: Qt's xcb
// backing store waits for the server to have read the shared pixels of the last frame (a
// round trip) before every paint that touches them again, which for the live bars is every
// frame, while a frame's few changed strips cost less to send. A value the user set stays.
void PrepareApplication();

// The application's name, its desktop entry and the font every window is laid out for, and
// HoldAFrameOnTheXConnection. After the QApplication exists, before any window.
void SetUpApplication();

// Under X11, a send buffer on the X connection that holds a few frames of the live view's
// pixels: the kernel reports a local socket writable only while less than a quarter of its
// buffer is in flight, and with the default one a frame's writes (up to about 100 KB while
// three pedals move) had to wait for the server to read, a sleep and a wake-up of the
// window's thread each time. Does nothing on other platforms.
void HoldAFrameOnTheXConnection();

// The help line of --trace.
inline constexpr const char* TraceOptionHelp =
    "--trace[=all]  Print every message sent to or received from a unit on stderr "
    "(values messages too with =all).";

// Takes "--trace" and "--trace=all" out of `args` and installs the protocol trace they ask
// for; the other arguments stay. False, with `error` set, for another "--trace=" value.
bool TakeTraceOption(QStringList& args, QString& error);

// SIGTERM, SIGINT and SIGHUP end the event loops, so the usual shutdown runs (every unit gets
// its stop report); a second one during that shutdown ends the process at once.
class QuitOnTerminationSignal {
  public:
    // `termination` (made first thing in main) must outlive this.
    explicit QuitOnTerminationSignal(sys::TerminationSignals& termination);

    // The number of the signal that ended the loop; 0 when none did.
    int Received() const { return received_; }

  private:
    sys::TerminationSignals& signals_;
    QSocketNotifier notifier_;
    int received_ = 0;
};

// A window program from its first line to its exit code: main() makes one, adds its own
// options, parses, finds its units and runs the window over them, and says only what is its
// own. Made first thing in main(); one per process.
class WindowProgram {
  public:
    // Blocks the termination signals (first: every thread started later inherits the mask),
    // makes the QApplication (PrepareApplication before, SetUpApplication after) and starts
    // the command line: `description` with --trace's help line below it, and --help. `name`
    // begins every line the program writes on stderr. `argc` and `argv` are main()'s.
    WindowProgram(int& argc, char** argv, const char* name, const QString& description);
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    // Where the program adds its own options and arguments, before ParseCommandLine.
    QCommandLineParser& Parser() { return parser_; }

    // Takes --trace out of the arguments (installing the protocol trace it asks for) and
    // parses the rest; --help and a mistake end the process as QCommandLineParser does. The
    // exit code when the program ends here (2 for a --trace value it does not know).
    std::optional<int> ParseCommandLine();

    // "NAME: line" on stderr.
    void Say(std::string_view line) const;
    // Says `line` and returns `code`, for `return program.Fail(...)`.
    int Fail(int code, std::string_view line) const;

    // Shows the window over `platform`, with the toolkit's dialogs for its questions, and
    // runs the event loop until the window closes or a termination signal ends it; then every
    // unit's I/O thread is told to say goodbye, and the window's end waits for them. `shown`
    // runs once the window is shown, before the loop; `stopped` once the units were told to
    // stop, the window still there. Returns the event loop's exit code.
    int Run(device::HidPlatform& platform, const std::function<void(MainForm&)>& shown = {},
            const std::function<void()>& stopped = {});

  private:
    // `argc`, with PrepareApplication done: what the QApplication is made with.
    static int& Prepared(int& argc);

    const char* name_;
    sys::TerminationSignals termination_;  // before the application and its threads
    QApplication app_;
    QCommandLineParser parser_;
};
