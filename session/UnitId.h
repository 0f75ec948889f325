// How the session's front ends refer to a unit: a number the session gives a unit when it
// finds it and never gives again. A handle kept across a dialog, a nested event loop or a
// poll either finds its own unit or finds it gone, never another unit that came meanwhile
// (a unit plugged in again is a new unit with a new number).
#pragma once

#include <cstdint>

namespace session {

struct UnitId {
    std::uint64_t Value = 0;  // 0: no unit

    explicit operator bool() const { return Value != 0; }
    bool operator==(const UnitId&) const = default;
};

}  // namespace session
