/*
 * Keeps one process-wide sink behind a mutex, installed by SetMessageTrace and copied out by
 * CurrentMessageTrace, and builds a printing sink that stamps each message with seconds since its
 * creation.
 */
#include "device/MessageTrace.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace device {

namespace {
std::mutex traceMutex;
MessageTraceSink& Installed() {
    static MessageTraceSink sink;
    return sink;
}
}  // namespace

void SetMessageTrace(MessageTraceSink sink) {
    std::lock_guard lock(traceMutex);
    Installed() = std::move(sink);
}

MessageTraceSink CurrentMessageTrace() {
    std::lock_guard lock(traceMutex);
    // Returns a copy, so a later SetMessageTrace leaves sinks already taken unchanged.
    return Installed();
}

MessageTraceSink PrintingTrace(std::FILE* out, bool values) {
    const auto start = std::chrono::steady_clock::now();
    auto lock = std::make_shared<std::mutex>();  // lines from several units never interleave
    return [out, values, start, lock](std::string_view path, pedal::Sender from,
                                      pedal::MessageView m) {
        // When `values` is false, values messages are dropped before any time or text is computed.
        if (!values && m[0] == pedal::CmdValues) return;
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string text = pedal::DescribeMessage(m, from);
        std::lock_guard guard(*lock);
        // %.*s prints the path by length, since a string_view need not end in a null byte.
        std::fprintf(out, "%.6f %.*s %s %s\n", t, static_cast<int>(path.size()), path.data(),
                     from == pedal::Sender::Host ? "->" : "<-", text.c_str());
        std::fflush(out);
    };
}

}  // namespace device
