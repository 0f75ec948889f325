// MainForm's life and what the session tells it: construction, start-up, the poll its wake fd
// asks for, and the frames that repaint the pedals the poll has marked.
#include "MainForm.h"

#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "PictureBox.h"
#include "UpdateProgressForm.h"
#include "firmware/Transfer.h"
#include "prompts/Prompts.h"

MainForm::MainForm(device::HidPlatform& platform, prompts::Prompts& prompts, QWidget* parent)
    : QWidget(parent),
      prompts_(prompts),
      session_(std::make_unique<session::Session>(platform, prompts)),
      configDir_(session::ConfigDir()),
      profiles_(session::ProfilesDir(configDir_)),
      presence_(session::WindowPresence::Announce(session::RuntimeDir())) {
    // While the window is open it follows the per-game rules itself.
    if (!configDir_.empty()) switcher_.emplace(session::RulesPath(configDir_));
    KeepRecordsIn(session::RuntimeDir());
    BuildControls();
    ConnectHandlers();  // after every initial value, so building runs no handler
    InitOther();
    InitProfiles();
    session_->AddObserver(*this);
    // The first poll, which searches for units, once the event loop runs; later ones when
    // the session's wake fd says a unit has something.
    QTimer::singleShot(0, this, [this] { timer_communication_Tick(); });
}

MainForm::~MainForm() {
    autoswitchTimer->stop();
    frameNotifier->setEnabled(false);
    pollNotifier->setEnabled(false);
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

    auto info = [](const PedalPanel& p) {
        auto size = [](const QWidget* w) { return pedal::Size{w->width(), w->height()}; };
        return pedal::ChannelGUIInfo{size(p.pb_Deadzone), size(p.pb_Input), size(p.pb_Output),
                                     size(p.pb_Adjustment)};
    };
    pedal::Channel::SetChannelGUIInfo(info(clutch_), info(break_), info(throttle_));

    // A unit's message, failure or changed values: a poll.
    pollNotifier = new QSocketNotifier(session_->WakeFd(), QSocketNotifier::Read, this);
    pollNotifier->setObjectName("pollNotifier");
    connect(pollNotifier, &QSocketNotifier::activated, this,
            [this] { timer_communication_Tick(); });
    // Marked from the top of the window down, left to right: the toolkit then adds each box's
    // parts to the region it repaints below or beside the others, which costs least.
    std::size_t boxes = 0;
    for (const PedalPanel* p : panels_)
        for (PictureBox* box : {p->pb_Deadzone, p->pb_Input, p->pb_Output, p->pb_Adjustment})
            paintOrder_[boxes++] = box;
    std::sort(paintOrder_.begin(), paintOrder_.end(), [this](PictureBox* a, PictureBox* b) {
        const QPoint pa = a->mapTo(this, QPoint()), pb = b->mapTo(this, QPoint());
        return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
    });
    separator_ = locale().decimalPoint().toStdString();
    frameNotifier = new QSocketNotifier(frameClock_.fd(), QSocketNotifier::Read, this);
    frameNotifier->setObjectName("frameNotifier");
    session_->SetValuesPace(FramePeriod());
    connect(frameNotifier, &QSocketNotifier::activated, this, [this] {
        frameClock_.Take();
        frameSet_ = false;
        Frame();
    });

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
    // A box opened by a unit's message holds that unit's poll, not the window: this runs
    // again from inside it for the other units, and the pictures keep their frames.
    session_->Poll();
    RequestFrame();
}

void MainForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        separator_ = locale().decimalPoint().toStdString();
        for (const session::Pedal p : session::Pedals)
            NeedRedrawOf(p) = true;
        RequestFrame();
    }
    QWidget::changeEvent(event);
}

// --- painting, paced by the screen ------------------------------------------------------------

std::chrono::nanoseconds MainForm::FramePeriod() const {
    const QScreen* s = screen();
    double hz = s ? s->refreshRate() : 0.0;
    if (!(hz >= 1.0 && hz <= 1000.0)) hz = 60.0;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / hz));
}

void MainForm::RequestFrame() {
    if (frameSet_) return;                      // the next frame will see it
    FrameAt(std::chrono::steady_clock::now());  // a still window paints at once
}

void MainForm::FrameAt(std::chrono::steady_clock::time_point at) {
    frameSet_ = true;
    frameClock_.SetAt(at);
}

