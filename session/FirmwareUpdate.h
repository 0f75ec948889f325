// The firmware update of one unit as an operation with states, so a front end only watches
// it: announced once the user has confirmed a valid image, sending while the unit pulls its
// chunks, then done, cancelled by the user, or failed when the unit went away before the end.
#pragma once

#include <cstdint>

#include "session/UnitId.h"

namespace session {

class FirmwareUpdate {
  public:
    enum class State { Idle, Announced, Sending, Done, Cancelled, Failed };

    State Current() const { return state_; }
    // The unit being updated (none while Idle).
    UnitId Unit() const { return unit_; }
    // Bytes of the image the unit has been sent, and the image's length.
    std::uint64_t Sent() const { return sent_; }
    std::uint64_t Length() const { return length_; }
    // The build the image holds: what the unit reports once it runs it.
    std::uint16_t ImageBuild() const { return imageBuild_; }
    // Announced or Sending: the unit may still ask for chunks of this update.
    bool Running() const { return state_ == State::Announced || state_ == State::Sending; }

  private:
    friend class SessionCore;
    friend class Session;
    void Announce(UnitId unit, std::uint64_t length, std::uint16_t imageBuild) {
        state_ = State::Announced;
        unit_ = unit;
        sent_ = 0;
        length_ = length;
        imageBuild_ = imageBuild;
    }
    void Progress(std::uint64_t sent) {
        state_ = State::Sending;
        sent_ = sent;
    }
    void End(State how) { state_ = how; }

    State state_ = State::Idle;
    UnitId unit_;
    std::uint64_t sent_ = 0;
    std::uint64_t length_ = 0;
    std::uint16_t imageBuild_ = 0;
};

}  // namespace session
