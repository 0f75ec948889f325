// The firmware update in the window: the file dialog, the question about unstored changes,
// then the session checks, asks and announces; the progress window shows the transfer until
// the session says it has ended.
#include "MainForm.h"
#include "UpdateProgressForm.h"

void MainForm::bt_FWUpdate_Click() {
    CommitTypedEdit();  // the store question counts what was typed
    const session::UnitId chosen = ShownUnit();
    const auto file = prompts_.OpenFile(ofd_fw.Filter, ofd_fw.FileName);
    if (!file) return;
    // The update is for the unit shown when the user asked (or, with none then, the one shown
    // now); the dialog let the poll run, so it may be gone.
    const session::UnitId unit = chosen ? chosen : ShownUnit();
    if (!unit) {
        prompts_.Message(NoUnitText);
        return;
    }
    if (!StoreBeforeUpdate(unit, *file)) return;
    const session::UpdateStart started = session_->StartFirmwareUpdate(unit, *file);
    switch (started.Result) {
        case session::UpdateStart::Kind::Started:
            break;
        case session::UpdateStart::Kind::Declined:
            return;
        case session::UpdateStart::Kind::FileError:
            prompts_.Message(started.Error.Text);
            return;
        case session::UpdateStart::Kind::Gone:
            prompts_.Message(UnitGoneUpdateText);
            return;
    }
    // The unit pulls its image through the poll, which runs under this modal window.
    updateForm_.reset(new UpdateProgressForm([this] { session_->CancelFirmwareUpdate(); }, this));
    if (session_->Firmware().Running()) updateForm_->exec();
}

bool MainForm::StoreBeforeUpdate(session::UnitId unit, const std::string& image) {
    if (!session_->Exists(unit)) {
        prompts_.Message(UnitGoneUpdateText);
        return false;
    }
    // Asked only for an image that passes the check: a file that does not is reported by
    // the check itself, with nothing asked before.
    if (!session_->Unstored(unit) || !session::Session::ImageValid(image)) return true;
    const auto answer =
        prompts_.AskStore(NamesText(UnstoredBeforeUpdateText, {UnitName(unit)}), UnstoredCaption);
    if (answer == prompts::StoreAnswer::Cancel) return false;
    if (answer != prompts::StoreAnswer::Store) return true;
    // Stored first, as the close does: the acknowledgement comes before the update question,
    // not in a box over it.
    if (session_->Store(unit) == session::Sent::Gone) {
        prompts_.Message(UnitGoneUpdateText);
        return false;
    }
    const std::string name = UnitName(unit);
    AwaitStores({unit});
    if (!session_->Exists(unit)) {
        prompts_.Message(UnitGoneUpdateText);
        return false;
    }
    if (session_->Unstored(unit)) prompts_.Message(NamesText(StoreNotConfirmedText, {name}));
    return true;
}