void MainForm::Frame() {
    using Clock = std::chrono::steady_clock;
    const bool tookValues = session_->TakeValues();
    // Whether the shown unit's pictures changed (its boxes are marked), known before anything
    // is painted; and whether a label waits for the end of its period.
    const bool moved = NeedRedrawClutch || NeedRedrawBreak || NeedRedrawThrottle;
    const bool held = std::any_of(shown_.begin(), shown_.end(),
                                  [](const ShownPictures& s) { return s.LabelHeld; });
    if (!tookValues && !moved && !held) {
        // Nothing moves: no frame until a unit's values change or something else happens.
        nextFrame_ = {};
        session_->ValuesTakenNextAt(std::nullopt);
        session_->ArmValuesWake();
        return;
    }
    if (!moved && shownMoved_ && !lookedAgain_ && nextFrame_ != Clock::time_point{}) {
        // Other units' values came, or a label's period ended, but nothing of the shown unit,
        // which moved a frame ago: its read just before the frame came late (a busy machine).
        // A second look a moment later shows its values in this frame's period, not the next.
        // Nothing is painted before that look, so a label whose period ended is painted once,
        // with those values, not once now and again at the look.
        lookedAgain_ = true;
        FrameAt(Clock::now() + LateValuesLook);
        return;
    }
    // The window may have moved to a screen of another rate.
    const auto period = FramePeriod();
    PaintMarked(period);
    const auto now = Clock::now();
    lookedAgain_ = false;
    shownMoved_ = moved;
    // The next frame a frame period after this one's due time, never sooner.
    session_->SetValuesPace(period);
    nextFrame_ = (nextFrame_ == Clock::time_point{} || nextFrame_ + period < now)
                     ? now + period
                     : nextFrame_ + period;
    FrameAt(nextFrame_);
    // The units read their values just before the frame's due time, and reckon the frames
    // after it a period apart.
    session_->ValuesTakenNextAt(nextFrame_);
}

