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
    // Until unit `n` has read everything the session has written to it so far, and the session
    // has dispatched every answer the unit made to it: a check that something does not happen
    // then needs no fixed wait. The unit reads what has reached it before it sends its next
    // values, and the connection keeps the order, so once everything is written, values
    // carrying a raw position set only now come after every answer, and the poll after they
    // are taken dispatches the answers queued before them. (A stalled unit reads nothing: then
    // only what it answered before it stalled.)
    bool CaughtUp(int n) {
        const session::UnitId unit = session.Units().at(static_cast<std::size_t>(n));
        if (!PollUntil([&] { return !session.SendPending(unit); })) return false;
        const auto mark = static_cast<std::uint16_t>(40000 + ++catchUps_);
        units.at(static_cast<std::size_t>(n))->SetRaw(pedal::ClutchIndex, mark);
        const bool seen = PollUntil([&] {
            session.TakeValues();
            const auto s = session.State(unit);
            return s && s->ClutchChannel.ChannelValue == mark;
        });
        units.at(static_cast<std::size_t>(n))->SetRaw(pedal::ClutchIndex, std::nullopt);
        session.Poll();
        return seen;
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

    int catchUps_ = 0;
    device::VirtualHidPlatform platform;
    std::vector<sim::SimulatedUnit*> units;
    prompts::ScriptedPrompts prompts;
    session::Session session{platform, prompts};
};
