// The firmware update in the window: the session checks, asks and announces; the progress
// window shows the transfer until the session says it has ended.
#include "MainForm.h"
#include "UpdateProgressForm.h"

void MainForm::bt_FWUpdate_Click() {
    CommitTypedEdit();  // the store question counts what was typed
    // Stored first, as the close does: the acknowledgement comes before the update question,
    // not in a box over it.
    if (!session_->StartFirmwareUpdate([this](session::UnitId unit) { AwaitStores({unit}); }))
        return;
    // The unit pulls its image through the poll, which runs under this modal window.
    updateForm_.reset(new UpdateProgressForm([this] { session_->CancelFirmwareUpdate(); }, this));
    if (session_->Firmware().Running()) updateForm_->exec();
}