void MainForm::PaintMarked(std::chrono::nanoseconds framePeriod) {
    const session::UnitId current = ShownUnit();
    // Each box whose picture changed, with the parts of its inside that did (none: whole).
    std::array<std::pair<PictureBox*, drawing::AreaChange>,
               std::tuple_size_v<decltype(paintOrder_)>>
        changed{};
    std::size_t n = 0;
    const auto mark = [&](PictureBox* box, auto& shown, auto next, const auto& change) {
        if (next == shown) return;
        drawing::AreaChange parts;
        if (shown && next) parts = change(*shown, *next);
        shown = std::move(next);
        changed[n++] = {box, std::move(parts)};
    };
    const auto now = std::chrono::steady_clock::now();
    // Half a frame early counts: the frames' times wobble.
    const auto labelPeriod = LabelPeriod - framePeriod / 2;
    const auto labelDue = [&](const ShownPictures& shown) {
        return now >= shown.LabelSince + labelPeriod;
    };
    for (const PedalPanel* p : panels_) {
        ShownPictures& shown = shown_[static_cast<std::size_t>(session::IndexOf(p->Pedal()))];
        // A label held back is looked at again when its period is over; that alone is no
        // news of the unit (see Frame).
        const bool heldDue = shown.LabelHeld && labelDue(shown);
        bool& needRedraw = NeedRedrawOf(p->Pedal());
        if (!needRedraw && !heldDue) continue;
        needRedraw = false;
        const pedal::Channel* c = session_->PeekChannel(current, p->Pedal());
        std::optional<drawing::DeadZoneShape> deadZone;
        if (c && shown.DeadZone && shown.LabelOf == current && !labelDue(shown)) {
            // Within a label period of the last new text, for the same unit, the label shows
            // that text whatever the values' is: theirs is not even formatted, but looked at
            // when the period is over.
            deadZone = drawing::DeadZoneBarsOf(*c);
            if (deadZone) deadZone->Label = shown.DeadZone->Label;
            shown.LabelHeld = deadZone.has_value();
        } else {
            deadZone = c ? drawing::DeadZoneShapeOf(*c, separator_) : std::nullopt;
            shown.LabelHeld = false;
            if (deadZone && (!shown.DeadZone || deadZone->Label != shown.DeadZone->Label))
                shown.LabelSince = now;
        }
        shown.LabelOf = current;
        // The dead-zone bar's label repaints where the old and the new one differ in ink;
        // laying the new one out here saves its paint that.
        mark(p->pb_Deadzone, shown.DeadZone, std::move(deadZone),
             [&](const drawing::DeadZoneShape& was,
                 const drawing::DeadZoneShape& now) -> drawing::AreaChange {
                 drawing::AreaChange parts = drawing::DeadZoneChange(was, now);
                 if (!parts || was.Label == now.Label) return parts;
                 const drawing::LabelPlace at = drawing::DeadZoneLabelPlace(now);
                 const auto ink = drawing::QPainterCanvas::InkChange(
                     p->pb_Deadzone->Texts(), was.Label, now.Label, at.CentreX, at.Top);
                 if (!ink) return std::nullopt;
                 // The bar's strip and the runs of changed glyphs: a moving pedal changes the
                 // last digits of its two numbers, a few glyphs of a text the width of the bar.
                 for (const QRect& r : *ink)
                     parts->push_back({r.x(), r.y(), r.width(), r.height()});
                 return parts;
             });
        mark(p->pb_Input, shown.Input, c ? drawing::InputShapeOf(*c) : std::nullopt,
             drawing::InputChange);
        mark(p->pb_Output, shown.Output, c ? drawing::OutputShapeOf(*c) : std::nullopt,
             drawing::OutputChange);
        auto plot = c ? drawing::PlotShapeOf(*c) : std::nullopt;
        if (plot.has_value() != shown.Plot.has_value() || (plot && !plot->SameStill(*shown.Plot)))
            p->pb_Adjustment->StillChanged();  // a new curve, or none
        mark(p->pb_Adjustment, shown.Plot, std::move(plot), drawing::CrossHairChange);
    }
    // Painted at once, in the order of the window (see paintOrder_); through the toolkit's
    // paint events when the window cannot be painted now.
    std::array<PictureBox::Request, std::tuple_size_v<decltype(paintOrder_)>> requests;
    std::size_t asked = 0;
    for (PictureBox* box : paintOrder_)
        for (std::size_t i = 0; i < n; ++i) {
            if (changed[i].first != box) continue;
            PictureBox::Request& request = requests[asked];
            request.Box = box;
            request.Parts = nullptr;
            if (const drawing::AreaChange& parts = changed[i].second) {
                frameParts_[asked].clear();
                for (const drawing::AreaRect& r : *parts)
                    frameParts_[asked].emplace_back(r.X, r.Y, r.W, r.H);
                request.Parts = &frameParts_[asked];
            }
            ++asked;
        }
    const std::span<const PictureBox::Request> frame(requests.data(), asked);
    if (asked == 0 || PictureBox::PaintNow(frame)) return;
    for (const PictureBox::Request& r : frame) {
        if (r.Parts)
            r.Box->UpdateInside(*r.Parts);
        else
            r.Box->UpdateWhole();
    }
}

std::string MainForm::ShownLabel(session::Pedal pedal) const {
    const auto& shown = shown_[static_cast<std::size_t>(session::IndexOf(pedal))].DeadZone;
    return shown ? shown->Label : std::string();
}

// --- what the session tells the window -------------------------------------------------------

void MainForm::ValuesChanged(session::UnitId unit, session::PedalSet changed) {
    // Only the shown unit's pedals are marked; the others' values are kept for when they are.
    if (unit != ShownUnit()) return;
    for (const session::Pedal p : session::Pedals)
        if (changed.Has(p)) NeedRedrawOf(p) = true;
}

void MainForm::MessagesHandled(session::UnitId unit) {
    RequestFrame();
    if (unit == ShownUnit()) UpdateProfileState();
}

void MainForm::ChannelSettingsChanged(session::UnitId unit, session::Pedal p, bool) {
    if (unit != ShownUnit()) return;
    // The panel shows the channel inside ShowUnitSettings: what its handlers ask meanwhile
    // is no edit, and the session sends what showing allows (nothing while it tells of the
    // unit's own report).
    PanelOf(p).UpdateGUIFromChannel();
    UpdateProfileState();
}

void MainForm::KeepRecordsIn(const std::string& dir) {
    records_.reset();
    if (dir.empty()) return;
    std::string error;
    records_ = session::InForceRecords::Open(dir, error);
    if (!records_) Log(error + "; what the window leaves in force is not kept");
}

