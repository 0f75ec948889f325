// Waiting in tests of the window: the Qt event loop runs until a condition holds, with a
// deadline; never a fixed time.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace testing_support {

// Runs the event loop until `done` holds or `ms` pass; returns whether it held.
template <typename Predicate>
bool RunUntil(Predicate done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace testing_support
