// The profile row and the per-game rules the window follows while it is open: the store's
// profiles in a list, Apply, Save as…, Delete, the rules dialog, the current unit's profile,
// and the look every AutoswitchLookMs that puts on each unit the profile the rules want.
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "AutoswitchDialog.h"
#include "MainForm.h"
#include "prompts/Prompts.h"

namespace {

constexpr const char* SaveProfileCaption = "Save as profile";

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

void MainForm::InitProfiles() {
    profilesWatcher = new QFileSystemWatcher(this);
    profilesWatcher->setObjectName("profilesWatcher");
    connect(profilesWatcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { RefreshProfiles(); });
    switchNoticeTimer = new QTimer(this);
    switchNoticeTimer->setObjectName("switchNoticeTimer");
    switchNoticeTimer->setSingleShot(true);
    connect(switchNoticeTimer, &QTimer::timeout, lbl_SwitchNotice, &QLabel::hide);
    autoswitchTimer = new QTimer(this);
    autoswitchTimer->setObjectName("autoswitchTimer");
    connect(autoswitchTimer, &QTimer::timeout, this, [this] { AutoswitchLook(); });
    if (switcher_) autoswitchTimer->start(AutoswitchLookMs);
    RefreshProfiles();
}

void MainForm::SetProcRoot(const std::string& procRoot) {
    if (configDir_.empty()) return;
    switcher_.emplace(session::RulesPath(configDir_), procRoot);
}

AutoswitchDialog* MainForm::autoswitchDialog() const {
    return autoswitchDialog_.data();
}

std::optional<session::ProfileSettings> MainForm::SettingsOf(session::UnitId unit) const {
    const auto state = session_->State(unit);
    if (!state) return std::nullopt;
    return session::ProfileSettings{state->ClutchChannel, state->BreakChannel,
                                    state->ThrottleChannel};
}

void MainForm::Log(const std::string& line) {
    std::fprintf(stderr, "trimdeck: %s\n", line.c_str());
    std::fflush(stderr);
}

// --- the list and the label --------------------------------------------------------------------

void MainForm::RefreshProfiles() {
    std::vector<session::ProfileEntry> list;
    if (!configDir_.empty()) {
        // The folder is watched once it exists (Save as… makes it; so may trimdeckctl).
        const QString dir = Text(profiles_.Dir());
        if (!profilesWatcher->directories().contains(dir) && QFileInfo(dir).isDir())
            profilesWatcher->addPath(dir);
        list = profiles_.List();
    }
    const std::string was = SelectedProfile().value_or(std::string());
    {
        const QSignalBlocker quiet(cb_Profile);
        cb_Profile->clear();
        auto* model = qobject_cast<QStandardItemModel*>(cb_Profile->model());
        // A long name is shown cut in the middle, whole in its tooltip; the item keeps it whole.
        QStyleOptionComboBox option;
        option.initFrom(cb_Profile);
        const int room = cb_Profile->style()
                             ->subControlRect(QStyle::CC_ComboBox, &option,
                                              QStyle::SC_ComboBoxEditField, cb_Profile)
                             .width() -
                         4;
        for (const session::ProfileEntry& e : list) {
            const QString name = Text(e.Name);
            const QString shown = cb_Profile->fontMetrics().elidedText(name, Qt::ElideMiddle, room);
            cb_Profile->addItem(shown, name);
            const int at = cb_Profile->count() - 1;
            QStringList tip;
            if (shown != name) tip << name;
            if (!e.Error.empty()) tip << Text(e.Error);
            if (!tip.isEmpty()) cb_Profile->setItemData(at, tip.join('\n'), Qt::ToolTipRole);
            if (e.Error.empty() || !model) continue;
            // Listed, so the user sees it is there, but it cannot be chosen.
            model->item(at)->setEnabled(false);
        }
        // The same profile stays selected; else the shown unit's. Nothing else is chosen for
        // the user: the box would look like the unit's profile while the label says none.
        const auto usable = [&](const std::string& name) {
            const auto at = std::find_if(list.begin(), list.end(),
                                         [&](const auto& e) { return e.Name == name; });
            return at != list.end() && at->Error.empty() ? static_cast<int>(at - list.begin()) : -1;
        };
        int at = usable(was);
        if (at < 0)
            if (const auto applied = session_->Applied(ShownUnit())) at = usable(applied->Name);
        cb_Profile->setPlaceholderText(list.empty() ? "No profile" : "Choose a profile");
        cb_Profile->setCurrentIndex(at);
    }
    UpdateProfileState();
}

std::optional<std::string> MainForm::SelectedProfile() const {
    const int i = cb_Profile->currentIndex();
    if (i < 0) return std::nullopt;
    const auto* model = qobject_cast<const QStandardItemModel*>(cb_Profile->model());
    if (model && !model->item(i)->isEnabled()) return std::nullopt;
    return cb_Profile->itemData(i).toString().toStdString();
}

void MainForm::UpdateProfileState() {
    const session::UnitId unit = ShownUnit();
    const auto state = session_->State(unit);
    QString name, suffix;
    if (state)
        if (const auto applied = session_->Applied(unit);
            applied && cb_Profile->findData(Text(applied->Name)) >= 0) {
            // A profile deleted since (here or by another program) is no longer the unit's.
            name = Text(applied->Name);
            const session::ProfileSettings now{state->ClutchChannel, state->BreakChannel,
                                               state->ThrottleChannel};
            if (!session::SameProfileSettings(applied->Settings, now)) suffix = " (modified)";
        }
    QString text = "Profile: none";
    if (!name.isEmpty()) {
        // A long name is cut in the middle so that " (modified)" stays in view.
        const QFontMetrics fm = lbl_Profile->fontMetrics();
        const int room = lbl_Profile->width() - fm.horizontalAdvance("Profile: " + suffix) - 4;
        text = "Profile: " + fm.elidedText(name, Qt::ElideMiddle, room) + suffix;
    }
    if (lbl_Profile->text() != text) {
        lbl_Profile->setText(text);
        lbl_Profile->setToolTip(name.isEmpty() ? QString() : "Profile: " + name + suffix);
    }

    const bool store = !configDir_.empty();
    const bool selected = SelectedProfile().has_value();
    const bool known = state && std::all_of(state->SettingsKnown.begin(),
                                            state->SettingsKnown.end(), [](bool k) { return k; });
    cb_Profile->setEnabled(store);
    btn_ProfileApply->setEnabled(store && state && selected);
    btn_ProfileSaveAs->setEnabled(store && known);
    btn_ProfileDelete->setEnabled(store && selected);
    btn_ProfileRules->setEnabled(store);
}

// --- the buttons -----------------------------------------------------------------------------

void MainForm::btn_ProfileApply_Click() {
    CommitTypedEdit();
    const session::UnitId unit = ShownUnit();
    const auto name = SelectedProfile();
    if (!unit || !name) return;
    std::string error;
    const auto settings = profiles_.Read(*name, error);
    if (!settings) {
        prompts_.Message("The profile \"" + *name + "\" cannot be applied: " + error);
        RefreshProfiles();  // the list shows it as it is now
        return;
    }
    session_->ApplyProfile(unit, *name, *settings);  // nothing when the unit is gone
    RefreshProfiles();
}

void MainForm::btn_ProfileSaveAs_Click() {
    const session::UnitId unit = ShownUnit();
    if (!unit || configDir_.empty()) return;
    const auto applied = session_->Applied(unit);
    const auto name =
        prompts_.AskText("Name of the profile:", SaveProfileCaption, applied ? applied->Name : "");
    if (!name) return;
    if (const auto bad = session::ProfileNameError(*name)) {
        prompts_.Message("The profile was not saved: " + *bad + ".");
        return;
    }
    if (QFileInfo::exists(Text(profiles_.PathOf(*name))) &&
        !prompts_.AskYesNo("There is already a profile \"" + *name + "\". Replace it?",
                           SaveProfileCaption))
        return;
    // The dialogs let the poll run: the unit is looked up again.
    const auto settings = SettingsOf(unit);
    if (!settings) {
        prompts_.Message(UnitGoneProfileText);
        return;
    }
    if (const auto error = profiles_.Write(*name, *settings)) {
        prompts_.Message("The profile was not saved: " + *error);
        RefreshProfiles();
        return;
    }
    // What the unit holds is that profile now; nothing needs sending.
    session_->NoteProfile(unit, *name, *settings);
    RefreshProfiles();
    if (const int at = cb_Profile->findData(Text(*name)); at >= 0 && SelectedProfile() != *name) {
        cb_Profile->setCurrentIndex(at);
        UpdateProfileState();
    }
}

void MainForm::btn_ProfileDelete_Click() {
    const auto name = SelectedProfile();
    if (!name) return;
    if (!prompts_.AskYesNo("Delete the profile \"" + *name + "\"?", "Delete profile")) return;
    if (const auto error = profiles_.Remove(*name))
        prompts_.Message("The profile was not deleted: " + *error);
    RefreshProfiles();
}

void MainForm::btn_ProfileRules_Click() {
    if (configDir_.empty()) return;
    if (autoswitchDialog_) {
        autoswitchDialog_->raise();
        autoswitchDialog_->activateWindow();
        return;
    }
    const std::string path = session::RulesPath(configDir_);
    std::vector<std::string> errors;
    auto rules = session::ReadRules(path, errors);
    if (!rules) {
        // Edited by hand and not readable: the dialog would write back only what it could
        // read, so the file is left for the user to correct.
        std::string text =
            "The per-game rules cannot be edited here until their file is "
            "corrected (it is left as it is):";
        for (const std::string& e : errors)
            text += "\r\n" + e;
        prompts_.Message(text);
        return;
    }
    std::vector<std::string> names;
    for (const session::ProfileEntry& e : profiles_.List())
        names.push_back(e.Name);
    std::vector<std::uint32_t> serials;
    for (const session::UnitId u : session_->Units())
        if (const auto state = session_->State(u);
            state && state->BuildNum != 0 &&
            std::find(serials.begin(), serials.end(), state->SerialNum) == serials.end())
            serials.push_back(state->SerialNum);
    auto* dialog = new AutoswitchDialog(prompts_, path, std::move(*rules), names, serials, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);  // the window owns it until it closes
    // New rules are followed at once, not at the next look.
    connect(dialog, &QDialog::accepted, this, [this] { AutoswitchLook(); });
    autoswitchDialog_ = dialog;
    dialog->open();
}

// --- following the rules -----------------------------------------------------------------------

void MainForm::ShowSwitchNotice(const QStringList& lines) {
    lbl_SwitchNotice->setText(lines.join('\n'));
    lbl_SwitchNotice->setToolTip(lbl_SwitchNotice->text());
    lbl_SwitchNotice->show();
    switchNoticeTimer->start(switchNoticeShown_);
}

void MainForm::AutoswitchLook() {
    if (!switcher_) return;
    // A profiles folder made by another program since is watched from now on.
    if (profilesWatcher->directories().isEmpty() && QFileInfo(Text(profiles_.Dir())).isDir())
        RefreshProfiles();
    for (const std::string& line : switcher_->Look())
        Log("autoswitch: " + line);
    session::VisitHooks hooks;
    // A number being typed on the shown unit is an edit the switch replaces.
    hooks.BeforeSwitch = [this](session::UnitId unit) {
        if (unit == ShownUnit()) CommitTypedEdit();
    };
    QStringList replaced;
    for (const session::SwitchEvent& e : switcher_->Visit(*session_, profiles_, hooks)) {
        if (e.Result != session::SwitchEvent::Kind::Applied) {
            Log("autoswitch: unit " + session::SerialText(e.Serial) + ": profile \"" +
                e.Want.Profile + "\" cannot be applied: " + e.Error);
            continue;
        }
        Log("autoswitch: " + e.Line);
        if (e.ReplacedEdits)
            replaced << Text("The per-game rules put profile \"" + e.Want.Profile + "\" on " +
                             UnitName(e.Unit) + " (unit " + session::SerialText(e.Serial) +
                             "), replacing changes not stored in the unit.");
    }
    if (!replaced.isEmpty()) ShowSwitchNotice(replaced);
    UpdateProfileState();
}
