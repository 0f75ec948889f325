#include "device/HidDevice.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>

namespace device {

std::unique_ptr<HidDevice> HidDevice::Create(std::unique_ptr<Connection> connection,
                                             std::string devPath,
                                             std::shared_ptr<const ThreadStop> allThreadStop,
                                             std::shared_ptr<UnitWake> wake) {
    return std::unique_ptr<HidDevice>(new HidDevice(std::move(connection), std::move(devPath),
                                                    std::move(allThreadStop), std::move(wake)));
}

HidDevice::HidDevice(std::unique_ptr<Connection> connection, std::string devPath,
                     std::shared_ptr<const ThreadStop> allThreadStop,
                     std::shared_ptr<UnitWake> wake)
    : connection_(std::move(connection)),
      devPath_(std::move(devPath)),
      allThreadStop_(std::move(allThreadStop)),
      trace_(CurrentMessageTrace()),
      wake_(std::move(wake)) {
    thread_ = std::thread([this] { DeviceCommunicationThread(); });
}

HidDevice::~HidDevice() {
    ownStop_.store(true);
    EventQueueSend.Signal();  // wakes the thread if it is waiting
    if (thread_.joinable()) thread_.join();
}

void HidDevice::SendData(std::span<const std::uint8_t> sendArray) {
    if (sendArray.size() > pedal::MESSAGESIZEVALID) return;
    pedal::Report report{};
    std::copy(sendArray.begin(), sendArray.end(), report.begin() + 1);
    sendsQueued_.fetch_add(1);
    QueueSend.Enqueue(report);  // enqueue first, signal second
    EventQueueSend.Signal();
}

bool HidDevice::CheckRecvMessage() const {
    return !QueueRecv.IsEmpty() || EventQueueRecv.load();
}

std::optional<pedal::Message> HidDevice::TakeValues() {
    std::lock_guard lock(valuesMutex_);
    if (!valuesNew_) return std::nullopt;
    valuesNew_ = false;
    return latestValues_;
}

void HidDevice::Received(const pedal::Message& m) {
    if (trace_) trace_(devPath_, pedal::Sender::Unit, m);
    if (m[0] == pedal::CmdValues) valuesRead_.fetch_add(1);
    if (wake_ && m[0] == pedal::CmdValues) {
        // Only the newest values count; a report equal to the last one changes nothing.
        {
            std::lock_guard lock(valuesMutex_);
            if (latestValues_ == m) return;
            latestValues_ = m;
            valuesNew_ = true;
        }
        EventQueueRecv.store(true);
        wake_->ValuesChanged();
        return;
    }
    QueueRecv.Enqueue(m);
    EventQueueRecv.store(true);
    if (wake_) wake_->Signal();
}

void HidDevice::Failed() {
    HasError.store(true);
    if (wake_) wake_->Signal();  // the owner drops the unit at once
}

bool HidDevice::GetRecvMessage(pedal::Message& recvBytes) {
    auto m = QueueRecv.TryDequeue();
    if (!m) return false;
    recvBytes = *m;
    return true;
}

std::optional<UnitWake::Clock::time_point> HidDevice::ReadBurst(bool polled) {
    bool onlyValues = true;
    for (int n = 0; n < MaxReadsPerWake; ++n) {
        pedal::Report report;
        switch (connection_->ReadReport(report)) {
            case IoResult::Ok: {
                pedal::Message m;
                std::copy(report.begin() + 1, report.end(), m.begin());
                onlyValues = onlyValues && m[0] == pedal::CmdValues;
                Received(m);
                continue;  // more may be buffered: look again without pausing
            }
            case IoResult::WouldBlock:
                // Nothing came during a hold: the next report is read as it comes. Said
                // readable, yet nothing there: not at once again.
                if (n == 0 && !polled) return std::nullopt;
                if (n == 0) std::this_thread::sleep_for(PauseAfterWake);
                if (!onlyValues || !wake_ || readEveryReport_.load()) return std::nullopt;
                return wake_->NextValuesRead(UnitWake::Clock::now(), valuesShown_.load());
            default:
                Failed();
                std::this_thread::sleep_for(PauseAfterWake);
                return std::nullopt;
        }
    }
    return std::nullopt;  // still more: the poll finds it readable at once
}

void HidDevice::DeviceCommunicationThread() {
    // Named for top -H and profiles; failing to name it changes nothing else.
    ::pthread_setname_np(::pthread_self(), "unit-io");
    const auto pause = [] { std::this_thread::sleep_for(PauseAfterWake); };
    // Until when the connection is left unread (the owner takes values at its own pace); the
    // clock's epoch: it is read as reports come.
    UnitWake::Clock::time_point holdUntil{};

    if (!StopRequested()) {
        for (;;) {
            if (HasError.load()) break;
            const auto now = UnitWake::Clock::now();
            const bool holding = holdUntil > now && !readEveryReport_.load();
            pollfd fds[3] = {{holding ? -1 : connection_->fd(), POLLIN, 0},
                             {EventQueueSend.fd(), POLLIN, 0},
                             {allThreadStop_->fd(), POLLIN, 0}};
            // To the microsecond: the hold ends just before the owner takes values.
            const auto wait = std::min<std::chrono::nanoseconds>(
                holding ? std::chrono::nanoseconds(holdUntil - now) : WaitTimeout, WaitTimeout);
            const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                                   static_cast<long>(wait.count() % 1000000000)};
            const int r = ::ppoll(fds, 3, &timeout, nullptr);
            if (r < 0 && errno != EINTR) {
                Failed();
                pause();
            } else if (r > 0 && fds[0].revents != 0) {
                // A report is there (or the interface is gone): served before the queue.
                holdUntil = ReadBurst(true).value_or(UnitWake::Clock::time_point{});
            } else if (r > 0 && fds[1].revents != 0) {
                EventQueueSend.Reset();  // reset, then drain
                DeviceCommunicationSend();
                pause();
            } else if (r == 0 && holding) {
                // The hold is over: what came meanwhile is read now, without another poll.
                holdUntil = ReadBurst(false).value_or(UnitWake::Clock::time_point{});
            } else if (r == 0 && !holding) {
                pause();  // a silent unit is not a failed unit
            }
            if (StopRequested()) break;
        }
    }

    if (!HasError.load()) {
        pedal::Report stop{};
        stop[1] = pedal::CmdComStop;
        Write(stop, -1);  // its outcome changes nothing
    }
    connection_->Close();
}

void HidDevice::DeviceCommunicationSend() {
    while (auto report = QueueSend.TryDequeue()) {
        // Reports still queued when a stop comes are not written; the stop report is.
        if (StopRequested()) return;
        switch (Write(*report, allThreadStop_->fd())) {
            case IoResult::Ok:
            case IoResult::Aborted:
                break;
            default:
                Failed();  // and go on with the next report
                break;
        }
        sendsDone_.fetch_add(1);
    }
}

IoResult HidDevice::Write(const pedal::Report& report, int abortFd) {
    const IoResult r = connection_->WriteReport(report, WriteTimeout, abortFd);
    if (r == IoResult::Ok && trace_)
        trace_(devPath_, pedal::Sender::Host,
               pedal::MessageView(report.data() + 1, pedal::MESSAGESIZEVALID));
    return r;
}

}  // namespace device
