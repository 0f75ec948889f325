// A session without any window on the virtual platform, with scripted dialogs: simulated
// units added by number, and a poll that runs as a front end's loop does.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "device/virtual/VirtualHidPlatform.h"
#include "prompts/ScriptedPrompts.h"
#include "session/Session.h"
#include "support/CatchUp.h"

class SessionFixture : public ::testing::Test {
  protected:
    // Unit `n` (serial 0x2A + n) with firmware build `build`, plugged in.
    sim::SimulatedUnit& AddUnit(int n, std::uint16_t build = 18) {
        sim::SimulatedUnit::Options o;
        o.Identity.BuildNum = build;
        o.Identity.SerialNum = 0x2A + static_cast<std::uint32_t>(n);
        o.ValuesHz = 200;
        o.ChunkDelay = std::chrono::microseconds(200);
        units.push_back(&platform.AddUnit(Path(n), o));
        return *units.back();
    }
    static std::string Path(int n) { return "/dev/vhid" + std::to_string(n); }

    // Polls, as a front end's loop does (arrivals too), until `done` holds or five seconds
    // pass.
    template <typename Pred>
    bool PollUntil(Pred done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return done();
            pollfd arrival{session.ArrivalFd(), POLLIN, 0};
            if (::poll(&arrival, 1, 0) > 0) session.ArrivalReady();
            session.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The session's unit on simulated unit `n`'s path; none when it has none.
    session::UnitId UnitAt(int n) const {
        for (session::UnitId u : session.Units())
            if (session.State(u)->DevPath == Path(n)) return u;
        return {};
    }
    // Until unit `n` has read everything the session has written to it so far, and the session
    // has dispatched every answer the unit made to it (testing_support::CatchUp).
    bool CaughtUp(int n) {
        const session::UnitId unit = UnitAt(n);
        if (!unit) return false;
        const bool caughtUp = testing_support::CatchUp(
            session, unit, *units.at(static_cast<std::size_t>(n)), [&](auto done) {
                return PollUntil([&] {
                    session.TakeValues();  // the loop of a front end without a frame
                    return done();
                });
            });
        session.Poll();  // the answers queued before the values
        return caughtUp;
    }
    // Started with `n` units, each identified and its settings known.
    bool Settle(std::size_t n) {
        return PollUntil([&] {
            if (session.Units().size() != n) return false;
            for (session::UnitId u : session.Units()) {
                const auto s = session.State(u);
                if (s->BuildNum == 0 || !s->SettingsKnown[2]) return false;
            }
            return true;
        });
    }
    // How many reports with `code` simulated unit `n` received.
    int Received(int n, std::uint8_t code) {
        int count = 0;
        for (const auto& r : units.at(static_cast<std::size_t>(n))->ReceivedReports())
            count += r[1] == code;
        return count;
    }

    device::VirtualHidPlatform platform;
    std::vector<sim::SimulatedUnit*> units;
    prompts::ScriptedPrompts prompts;
    session::Session session{platform, prompts};
};
