/*
 * Collects newly attached units: FindHidDevices is called repeatedly, and each device it returns
 * is appended to the list until it returns none.
 */
#include "device/DeviceScanner.h"

namespace device {

DeviceScanner::DeviceScanner(HidPlatform& platform, std::shared_ptr<const ThreadStop> allThreadStop,
                             std::shared_ptr<UnitWake> wake)
    : platform_(platform), allThreadStop_(std::move(allThreadStop)), wake_(std::move(wake)) {}

int DeviceScanner::FindNewDevices(HidDeviceList& list,
                                  const std::function<void()>& updateProductPages) {
    std::vector<std::string> denied;
    int found = 0;
    // Each call sees the list with the devices found so far in this loop.
    while (auto dev = HidDevice::FindHidDevices(platform_, list, allThreadStop_, &denied, wake_)) {
        list.push_back(std::move(dev));
        ++found;
    }
    // Replaced on every scan, so it holds only the latest scan's denials.
    permissionDenied_ = std::move(denied);
    // The callback runs once per scan, even when nothing new was found.
    if (updateProductPages) updateProductPages();
    return found;
}

}  // namespace device