void MainForm::RestoreRecord(session::UnitId unit) {
    if (!records_ || !session_->Exists(unit)) return;
    using Hold = session::InForceRecords::HoldResult::Kind;
    const auto held = records_->Hold(*session_, unit, RecordLockWait);
    if (held.Result == Hold::Busy) Log(held.Reason + "; the unit's record is not read");
    if (held.Result != Hold::Held) return;
    using Kind = session::InForceRecords::RestoreResult::Kind;
    const auto restored = records_->Restore(*session_, unit);
    switch (restored.Result) {
        case Kind::Dropped:
            Log(restored.Reason + "; it is dropped and nothing of it was sent");
            break;
        case Kind::Blocked:
            Log(restored.Reason + "; nothing is kept there");
            break;
        case Kind::StoredChanged:
            Log("the stored settings of unit " +
                session::SerialText(session_->State(unit)->SerialNum) +
                " changed since settings were left in force on it; those are dropped");
            break;
        default:
            break;
    }
    records_->Release(unit);
}

void MainForm::KeepRecords() {
    if (!records_) return;
    // What was sent must have reached each unit before its record says so.
    const auto sending = [&] {
        const auto units = session_->Units();
        return std::any_of(units.begin(), units.end(),
                           [&](session::UnitId u) { return session_->SendPending(u); });
    };
    if (sending()) {
        QEventLoop loop;
        QTimer look;
        connect(&look, &QTimer::timeout, &loop, [&] {
            if (!sending()) loop.quit();
        });
        QTimer::singleShot(RecordLockWait, &loop, [&] { loop.quit(); });
        look.start(5);
        loop.exec();
    }
    for (const session::UnitId unit : session_->Units()) {
        if (records_->Hold(*session_, unit, RecordLockWait).Result !=
            session::InForceRecords::HoldResult::Kind::Held)
            continue;
        const auto kept = records_->Keep(*session_, unit);
        if (kept.Result == session::InForceRecords::KeepResult::Kind::Failed)
            Log("the settings left in force could not be kept: " + kept.Reason);
    }
}

void MainForm::SettingsReported(session::UnitId unit) {
    // A unit that greeted put its stored settings in force: what a program left in force on
    // it without storing it goes back in force, once, outside the session's dispatch.
    if (records_ &&
        std::find(recordsRead_.begin(), recordsRead_.end(), unit) == recordsRead_.end()) {
        recordsRead_.push_back(unit);
        QTimer::singleShot(0, this, [this, unit] { RestoreRecord(unit); });
    }
    // The confirmation of "Load setting from Pedal", once, when the settings have come; a
    // box opened here lets the poll run, which must not show it again.
    if (!ShowMessageLoadFromFW || !ShownUnit()) return;
    ShowMessageLoadFromFW = false;
    (void)unit;
    ShowText(LoadedText);
}

void MainForm::StoreConfirmed(session::UnitId) {
    // Closing and an update tell at their end of the stores they waited for, not of each.
    if (awaitingStores_) return;
    ShowText(SavedText);
}

void MainForm::BuildWarning(session::UnitId, std::uint16_t build) {
    ShowText(QString(BuildWarningText).arg(build).arg(pedal::RequiredBuildNum).toStdString());
}

void MainForm::ImageSent(session::UnitId unit) {
    // The updated unit restarts: its page is shown again when it is back.
    if (session_->Firmware().Unit() == unit) pages_.FollowRestart();
    ShowText(firmware::CompletionMessage);
}

void MainForm::UnitBack(session::UnitId unit) {
    if (pages_.UnitBack(unit)) {
        ShowPages();
        ShowUnit();
    }
}

void MainForm::IdentityChanged(session::UnitId unit) {
    if (unit == ShownUnit()) UpdateCurrentDevFWInfo();
    ShowUnitMarks();  // the tabs' tooltips name each unit
    // A warning about the unit's build waits for its settings, but not for ever.
    const auto s = session_->State(unit);
    if (s && s->BuildNum != pedal::RequiredBuildNum)
        QTimer::singleShot(BuildWarningWait, this,
                           [this, unit] { session_->ShowBuildWarning(unit); });
}

void MainForm::ShowText(const std::string& text) {
    prompts_.Message(text);
}

void MainForm::FirmwareProgress(const session::FirmwareUpdate& update) {
    using State = session::FirmwareUpdate::State;
    if (UpdateProgressForm* form = updateForm_.get()) {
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
    // Failed: the unit went away before the end.
    if (update.Current() == State::Failed) ShowText(UnitGoneDuringUpdateText);
}
