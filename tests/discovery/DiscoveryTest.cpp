// Finding pedal units on the virtual platform: what FindNewDevice takes and leaves, hot-plug,
// and the poll's drop of a failed unit followed by a rescan.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "device/DeviceScanner.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "firmware/Crc32.h"
#include "firmware/FirmwareImage.h"
#include "pedal/Codec.h"
#include "support/SocketPeer.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using namespace device;
using testing_support::MakeReport;
using testing_support::WaitUntil;

namespace {

// The hello: a report holding only CmdComStart, which every found unit is sent first.
const pedal::Report kHello = MakeReport({pedal::CmdComStart});

// Builds what enumeration reports for one interface: its path, vendor and product ids, and output
// report length.
HidInterfaceInfo Interface(std::string path, std::uint16_t vendor, std::uint16_t product,
                           int outputLength) {
    return {std::move(path), vendor, product, outputLength};
}

// A foreign device whose ids and output length match no unit.
const HidInterfaceInfo kKeyboard = Interface("/dev/hidraw0", 0x046D, 0xC31C, 2);

class Discovery : public ::testing::Test {
  protected:
    // A unit that speaks only when spoken to, so the hello is the first report it sees.
    sim::SimulatedUnit& AddUnit(const std::string& path) {
        return platform.AddUnit(path, {.Identity = {}, .ValuesHz = 0});
    }

    // The window's FindNewDevice.
    int FindNewDevice() {
        // Each call counts one page update through the callback, whatever it finds.
        return scanner.FindNewDevices(list, [&] { ++pageUpdates; });
    }
    // The window's arrival handler: one scan per "add".
    int OnArrival() {
        int found = 0;
        // ReadArrivals takes the pending count, and one scan runs per arrival, so two arrivals
        // give two scans even when the first finds everything.
        for (int n = platform.ReadArrivals(); n > 0; --n)
            found += FindNewDevice();
        return found;
    }
    bool ArrivalPending() const {
        // A zero-timeout poll, true only if an arrival notice is waiting right now.
        pollfd p{platform.arrivalFd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    // The poll's turn at a failed unit: it leaves the list, and a rescan follows.
    void DropFailedAndRescan() {
        // Rescans only when something was dropped; erase_if returns the number removed, and each
        // removed device is destroyed with it.
        if (std::erase_if(list, [](const auto& d) { return d->HasError.load(); }) > 0)
            FindNewDevice();
    }

    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& d : list)
            paths.push_back(d->DevPath());
        return paths;
    }
    // True once at least n hellos are among the unit's received reports, within 3 s.
    static bool ReceivedHellos(const sim::SimulatedUnit& unit, long n) {
        return unit.WaitForReports(
            [&](const auto& r) { return std::count(r.begin(), r.end(), kHello) >= n; }, 3000ms);
    }
    // The next message with `code` from `dev`, skipping others.
    static std::optional<pedal::Message> Next(HidDevice& dev, std::uint8_t code) {
        std::optional<pedal::Message> found;
        // Messages with other codes are taken from the queue and lost.
        WaitUntil([&] {
            pedal::Message m;
            while (!found && dev.GetRecvMessage(m))
                if (m[0] == code) found = m;
            return found.has_value();
        });
        return found;
    }

