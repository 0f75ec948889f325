/*
 * Keeps one process-wide trace sink; DebugTrace hands each line to it only when one is set.
 */
#include "pedal/Trace.h"

#include <utility>

namespace pedal {
namespace {
// A function-local static is built at the first call, whichever function calls first.
TraceSink& sink() {
    static TraceSink s;
    return s;
}
}  // namespace

void DebugTrace(std::string_view line) {
    if (auto& s = sink()) s(line);
}

TraceSink SetTraceSink(TraceSink s) {
    // Returns the sink it replaces, so a caller can put it back afterwards.
    return std::exchange(sink(), std::move(s));
}

}  // namespace pedal
