// One connected pedal unit: its connection, the I/O thread that alone reads and writes it,
// the send and receive queues between that thread and the window's thread, and the per-unit
// state the window keeps (channels, identity, firmware transfer).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/Connection.h"
#include "device/MessageQueue.h"
#include "device/MessageTrace.h"
#include "device/ThreadStop.h"
#include "device/UnitWake.h"
#include "pedal/Channel.h"
#include "pedal/Commands.h"
#include "sys/EventFd.h"

namespace device {

class HidPlatform;

class HidDevice {
  public:
    // How long the I/O thread waits for anything before it looks again.
    static constexpr std::chrono::milliseconds WaitTimeout{4000};
    // How long one report may wait for room before the write counts as failed.
    static constexpr std::chrono::milliseconds WriteTimeout{1000};
    static constexpr std::chrono::milliseconds PauseAfterWake{1};
    // Reports read one after the other before the queue to the unit is looked at again.
    static constexpr int MaxReadsPerWake = 64;

    // Takes ownership of an open connection and starts the unit's I/O thread, which runs
    // until `allThreadStop` is raised, the connection fails, or the object is destroyed.
    // With a `wake`, the unit keeps only its newest values message (TakeValues) instead of
    // queuing each one, and signals `wake` as UnitWake says.
    static std::unique_ptr<HidDevice> Create(std::unique_ptr<Connection> connection,
                                             std::string devPath,
                                             std::shared_ptr<const ThreadStop> allThreadStop,
                                             std::shared_ptr<UnitWake> wake = nullptr);

    // One scan of `platform`: the first pedal unit in enumeration order whose path is not the
    // DevPath of a unit in `currentDeviceList` is opened, started and greeted with [1]
    // (CmdComStart), and returned; none when there is no such unit. Identity and path are
    // checked before anything is opened, so no other device and no connected unit is opened.
    // A unit that this user may not open is skipped and, when `permissionDenied` is given,
    // its path is added there (once). Window's thread.
    static std::unique_ptr<HidDevice> FindHidDevices(
        HidPlatform& platform, const std::vector<std::unique_ptr<HidDevice>>& currentDeviceList,
        std::shared_ptr<const ThreadStop> allThreadStop,
        std::vector<std::string>* permissionDenied = nullptr,
        std::shared_ptr<UnitWake> wake = nullptr);

    // Stops the I/O thread (a working unit still gets its stop report) and waits for it.
    ~HidDevice();
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // Queues a message of at most 64 bytes for the unit (zero-filled, report ID 0); a longer
    // one is dropped without trace. Never blocks. Window's thread.
    void SendData(std::span<const std::uint8_t> sendArray);
    // Whether a message is waiting; from the first received message on, always true.
    bool CheckRecvMessage() const;
    // Takes the oldest received 64-byte message; false when none is queued. Never blocks.
    bool GetRecvMessage(pedal::Message& recvBytes);
    // A unit made with a wake: the newest values message, when it differs from the one taken
    // before; none otherwise. Never blocks. Owner's thread.
    std::optional<pedal::Message> TakeValues();
    // Whether the owner shows this unit's values (then read at its frame's pace, otherwise
    // less often; see UnitWake). Any thread.
    void SetValuesShown(bool shown) { valuesShown_.store(shown); }
    // How many values messages the I/O thread has read. Any thread.
    std::uint64_t ValuesRead() const { return valuesRead_.load(); }
    // Whether a message queued by SendData has been neither written nor given up on yet: a
    // program that ends after sending waits until it is not. Any thread.
    bool SendPending() const { return sendsDone_.load() < sendsQueued_.load(); }
    // While on, every report is read as it comes even at a pace of values (UnitWake): for a
    // conversation that needs quick answers, such as a firmware transfer. Any thread.
    void ReadEveryReport(bool on) {
        readEveryReport_.store(on);
        EventQueueSend.Signal();  // the thread looks at it at once
    }

    // The number its owner knows the unit by (the session's UnitId); 0 until it is listed.
    std::uint64_t Handle = 0;

    // The interface path this unit was found under; identifies the unit.
    const std::string& DevPath() const { return devPath_; }

    // Set by the I/O thread when the connection fails; never cleared.
    std::atomic<bool> HasError{false};

    // Firmware transfer: the image (none until an update begins) and the bytes sent of it.
    std::optional<std::vector<std::uint8_t>> FWData;
    std::int32_t FWDataSendPos = 0;

  private:
    HidDevice(std::unique_ptr<Connection> connection, std::string devPath,
              std::shared_ptr<const ThreadStop> allThreadStop, std::shared_ptr<UnitWake> wake);
    // I/O thread: one message read from the unit.
    void Received(const pedal::Message& m);
    void Failed();

    void DeviceCommunicationThread();
    void DeviceCommunicationSend();
    // Reads what the connection holds (at most a bound, so the queue is not starved); the
    // time to read again when it was nothing but values and the owner sets a pace. `polled`:
    // a poll said the connection is readable (rather than a hold's end).
    std::optional<UnitWake::Clock::time_point> ReadBurst(bool polled);
    // Writes one report; a report that was written goes to the trace.
    IoResult Write(const pedal::Report& report, int abortFd);
    bool StopRequested() const { return allThreadStop_->IsRaised() || ownStop_.load(); }

    std::unique_ptr<Connection> connection_;  // used by the I/O thread only, after start
    std::string devPath_;
    std::shared_ptr<const ThreadStop> allThreadStop_;
    std::atomic<bool> ownStop_{false};
    MessageTraceSink trace_;  // the protocol trace when the unit was made; used by its thread
    std::shared_ptr<UnitWake> wake_;
    std::atomic<bool> readEveryReport_{false};
    std::atomic<bool> valuesShown_{true};
    std::atomic<std::uint64_t> valuesRead_{0};
    std::atomic<std::uint64_t> sendsQueued_{0}, sendsDone_{0};
    // With a wake: the newest values message, and whether it is new since TakeValues.
    std::mutex valuesMutex_;
    std::optional<pedal::Message> latestValues_;
    bool valuesNew_ = false;

    MessageQueue<pedal::Report> QueueSend;
    MessageQueue<pedal::Message> QueueRecv;
    sys::EventFd EventQueueSend;
    std::atomic<bool> EventQueueRecv{false};

    std::thread thread_;  // last: starts once everything above exists
};

// The unit list: owns every connected unit, in the order they were found.
using HidDeviceList = std::vector<std::unique_ptr<HidDevice>>;

}  // namespace device