    VirtualHidPlatform platform;
    std::shared_ptr<ThreadStop> stop = std::make_shared<ThreadStop>();
    // Members are destroyed in reverse order: list first, then scanner and stop, then platform.
    DeviceScanner scanner{platform, stop};
    HidDeviceList list;  // after the platform: units are stopped before their interfaces go
    int pageUpdates = 0;
};

// Interfaces present on the platform, none of which is a unit.
struct NotAUnit {
    std::string name;
    std::vector<HidInterfaceInfo> present;
};

class NothingToFind : public Discovery, public ::testing::WithParamInterface<NotAUnit> {};

TEST_P(NothingToFind, OneScanNoOpenAndTheTabsAreStillRebuilt) {
    for (const auto& i : GetParam().present)
        platform.AddForeign(i);
    // One enumeration, no open and one page update, whether zero or several interfaces are
    // present.
    EXPECT_EQ(FindNewDevice(), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(pageUpdates, 1);
    EXPECT_EQ(platform.EnumerateCount(), 1);
    for (const auto& i : GetParam().present)
        EXPECT_EQ(platform.OpenCount(i.Path), 0) << i.Path << " is told apart without opening";
    EXPECT_TRUE(scanner.PermissionDenied().empty());
}

// Each interface differs from vendor 0x03EB, product 0x5A17 and output length 65 in exactly one
// field, so every field is checked on its own.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, NothingToFind,
    ::testing::Values(
        NotAUnit{"NoDevices", {}}, NotAUnit{"Keyboard", {kKeyboard}},
        NotAUnit{"WrongReportLength", {Interface("/dev/hidraw1", 0x03EB, 0x5A17, 64)}},
        NotAUnit{"NoOutputReports", {Interface("/dev/hidraw1", 0x03EB, 0x5A17, 0)}},
        NotAUnit{"WrongVendorRightProduct", {Interface("/dev/hidraw1", 0x03EC, 0x5A17, 65)}},
        NotAUnit{"RightVendorWrongProduct", {Interface("/dev/hidraw1", 0x03EB, 0x5A18, 65)}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Discovery, TwoUnitsAreFoundInEnumerationOrderByThreeScans) {
    platform.AddForeign(kKeyboard);
    auto& a = AddUnit("/dev/hidraw1");
    platform.AddForeign(Interface("/dev/hidraw2", 0x03EB, 0x5A17, 64));
    auto& b = AddUnit("/dev/hidraw3");

    // Each unit found causes one more enumeration, so a call that finds two units enumerates three
    // times.
    EXPECT_EQ(FindNewDevice(), 2);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw3"}));
    EXPECT_EQ(platform.EnumerateCount(), 3) << "n + 1 scans";
    EXPECT_EQ(pageUpdates, 1);
    for (auto* unit : {&a, &b}) {
        ASSERT_TRUE(ReceivedHellos(*unit, 1));
        EXPECT_EQ(unit->ReceivedReports().front(), kHello) << "greeted first, with [1]";
        EXPECT_EQ(unit->ConnectionCount(), 1);
    }
    EXPECT_EQ(platform.OpenCount("/dev/hidraw0"), 0);
    EXPECT_EQ(platform.OpenCount("/dev/hidraw2"), 0);

    // Each unit's connection is released once, by its own I/O thread, after the stop report.
    list.clear();
    for (auto* unit : {&a, &b}) {
        EXPECT_TRUE(WaitUntil([&] { return !unit->IsConnected(); }));
        EXPECT_EQ(unit->ReceivedReports().back(), MakeReport({pedal::CmdComStop}));
    }
}

TEST_F(Discovery, ConnectedPathIsNeitherOpenedNorMadeAgain) {
    auto& a = AddUnit("/dev/hidraw1");
    ASSERT_EQ(FindNewDevice(), 1);
    // The raw pointer lets the test check that the second call keeps the very same object.
    HidDevice* const first = list.front().get();

    // The second scan sees the path already listed and skips it without opening.
    EXPECT_EQ(FindNewDevice(), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().get(), first);
    EXPECT_EQ(platform.OpenCount("/dev/hidraw1"), 1);
    EXPECT_EQ(a.ConnectionCount(), 1);
    EXPECT_EQ(pageUpdates, 2) << "the tabs are rebuilt after every call";
    ASSERT_TRUE(ReceivedHellos(a, 1));
    EXPECT_FALSE(first->HasError);
}

// An open error, and whether it must land in PermissionDenied.
struct Refusal {
    std::string name;
    int error;
    bool recorded;
};

class RefusedUnit : public Discovery, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedUnit, IsSkippedAndRecordedOnlyForLackOfPermission) {
    AddUnit("/dev/hidraw1");
    AddUnit("/dev/hidraw2");
    // Only the first unit's open fails, with the case's errno.
    platform.SetOpenError("/dev/hidraw1", GetParam().error);

    EXPECT_EQ(FindNewDevice(), 1);
    EXPECT_EQ(Paths(), std::vector<std::string>{"/dev/hidraw2"}) << "the next unit is found";
    // EACCES and EPERM are recorded and EIO is not, but either way the scan moves on to the next
    // unit.
    EXPECT_EQ(scanner.PermissionDenied(), GetParam().recorded
                                              ? std::vector<std::string>{"/dev/hidraw1"}
                                              : std::vector<std::string>{});

    platform.SetOpenError("/dev/hidraw1", 0);  // access granted
    EXPECT_EQ(FindNewDevice(), 1);
    // The unit granted later joins at the end of the list.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/dev/hidraw2", "/dev/hidraw1"}));
    // Once opened, the path leaves PermissionDenied.
    EXPECT_TRUE(scanner.PermissionDenied().empty());
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedUnit,
                         ::testing::Values(Refusal{"Eacces", EACCES, true},
                                           Refusal{"Eperm", EPERM, true},
                                           Refusal{"Eio", EIO, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Discovery, ArrivalOfAForeignDeviceScansAndArrivalOfAUnitFindsIt) {
    EXPECT_FALSE(ArrivalPending());
    platform.AddForeign(kKeyboard);
    ASSERT_TRUE(ArrivalPending());
    // A foreign arrival still costs a scan and a page update, but no open.
    EXPECT_EQ(OnArrival(), 0);
    EXPECT_FALSE(ArrivalPending()) << "the notification was taken";
    EXPECT_EQ(pageUpdates, 1) << "a scan ran and rebuilt the tabs";
    EXPECT_EQ(platform.OpenCount(kKeyboard.Path), 0);

    auto& a = AddUnit("/dev/hidraw1");
    ASSERT_TRUE(ArrivalPending());
    EXPECT_EQ(OnArrival(), 1);
    EXPECT_EQ(Paths(), std::vector<std::string>{"/dev/hidraw1"});
    EXPECT_TRUE(ReceivedHellos(a, 1));

    // Two arrivals before the window looks: two scans, the second finds nothing new.
    AddUnit("/dev/hidraw2");
    platform.AddForeign(Interface("/dev/hidraw3", 0x045E, 0x02E0, 0));
    EXPECT_EQ(OnArrival(), 1);
    // Page updates: 1 from the keyboard's arrival, 1 from hidraw1, and 2 from the two scans just
    // run.
    EXPECT_EQ(pageUpdates, 4);
}

TEST_F(Discovery, UnitReplugedBeforeTheDropIsFoundByTheRescanAfterIt) {
    auto& a = AddUnit("/dev/hidraw1");
    ASSERT_EQ(FindNewDevice(), 1);
    ASSERT_TRUE(ReceivedHellos(a, 1));
    // Takes the first plug's arrival notice, so later checks see only what follows.
    platform.ReadArrivals();

    platform.Replug("/dev/hidraw1");  // out and back in before the poll has looked
    ASSERT_TRUE(WaitUntil([&] { return list.front()->HasError.load(); }));
    EXPECT_EQ(OnArrival(), 0) << "its path is still in the list";
    // Not opened again while the failed device still holds the path.
    EXPECT_EQ(platform.OpenCount("/dev/hidraw1"), 1);

    // The drop removes the failed device, and the rescan opens the path afresh.
    DropFailedAndRescan();
    ASSERT_EQ(Paths(), std::vector<std::string>{"/dev/hidraw1"});
    EXPECT_FALSE(list.front()->HasError);
    // A second connection to the same simulated unit.
    EXPECT_EQ(a.ConnectionCount(), 2);
    EXPECT_TRUE(ReceivedHellos(a, 2)) << "the new connection is greeted too";
}

// Two units; one is unplugged, fails and is dropped; plugged in again under the same path it
// comes back as a new HidDevice, while the other unit carries on untouched.
TEST_F(Discovery, FailedUnitIsDroppedAndFoundAgainAsANewUnitAfterReplug) {
    auto& a = AddUnit("/dev/hidraw1");
    auto& b = AddUnit("/dev/hidraw2");
    ASSERT_EQ(FindNewDevice(), 2);
    HidDevice* const unitB = list[1].get();
    ASSERT_TRUE(ReceivedHellos(a, 1));
    // Takes the notices from both plugs, so only the replug is pending later.
    platform.ReadArrivals();

    platform.Unplug("/dev/hidraw1");
    // Unplug fails the device in list[0] once its thread sees it.
    ASSERT_TRUE(WaitUntil([&] { return list[0]->HasError.load(); }));
    DropFailedAndRescan();
    EXPECT_EQ(Paths(), std::vector<std::string>{"/dev/hidraw2"}) << "nothing to find while out";

    platform.Replug("/dev/hidraw1");
    // The replugged unit goes to the end of the list as a new HidDevice.
    EXPECT_EQ(OnArrival(), 1);
    ASSERT_EQ(Paths(), (std::vector<std::string>{"/dev/hidraw2", "/dev/hidraw1"}));
    EXPECT_EQ(platform.OpenCount("/dev/hidraw1"), 2);
    EXPECT_EQ(a.ConnectionCount(), 2);
    ASSERT_TRUE(ReceivedHellos(a, 2));
    EXPECT_TRUE(Next(*list[1], pedal::CmdComStart)) << "the new unit answers its hello";

    // The device for unit b moved to index 0 but is the same object, still healthy and on its
    // first connection.
    EXPECT_EQ(list[0].get(), unitB);
    EXPECT_FALSE(unitB->HasError);
    EXPECT_EQ(b.ConnectionCount(), 1);
}

TEST_F(Discovery, UnitRestartedAfterAFirmwareUpdateArrivesAgainUnderItsPath) {
    auto& a = AddUnit("/dev/hidraw1");
    ASSERT_EQ(FindNewDevice(), 1);
    platform.ReadArrivals();

    // Firmware with build 19 around a 20-byte payload; the leading block is cut off, leaving the
    // image the unit is sent.
    const std::vector<std::uint8_t> payload(20, 0x5A);
    const auto file = firmware::MakeFirmwareFile(payload, 19);
    std::vector<std::uint8_t> image(file.begin() + firmware::LeadingBlockSize, file.end());
    // The CRC field inside the image is zeroed before the CRC is taken over the whole image, and
    // the start command carries that CRC.
    pedal::Put32(image, firmware::FileCrcOffset, 0);
    auto& dev = *list.front();
    dev.SendData(pedal::EncodeUpdateStart(static_cast<std::uint32_t>(image.size()),
                                          firmware::Crc32Of(image)));
    // Waits for the unit's answer to the start before any data goes out.
    ASSERT_TRUE(Next(dev, pedal::CmdUpdateStart));
    dev.SendData(pedal::EncodeUpdateData(image, 0));

    ASSERT_TRUE(WaitUntil([&] { return dev.HasError.load(); })) << "the restart drops it";
    ASSERT_TRUE(WaitUntil([&] { return ArrivalPending(); })) << "and it arrives again";
    // OnArrival runs while the failed device is still listed, and the drop and rescan that follow
    // bring the unit back.
    OnArrival();
    DropFailedAndRescan();
    ASSERT_EQ(Paths(), std::vector<std::string>{"/dev/hidraw1"});
    EXPECT_EQ(a.ConnectionCount(), 2);
    auto identity = Next(*list.front(), pedal::CmdComStart);
    ASSERT_TRUE(identity);
    // BuildNum 19 is the build passed to MakeFirmwareFile above.
    EXPECT_EQ(pedal::DecodeIdentity(*identity).BuildNum, 19) << "running the new build";
}

// Plugging and unplugging from one thread while the window's thread handles arrivals and
// drops failed units: no path is ever in the list twice, and foreign devices stay unopened.
TEST_F(Discovery, HotPlugWhileTheWindowScans) {
    auto& a = AddUnit("/dev/hidraw1");
    std::atomic<bool> done{false};
    std::atomic<bool> duplicate{false};
    std::atomic<int> ticks{0};
    // Each tick of the window thread waits up to 10 ms for an arrival, handles arrivals, drops
    // failed units, then checks the list for a repeated path.
    std::thread window([&] {
        for (; !done.load(); ++ticks) {
            pollfd p{platform.arrivalFd(), POLLIN, 0};
            ::poll(&p, 1, 10);  // the poll timer's tick
            OnArrival();
            DropFailedAndRescan();
            const auto paths = Paths();
            // A set smaller than the list means some path appears twice.
            if (std::set<std::string>(paths.begin(), paths.end()).size() != paths.size())
                duplicate = true;
        }
    });
    // Sixty steps: each replugs, every third then unplugs and leaves the unit out, and every tenth
    // adds a foreign device; for example, i = 0 does all three and adds /dev/hidraw100.
    for (int i = 0; i < 60; ++i) {
        const int tick = ticks.load();
        platform.Replug("/dev/hidraw1");
        if (i % 3 == 0) platform.Unplug("/dev/hidraw1");
        if (i % 10 == 0)
            platform.AddForeign(
                Interface("/dev/hidraw" + std::to_string(100 + i), 0x046D, 0xC31C, 2));
        // Every other step waits for the window to look, so scans meet both states.
        if (i % 2 == 0 && !WaitUntil([&] { return ticks.load() > tick + 1; })) {
            ADD_FAILURE() << "the window's thread stopped ticking";
            break;
        }
    }
    done = true;
    window.join();
    EXPECT_FALSE(duplicate);

    // Ends plugged in, so the unit must settle as connected.
    platform.Replug("/dev/hidraw1");
    EXPECT_TRUE(WaitUntil([&] {
        DropFailedAndRescan();
        // If the drop emptied the list and the rescan missed the unit, this scans again until it
        // is found.
        if (list.empty()) FindNewDevice();
        return list.size() == 1 && a.IsConnected() && !list.front()->HasError;
    })) << "the unit settles as one working HidDevice";
    for (int i = 0; i < 60; i += 10)
        EXPECT_EQ(platform.OpenCount("/dev/hidraw" + std::to_string(100 + i)), 0);
}

}  // namespace
