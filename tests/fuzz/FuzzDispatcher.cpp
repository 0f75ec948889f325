// The session's dispatcher on any sequence of 64-byte messages from its units, with no
// window: the session alone, as every front end drives it. Two pedal units are connected
// through a platform whose connections take every report and never answer, so nothing but
// the input reaches the session and an iteration costs no waiting. The first two bytes of an
// input set the scene: bit 0 of byte 0 gives the shown unit a firmware image of 1 + 3 x
// byte 1 bytes to hand out in chunks, bit 1 has the front end's controls' handlers edit every
// channel a unit reports while it is told of (as a window's do while it shows them), bit 2
// sends every second message from the unit that is not shown. After the messages, the shown
// unit's pedals are drawn from whatever it reported on a recording canvas.
//
// Besides the sanitizers' checks, the units end in the state the pure decoders give for the
// same messages (the handlers' edits wrote nothing: the session holds the unit's settings as
// shown while it tells of them), the session tells each unit exactly the events those
// messages call for, and exactly the shown unit's pedals whose values changed are reported as
// changed.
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

// What the session told a front end of one unit.
struct Told {
    int channels = 0;  // channels reported by the unit (ChannelSettingsChanged)
    int reports = 0;   // complete reports (SettingsReported)
    int stores = 0;    // store acknowledgements
    int imagesSent = 0;
    std::vector<std::uint16_t> buildWarnings;  // the builds warned about
    bool operator==(const Told&) const = default;
};

// What the session tells a front end, per unit, and the pedals of the shown unit whose live
// values changed, as a window marks them for repainting. With `handlers` on, every channel a
// unit reports is edited back as a window's controls' handlers would while showing it.
struct Watcher : session::SessionObserver {
    session::Session* session = nullptr;
    session::UnitId shown, other;
    Told told[2];
    session::PedalSet marked;
    bool handlers = false;

    Told* Of(session::UnitId unit) {
        return unit == shown ? &told[0] : unit == other ? &told[1] : nullptr;
    }
    void ChannelSettingsChanged(session::UnitId unit, session::Pedal p, bool fromUnit) override {
        FUZZ_CHECK(fromUnit && Of(unit));  // only reports reach the session here
        ++Of(unit)->channels;
        FUZZ_CHECK(session->SettingsShown(unit));
        if (!handlers) return;
        FUZZ_CHECK(session->SetSetting(unit, p, session::Setting::StartDeadZone, 42) ==
                   session::Sent::Done);
        FUZZ_CHECK(session->SetCurveType(unit, p, pedal::CALCTYPE::MultiPoint) ==
                   session::Sent::Done);
    }
    void SettingsReported(session::UnitId unit) override { ++Of(unit)->reports; }
    void StoreConfirmed(session::UnitId unit) override { ++Of(unit)->stores; }
    void BuildWarning(session::UnitId unit, std::uint16_t build) override {
        Of(unit)->buildWarnings.push_back(build);
    }
    void ImageSent(session::UnitId unit) override { ++Of(unit)->imagesSent; }
    void ValuesChanged(session::UnitId unit, session::PedalSet changed) override {
        if (unit == shown) marked |= changed;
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
        watcher.shown = shown;
        watcher.other = other;
        session.ShowValuesOf(shown);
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

void Reset(device::HidDevice& dev, session::UnitModel& known) {
    known.ClutchChannel = pedal::Channel{pedal::ClutchIndex};
    known.BreakChannel = pedal::Channel{pedal::BreakIndex};
    known.ThrottleChannel = pedal::Channel{pedal::ThrottleIndex};
    known.SerialNum = 0;
    known.BuildNum = 0;
    known.BuildDate = 0;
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
    FUZZ_CHECK(session.Units() == (std::vector<session::UnitId>{w.shown, w.other}));

    // The scene: both units fresh.
    const std::uint8_t flags = data[0];
    session.WithUnit(w.shown, Reset);
    session.WithUnit(w.other, Reset);
    // A build warning an earlier input left due is raised now (and forgotten below).
    session.ShowBuildWarning(w.shown);
    session.ShowBuildWarning(w.other);
    std::size_t imageLength = 0;
    if (flags & 0x01) {
        imageLength = 1 + 3 * std::size_t{data[1]};
        session.WithUnit(w.shown, [&](device::HidDevice& d) {
            d.FWData.emplace(imageLength, std::uint8_t{0x5A});
        });
    }
    w.watcher.handlers = (flags & 0x02) != 0;
    const bool fromBoth = (flags & 0x04) != 0;
    w.watcher.told[0] = w.watcher.told[1] = {};
    w.watcher.marked = {};
    w.prompts.Shown.clear();

    Model shownModel, otherModel;
    Told expected[2];  // per unit (shown, other)
    int chunkRequests = 0;
    // Per unit: a greeting with another build makes a warning due; it is raised with the
    // unit's throttle settings, if the unit's build is still another then.
    bool warningDue[2] = {false, false};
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
        Told& told = expected[fromOther ? 1 : 0];
        if (m[0] == pedal::CmdSaveConfig) ++told.stores;
        if (m[0] == pedal::CmdLoadConfig && m[1] <= 2) ++told.channels;
        if (m[0] == pedal::CmdLoadConfig && m[1] == pedal::ThrottleIndex) ++told.reports;
        bool& due = warningDue[fromOther ? 1 : 0];
        if (m[0] == pedal::CmdComStart && pedal::Get16(m, 4) != pedal::RequiredBuildNum) due = true;
        if (m[0] == pedal::CmdLoadConfig && m[1] == pedal::ThrottleIndex && due) {
            due = false;
            if (model.identity.BuildNum != pedal::RequiredBuildNum)
                told.buildWarnings.push_back(model.identity.BuildNum);
        }
        if (m[0] == pedal::CmdUpdateStart && !fromOther) ++chunkRequests;
        session.ProcessCommand(fromOther ? w.other : w.shown, m);
    });

    const auto shown = session.State(w.shown);
    const auto other = session.State(w.other);
    FUZZ_CHECK(shown && other);
    CheckUnit(*shown, shownModel);
    CheckUnit(*other, otherModel);
    // The settings were shown only while the session told of them, and nothing the handlers
    // asked meanwhile was a change of the user's.
    FUZZ_CHECK(!session.SettingsShown(w.shown) && !session.SettingsShown(w.other));
    FUZZ_CHECK(session.UnstoredUnits().empty());
    FUZZ_CHECK(w.watcher.marked == changed);

    // Every event the session told of each unit, and nothing else: reported channels and
    // complete reports, build warnings, store acknowledgements and, for every request after
    // the whole image went out, that the image was sent; each request before that hands out
    // the next chunk. No dialog was opened.
    const std::size_t requests = static_cast<std::size_t>(chunkRequests);
    const std::size_t chunks =
        (imageLength + pedal::FirmwareChunkSize - 1) / pedal::FirmwareChunkSize;
    expected[0].imagesSent =
        imageLength > 0 && requests > chunks ? static_cast<int>(requests - chunks) : 0;
    FUZZ_CHECK(w.watcher.told[0] == expected[0]);
    FUZZ_CHECK(w.watcher.told[1] == expected[1]);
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
