// Waiting until a simulated unit has caught up with its session: a check that something does
// not happen (no mark, nothing sent, no second message) then needs no fixed wait.
#pragma once

#include <cstdint>
#include <optional>

#include "pedal/Channel.h"
#include "session/Session.h"
#include "sim/SimulatedUnit.h"

namespace testing_support {

// Until `sim` has read everything `session` has written to `unit` so far, and every answer it
// made to that is queued for the session. The unit reads what has reached it before it sends
// its next values, and the connection keeps the order: once everything is written, values
// carrying a raw position set only now come after every answer, so when the session shows
// them the answers are queued before them (dispatching them is the caller's: its loop's next
// poll). A stalled unit reads nothing: then only what it answered before it stalled.
// `runUntil(done)` runs the owner's loop, values taken as it takes them, until `done()` holds
// or its deadline passes, and says whether it held. The clutch's raw position follows the
// unit's motion again afterwards.
template <typename RunUntil>
bool CatchUp(const session::Session& session, session::UnitId unit, sim::SimulatedUnit& sim,
             RunUntil&& runUntil) {
    static int marks = 0;  // a position none of the last catch-ups has used
    if (!runUntil([&] { return !session.SendPending(unit); })) return false;
    const auto mark = static_cast<std::uint16_t>(40000 + (++marks % 20000));
    sim.SetRaw(pedal::ClutchIndex, mark);
    const bool seen = runUntil([&] {
        const auto s = session.State(unit);
        return s && s->ClutchChannel.ChannelValue == mark;
    });
    sim.SetRaw(pedal::ClutchIndex, std::nullopt);
    return seen;
}

}  // namespace testing_support
