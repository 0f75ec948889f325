// The session's dispatcher on any sequence of 64-byte messages from its units, with no
// window: the session alone, as every front end drives it. Two pedal units are connected
// through a platform whose connections take every report and never answer, so nothing but
// the input reaches the session and an iteration costs no waiting. The first two bytes of an
// input set the scene: bit 0 of byte 0 gives the shown unit a firmware image of 1 + 3 x
// byte 1 bytes to hand out in chunks, bit 1 leaves the "loaded from Pedal" confirmation due,
// bit 2 sends every second message from the unit that is not shown. After the messages, the
// shown unit's pedals are drawn from whatever it reported on a recording canvas.
//
// Besides the sanitizers' checks, the units end in the state the pure decoders give for the
// same messages, the session tells exactly the texts those messages call for, and exactly the
// shown unit's pedals whose values changed are reported as changed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "device/HidPlatform.h"
#include "drawing/LevelBars.h"
#include "drawing/RecordingCanvas.h"
#include "drawing/ResponseCurvePlot.h"
#include "pedal/Codec.h"
#include "prompts/ScriptedPrompts.h"
#include "session/Session.h"
#include "sys/EventFd.h"

namespace {

// A connection that takes every report and never has one to read.
class SinkConnection final : public device::Connection {
  public:
    int fd() const override { return idle_.fd(); }  // never signalled
    device::IoResult ReadReport(pedal::Report&) override { return device::IoResult::WouldBlock; }
    device::IoResult WriteReport(const pedal::Report&, std::chrono::milliseconds, int) override {
        return device::IoResult::Ok;
    }
    void Close() override {}

  private:
    sys::EventFd idle_;
};

// Two pedal units that open as sinks; no arrivals.
class SinkPlatform final : public device::HidPlatform {
  public:
    std::optional<std::vector<device::HidInterfaceInfo>> Enumerate() override {
        std::vector<device::HidInterfaceInfo> list;
        for (const char* path : {"/dev/fuzz0", "/dev/fuzz1"})
            list.push_back({path, pedal::PedalVendorId, pedal::PedalProductId,
                            pedal::PedalOutputReportLength});
        return list;
    }
    device::OpenResult Open(const std::string&) override {
        return device::OpenResult::Opened(std::make_unique<SinkConnection>());
    }
    int arrivalFd() const override { return -1; }
    int ReadArrivals() override { return 0; }
};

// What the session tells a front end: the texts, and the pedals of the shown unit whose
// live values changed, as a window marks them for repainting.
struct Watcher : session::SessionObserver {
    session::Session* session = nullptr;
    std::vector<std::string> texts;
    session::PedalSet marked;
    void ShowText(const std::string& text) override { texts.push_back(text); }
    void ValuesChanged(session::UnitId unit, session::PedalSet changed) override {
        if (unit == session->CurrentDevice()) marked |= changed;
    }
};

// The session, made once and kept for the run.
struct World {
    SinkPlatform platform;
    prompts::ScriptedPrompts prompts;
    session::Session session{platform, prompts};
    Watcher watcher;
    session::UnitId shown, other;

