// The firmware update of one unit: the image checked and confirmed, announced, its chunks
// answered as the unit asks for them (session/Session.cpp), cancelled or ended.
#include "device/ComFW.h"
#include "firmware/ImageCheck.h"
#include "fwupdate/ComFWUpdate.h"
#include "session/Session.h"
#include "sys/SafeFile.h"

namespace session {

UpdateStart Session::StartFirmwareUpdate(UnitId unit, const std::string& path) {
    UpdateStart out;
    if (!Exists(unit)) {
        out.Result = UpdateStart::Kind::Gone;
        return out;
    }
    const sys::FileContent file = sys::ReadRegularFile(path, fwupdate::MaxImageFileBytes);
    if (!file.Ok()) {
        out.Result = UpdateStart::Kind::FileError;
        out.Error = {file.Errno, file.Error};
        return out;
    }
    // With several units connected the question names the unit by its serial.
    const UnitModel& model = *ModelOf(unit);
    const std::string unitName = HidDevList.size() > 1 ? SerialText(model.SerialNum) : "";
    auto checked = fwupdate::CheckAndConfirm(model.BuildNum, file.Bytes, prompts_, unitName);
    if (!checked) return out;             // Declined: the check said why, or the user said no
    device::HidDevice* dev = Find(unit);  // the question let the poll run
    if (!dev) {
        out.Result = UpdateStart::Kind::Gone;
        return out;
    }
    const std::uint64_t length = checked->Image.size();
    const std::uint16_t build = checked->BuildNum;
    // The unit asks for each chunk as the last one arrives: its requests are read at once.
    dev->ReadEveryReport(true);
    fwupdate::Announce(*dev, std::move(*checked));
    firmware_.Announce(unit, length, build);
    Notify([&](SessionObserver& o) { o.FirmwareProgress(firmware_); });
    out.Result = UpdateStart::Kind::Started;
    return out;
}

bool Session::ImageValid(const std::string& path) {
    const sys::FileContent file = sys::ReadRegularFile(path, fwupdate::MaxImageFileBytes);
    if (!file.Ok()) return false;
    try {
        return firmware::CheckImageFile(file.Bytes).Code == firmware::ImageCheckCode::Valid;
    } catch (const std::exception&) {
        return false;
    }
}

void Session::CancelFirmwareUpdate() {
    // The unit being updated is told, not whichever unit is shown now. Its image goes with
    // the update: a chunk request the unit sent before it read the cancel gets no answer, so
    // no image data follows the cancel.
    if (device::HidDevice* dev = Find(firmware_.Unit())) {
        device::SendCommand(*dev, pedal::CmdUpdateDisable);
        dev->FWData.reset();
    }
    if (firmware_.Running()) EndFirmwareUpdate(FirmwareUpdate::State::Cancelled);
}

void SessionCore::EndFirmwareUpdate(FirmwareUpdate::State how) {
    firmware_.End(how);
    if (device::HidDevice* d = Find(firmware_.Unit())) d->ReadEveryReport(false);
    Notify([&](SessionObserver& o) { o.FirmwareProgress(firmware_); });
}

}  // namespace session
