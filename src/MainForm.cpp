// MainForm's life and what the session tells it: construction, start-up, the 10 ms tick that
// runs the session's poll, and the repaint of the pedals the poll has marked.
#include "MainForm.h"

#include <QIcon>
#include <QLabel>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>

#include "PictureBox.h"
#include "UpdateProgressForm.h"
#include "prompts/Prompts.h"

MainForm::MainForm(device::HidPlatform& platform, prompts::Prompts& prompts, QWidget* parent)
    : QWidget(parent),
      prompts_(prompts),
      session_(std::make_unique<session::Session>(platform, prompts)) {
    BuildControls();
    ConnectHandlers();  // after every initial value, so building runs no handler
    InitOther();
    session_->AddObserver(*this);
    timer_communication->start();  // first fires once the event loop runs
}

MainForm::~MainForm() {
    timer_communication->stop();
    session_->RemoveObserver(*this);
    session_.reset();  // every unit still connected says goodbye; its thread is joined
}

void MainForm::UpdateFormDeleter::operator()(UpdateProgressForm* form) const {
    delete form;
}

void MainForm::InitOther() {
    // The template page keeps the shared control set but is never shown as a tab.
    tc_Product->removeTab(tc_Product->indexOf(tp_Product));
    tc_Product->setCurrentIndex(-1);

    auto info = [](const PedalControls& p) {
        auto size = [](const QWidget* w) { return pedal::Size{w->width(), w->height()}; };
        return pedal::ChannelGUIInfo{size(p.pb_Deadzone), size(p.pb_Input), size(p.pb_Output),
                                     size(p.pb_Adjustment)};
    };
    pedal::Channel::SetChannelGUIInfo(info(clutch_), info(break_), info(throttle_));

    // Device arrival: each "add" the platform reports starts a search.
    if (const int fd = session_->ArrivalFd(); fd >= 0) {
        arrival_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(arrival_, &QSocketNotifier::activated, this, [this] { session_->ArrivalReady(); });
    }

    // The images are compiled into this library; make sure its resources are registered.
    Q_INIT_RESOURCE(Media);
    QPixmap logo(":/Media/Korvelax_logo.png");
    pb_logo->setPixmap(logo.scaled(pb_logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    setWindowIcon(QIcon(":/Media/Korvelax_icon.png"));
}

void MainForm::timer_communication_Tick() {
    // Off for the whole poll, also while a box opened by it waits for the user.
    timer_communication->stop();
    session_->Poll();
    timer_communication->start();
}

// --- what the session tells the window -------------------------------------------------------

void MainForm::ValuesChanged(session::UnitId unit, session::PedalSet changed) {
    // Only the shown unit's pedals are marked; the others' values are kept for when they are.
    if (unit != session_->CurrentDevice()) return;
    for (PedalControls& p : pedals_)
        if (changed.Has(p.Pedal)) *p.NeedRedraw = true;
}

void MainForm::MessagesHandled(session::UnitId) {
    // Marked pedals are repainted once per drained unit, not once per message. The paint
    // handlers mark their pedal again; clearing after the repaint discards those marks.
    for (PedalControls& p : pedals_) {
        if (!*p.NeedRedraw) continue;
        RepaintPedal(p);
        *p.NeedRedraw = false;
    }
}

void MainForm::RepaintPedal(PedalControls& p) {
    for (PictureBox* box : {p.pb_Deadzone, p.pb_Input, p.pb_Output, p.pb_Adjustment})
        box->repaint();
}

void MainForm::ChannelSettingsChanged(session::Pedal p, bool) {
    // A unit's own settings are shown with the session's UpdateGUIConfig raised: the handlers
    // the refresh runs then send nothing.
    UpdateGUIFromChannel(ControlsOf(p));
}

void MainForm::IdentityChanged(session::UnitId unit) {
    if (unit == session_->CurrentDevice()) UpdateCurrentDevFWInfo();
}

void MainForm::ShowText(const std::string& text) {
    prompts_.Message(text);
}

void MainForm::FirmwareProgress(const session::FirmwareUpdate& update) {
    UpdateProgressForm* form = updateForm_.get();
    if (!form) return;
    using State = session::FirmwareUpdate::State;
    switch (update.Current()) {
        case State::Sending:
            form->ShowProgress(update.Sent(), update.Length());
            break;
        case State::Done:
        case State::Cancelled:
        case State::Failed:
            form->CloseForGood();
            break;
        default:
            break;
    }
}