    World() {
        // The pedals' drawing areas at the window's design size, before any unit exists.
        const pedal::ChannelGUIInfo areas{{376, 27}, {200, 25}, {29, 199}, {210, 209}};
        pedal::Channel::SetChannelGUIInfo(areas, areas, areas);
        watcher.session = &session;
        session.AddObserver(watcher);
        session.FindNewDevice();
        const auto units = session.Units();
        FUZZ_CHECK(units.size() == 2);
        shown = units[0];
        other = units[1];
        FUZZ_CHECK(session.CurrentDevice() == shown);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// What the decoders alone make of a unit's messages.
struct Model {
    pedal::Channel channels[3] = {pedal::Channel{pedal::ClutchIndex},
                                  pedal::Channel{pedal::BreakIndex},
                                  pedal::Channel{pedal::ThrottleIndex}};
    pedal::Identity identity;

    void Take(const pedal::Message& m) {
        switch (m[0]) {
            case pedal::CmdComStart:
                identity = pedal::DecodeIdentity(m);
                break;
            case pedal::CmdLoadConfig:
                pedal::ComFW_ProecessConfig(channels[m[1] <= 2 ? m[1] : 0], m);
                break;
            case pedal::CmdValues: {
                bool changed[3];
                pedal::DecodeValues(m, channels[0], channels[1], channels[2], changed[0],
                                    changed[1], changed[2]);
                break;
            }
            default:
                break;
        }
    }
};

void Reset(device::HidDevice& dev) {
    dev.ClutchChannel = pedal::Channel{pedal::ClutchIndex};
    dev.BreakChannel = pedal::Channel{pedal::BreakIndex};
    dev.ThrottleChannel = pedal::Channel{pedal::ThrottleIndex};
    dev.SerialNum = 0;
    dev.BuildNum = 0;
    dev.BuildDate = 0;
    dev.FWData.reset();
    dev.FWDataSendPos = 0;
}

void CheckUnit(const session::UnitState& dev, const Model& model) {
    for (session::Pedal p : session::Pedals) {
        const pedal::Channel& c = dev.Channel(p);
        const pedal::Channel& m = model.channels[session::IndexOf(p)];
        FUZZ_CHECK(c.SameSettings(m));
        FUZZ_CHECK(c.ChannelValue == m.ChannelValue);
        FUZZ_CHECK(c.ChannelValueDeadZone == m.ChannelValueDeadZone);
        FUZZ_CHECK(c.ChannelValueCalculated == m.ChannelValueCalculated);
    }
    FUZZ_CHECK(dev.SerialNum == model.identity.SerialNum);
    FUZZ_CHECK(dev.BuildNum == model.identity.BuildNum);
    FUZZ_CHECK(dev.BuildDate == model.identity.BuildDate);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    World& w = TheWorld();
    session::Session& session = w.session;
    FUZZ_CHECK(session.CurrentDevice() == w.shown);

    // The scene: both units fresh.
    const std::uint8_t flags = data[0];
    session.WithUnit(w.shown, Reset);
    session.WithUnit(w.other, Reset);
    // A build warning an earlier input left due is shown now (its text is cleared below).
    session.ShowBuildWarning(w.shown);
    session.ShowBuildWarning(w.other);
    std::size_t imageLength = 0;
    if (flags & 0x01) {
        imageLength = 1 + 3 * std::size_t{data[1]};
        session.WithUnit(w.shown, [&](device::HidDevice& d) {
            d.FWData.emplace(imageLength, std::uint8_t{0x5A});
        });
    }
    session.ShowMessageLoadFromFW = (flags & 0x02) != 0;
    const bool fromBoth = (flags & 0x04) != 0;
    w.watcher.texts.clear();
    w.watcher.marked = {};
    w.prompts.Shown.clear();

    Model shownModel, otherModel;
    int saved = 0, wrongBuild = 0, chunkRequests = 0;
    // Per unit (shown, other): a greeting with another build makes a warning due; it is
    // shown with the unit's throttle settings, if the unit's build is still another then.
    bool warningDue[2] = {false, false};
    bool confirmDue = session.ShowMessageLoadFromFW;
    int confirmations = 0;
    session::PedalSet changed;  // the shown unit's pedals whose values a message changed
    std::size_t index = 0;
    fuzz::ForEachMessage(std::span(data + 2, size - 2), [&](const pedal::Message& m) {
        const bool fromOther = fromBoth && index++ % 2 == 1;
        Model& model = fromOther ? otherModel : shownModel;
        if (m[0] == pedal::CmdValues && !fromOther) {
            const Model before = model;
            model.Take(m);
            for (session::Pedal p : session::Pedals) {
                const auto& a = before.channels[session::IndexOf(p)];
                const auto& b = model.channels[session::IndexOf(p)];
                if (a.ChannelValue != b.ChannelValue ||
                    a.ChannelValueDeadZone != b.ChannelValueDeadZone ||
                    a.ChannelValueCalculated != b.ChannelValueCalculated)
                    changed.Add(p);
            }
        } else {
            model.Take(m);
        }
        if (m[0] == pedal::CmdSaveConfig) ++saved;
        bool& due = warningDue[fromOther ? 1 : 0];
        if (m[0] == pedal::CmdComStart && pedal::Get16(m, 4) != pedal::RequiredBuildNum) due = true;
        if (m[0] == pedal::CmdLoadConfig && m[1] == pedal::ThrottleIndex && due) {
            due = false;
            if (model.identity.BuildNum != pedal::RequiredBuildNum) ++wrongBuild;
        }
        if (m[0] == pedal::CmdUpdateStart && !fromOther) ++chunkRequests;
        if (m[0] == pedal::CmdLoadConfig && m[1] == 2 && confirmDue) {
            // The confirmation follows the throttle's settings of any unit while one is shown.
            confirmDue = false;
            ++confirmations;
        }
        session.ProcessCommand(fromOther ? w.other : w.shown, m);
    });

    const auto shown = session.State(w.shown);
    const auto other = session.State(w.other);
    FUZZ_CHECK(shown && other);
    CheckUnit(*shown, shownModel);
    CheckUnit(*other, otherModel);
    FUZZ_CHECK(session.ShowMessageLoadFromFW == confirmDue);
    FUZZ_CHECK(!session.UpdateGUIConfig);
    FUZZ_CHECK(w.watcher.marked == changed);

    // Every text the session told, and nothing else: build warnings, save acknowledgements,
    // the load confirmation and, for every request after the whole image went out, the
    // completion; each request before that hands out the next chunk. No dialog was opened.
    const std::size_t requests = static_cast<std::size_t>(chunkRequests);
    const std::size_t chunks =
        (imageLength + pedal::FirmwareChunkSize - 1) / pedal::FirmwareChunkSize;
    const int completions =
        imageLength > 0 && requests > chunks ? static_cast<int>(requests - chunks) : 0;
    FUZZ_CHECK(w.watcher.texts.size() ==
               static_cast<std::size_t>(saved + wrongBuild + confirmations + completions));
    for (const std::string& text : w.watcher.texts)
        FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(w.prompts.Shown.empty());
    if (imageLength > 0) {
        const std::size_t sent = std::min(imageLength, requests * pedal::FirmwareChunkSize);
        FUZZ_CHECK(static_cast<std::size_t>(shown->FWDataSendPos) == sent);
    }

    // Every area of every pedal drawn from whatever the unit reported, on a recording canvas
    // (it tells unbalanced saves).
    for (session::Pedal p : session::Pedals) {
        const pedal::Channel* c = session.PeekChannel(w.shown, p);
        FUZZ_CHECK(c != nullptr);
        drawing::RecordingCanvas canvas;
        drawing::PaintDeadZone(*c, canvas);
        drawing::PaintInput(*c, canvas);
        drawing::PaintOutput(*c, canvas);
        drawing::PaintAdjustment(*c, canvas);
        FUZZ_CHECK(canvas.SaveDepth() == 0 && canvas.UnmatchedRestores() == 0);
        FUZZ_CHECK(canvas.State() == drawing::CanvasState{});
    }
    return 0;
}
