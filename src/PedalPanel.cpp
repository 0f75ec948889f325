// A pedal's panel: its controls built and laid out, their handlers, and the pedal's channel
// shown in them. Positions are the layout's (see MainFormLayout.cpp), scaled as the window's.
#include "PedalPanel.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <utility>

#include "NumberBox.h"
#include "PictureBox.h"

using session::Setting;

namespace {

// Sets the object name and hands back the same pointer with its own type, so a control can be
// built, named and stored in one expression.
template <typename W>
W* Named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

// Stores the pedal's tag as a dynamic "tag" property. Each control of one panel gets the same tag
// from TagOf, except the output limit box.
void Tag(QObject* o, const QString& tag) {
    o->setProperty("tag", tag);
}

// The names of a pedal's two dead-zone labels, as they have always been.
std::pair<QString, QString> DeadZoneLabelNames(session::Pedal pedal) {
    // Throttle has no case of its own. It and any value not listed fall through to the pair
    // returned after the switch.
    switch (pedal) {
        case session::Pedal::Clutch:
            return {"label6", "label5"};
        case session::Pedal::Break:
            return {"lb_Break_startdead", "lb_Break_enddead"};
        case session::Pedal::Throttle:
            break;
    }
    return {"label9", "label8"};
}

}  // namespace

// The panel keeps a reference to the owner, so the owner must outlive it. Every handler below
// reports to it.
PedalPanel::PedalPanel(session::Pedal pedal, Owner& owner)
    : pedal_(pedal), name_(session::NameOf(pedal)), owner_(owner) {}

// Each coordinate is scaled and rounded on its own. For example, with scaleX 1.5, x 19 gives 28.5,
// which rounds to 29, and width 400 gives 600. So edges can be off by a pixel from scaled sums.
QRect PedalPanel::Scaled(int x, int y, int w, int h) const {
    return QRect(qRound(x * scaleX_), qRound(y * scaleY_), qRound(w * scaleX_),
                 qRound(h * scaleY_));
}

// Build must run before Connect, which wires the controls made here. The scale is stored first
// because every Scaled call, including those in the lambdas, reads it.
void PedalPanel::Build(QWidget* page, double scaleX, double scaleY) {
    using session::RangeOf;
    scaleX_ = scaleX;
    scaleY_ = scaleY;
    // The brake panel has no press button, so its calibration group is 31 shorter and its
    // dead-zone row sits 29 higher (116 becomes 87).
    const bool brake = pedal_ == session::Pedal::Break;
    const QString tag = session::TagOf(pedal_);
    // Panels sit 406 apart at 400 wide: index 0, 1 and 2 start at 19, 425 and 831 before scaling.
    const int groupX = 19 + 406 * session::IndexOf(pedal_);
    auto name = [&](const char* pattern) { return QString(pattern).arg(name_); };
    auto spin = [&](QDoubleSpinBox*& box, const QString& objName, QWidget* parent, QRect geom,
                    const session::SettingRange& r, bool tagged = true) {
        box = Named(new NumberBox(parent, r.Resolution), objName);
        box->setGeometry(geom);
        // Decimals are set before the range and value because a QDoubleSpinBox rounds both to its
        // current decimals.
        box->setDecimals(r.Decimals);
        box->setRange(r.Min, r.Max);
        box->setSingleStep(r.Step);
        box->setValue(r.Initial);
        if (tagged) Tag(box, tag);
    };
    auto label = [&](QLabel*& l, const QString& objName, const char* text, QWidget* parent, int x,
                     int y) {
        l = Named(new QLabel(text, parent), objName);
        // Only the position is scaled. The size comes from the text via adjustSize.
        l->move(Scaled(x, y, 0, 0).topLeft());
        l->adjustSize();  // labels size themselves to their text
    };

    gb = Named(new QGroupBox(name_, page), name("gb_%1"));
    gb->setGeometry(Scaled(groupX, 82, 400, 496));

    gbCalibration = Named(new QGroupBox("Calibration", gb), name("gb_%1Calibration"));
    gbCalibration->setGeometry(Scaled(6, 19, 388, brake ? 136 : 167));
    pb_Deadzone = Named(new PictureBox(gbCalibration, true), name("pb_%1_Deadzone"));
    pb_Deadzone->setGeometry(Scaled(6, 19, 376, 27));
    Tag(pb_Deadzone, tag);
    bt_RestHit =
        Named(new QPushButton("Set pedal to rest position and hit this button", gbCalibration),
              name("bt_%1_RestHit"));
    bt_RestHit->setGeometry(Scaled(6, 52, 376, 23));
    Tag(bt_RestHit, tag);
    // bt_PressHit is made only for clutch and throttle. Connect wires it only when it exists.
    if (!brake) {
        bt_PressHit =
            Named(new QPushButton("Press pedal all to way down and hit this button", gbCalibration),
                  name("bt_%1_PressHit"));
        bt_PressHit->setGeometry(Scaled(6, 81, 376, 23));
        Tag(bt_PressHit, tag);
    }
    const int deadY = brake ? 87 : 116;
    const auto [startLabel, endLabel] = DeadZoneLabelNames(pedal_);
    spin(nud_startdead, name("nud_%1_startdead"), gbCalibration, Scaled(6, deadY, 130, 20),
         RangeOf(Setting::StartDeadZone));
    spin(nud_enddead, name("nud_%1_enddead"), gbCalibration, Scaled(252, deadY, 130, 20),
         RangeOf(Setting::EndDeadZone));
    label(lb_startdead, startLabel, "Startpoint Deadzone", gbCalibration, 33, deadY + 26);
    label(lb_enddead, endLabel, brake ? "Maximum Break Force" : "Endpoint Deadzone", gbCalibration,
          247, deadY + 26);

    // The brake's adjustment rows move down 35 to leave room for the output limit row. Its group
    // starts 31 higher and is 31 taller, so both variants end at 489.
    const int dy = brake ? 35 : 0;
    gbAdjustment = Named(new QGroupBox("Adjustment", gb), name("gb_%1_Adjustment"));
    gbAdjustment->setGeometry(brake ? Scaled(6, 161, 388, 328) : Scaled(6, 192, 388, 297));
    QWidget* adj = gbAdjustment;
    if (brake) {
        label(lb_OutputLimit, "lb_Break_OutputLimit", "Break Output Limit", adj, 120, 22);
        // The output limit box is untagged (the last argument), matching EditChannel, which does
        // not mark the pedal for it.
        spin(nud_outputlimit, "nud_Break_outputlimit", adj, Scaled(249, 19, 100, 20),
             RangeOf(Setting::OutputLimit), false);
    }
    auto radio = [&](QRadioButton*& rb, const char* pattern, const char* text, int x, int y) {
        rb = Named(new QRadioButton(text, adj), name(pattern));
        rb->move(Scaled(x, y + dy, 0, 0).topLeft());
        rb->adjustSize();
        Tag(rb, tag);
        // The group is one Tab stop, on its checked button; the arrow keys move within it.
        rb->setFocusPolicy(Qt::ClickFocus);
        // The lambda's context is the button itself, so the connection ends with the button.
        QObject::connect(rb, &QRadioButton::toggled, rb, [rb](bool checked) {
            rb->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
    };
    radio(rb_Linear, "rb_%1_Linear", "Linear", 23, 32);
    // Handlers are wired later in Connect, so this initial check does not reach the owner.
    rb_Linear->setChecked(true);
    radio(rb_Exponential, "rb_%1_Exponential", "Exponential", 23, 55);
    // The curve boxes stand right of their captions (BuildCurveExtras), clear of the plot.
    spin(nup_ExpValue, name("nup_%1_ExpValue"), adj, Scaled(66, 78 + dy, 54, 20),
         RangeOf(Setting::Exponent));
    radio(rb_OnePoint, "rb_%1_OnePoint", "One Point", 24, 121);
    spin(nud_OPvalue, name("nud_%1_OPvalue"), adj, Scaled(66, 144 + dy, 54, 20),
         RangeOf(Setting::OnePointValue));
    spin(nud_OPoffset, name("nud_%1_OPoffset"), adj, Scaled(66, 170 + dy, 54, 20),
         RangeOf(Setting::OnePointOffset));
    // The multipoint rows sit a little higher than the others' spacing, leaving the presets
    // button a row below them.
    radio(rb_MultiPoint, "rb_%1_MultiPoint", "Multi Point", 24, 198);
    spin(nud_MPindex, name("nud_%1_MPindex"), adj, Scaled(66, 220 + dy, 54, 20),
         session::PointIndexRange);
    spin(nud_MPvalue, name("nud_%1_MPvalue"), adj, Scaled(66, 244 + dy, 54, 20),
         RangeOf(Setting::MultiPointValue));

    pb_Input = Named(new PictureBox(adj, true), name("pb_%1_Input"));
    pb_Input->setGeometry(Scaled(133, 27 + dy, 200, 25));
    Tag(pb_Input, tag);
    label(lb_Input, name("lb_%1_Input"), "Input", adj, 209, 58 + dy);
    pb_Adjustment = Named(new PictureBox(adj, false), name("pb_%1_Adjustment"));
    pb_Adjustment->setGeometry(Scaled(123, 75 + dy, 210, 209));
    Tag(pb_Adjustment, tag);
    pb_Output = Named(new PictureBox(adj, true), name("pb_%1_Output"));
    pb_Output->setGeometry(Scaled(347, 75 + dy, 29, 199));
    Tag(pb_Output, tag);
    label(lb_Output, name("lb_%1_Output"), "Output", adj, 340, 275 + dy);
    BuildCurveExtras(dy);
}

void PedalPanel::Connect() {
    // Each box reports its own Setting. The owner receives the box's current value, not a value
    // captured at connect time.
    auto onValue = [this](QDoubleSpinBox* box, Setting s) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, box, s] { EditChannel(box, s); });
    };
    onValue(nud_startdead, Setting::StartDeadZone);
    onValue(nud_enddead, Setting::EndDeadZone);
    onValue(nup_ExpValue, Setting::Exponent);
    onValue(nud_OPvalue, Setting::OnePointValue);
    onValue(nud_OPoffset, Setting::OnePointOffset);
    onValue(nud_MPvalue, Setting::MultiPointValue);
    // Only the brake panel has an output limit box.
    if (nud_outputlimit) onValue(nud_outputlimit, Setting::OutputLimit);
    // The index box changes which point is shown rather than a setting, so it gets its own handler
    // instead of EditChannel.
    connect(nud_MPindex, &QDoubleSpinBox::valueChanged, this,
            [this] { nud_MPindex_ValueChanged(); });

    // Each button's toggle reports that button's curve type. The checked flag passed by toggled is
    // not looked at.
    auto onRadio = [this](QRadioButton* rb, pedal::CALCTYPE type) {
        connect(rb, &QRadioButton::toggled, this,
                [this, type] { rb_CurveType_CheckedChanged(type); });
    };
    onRadio(rb_Linear, pedal::CALCTYPE::Linear);
    onRadio(rb_Exponential, pedal::CALCTYPE::Exponential);
    onRadio(rb_OnePoint, pedal::CALCTYPE::OnePoint);
    onRadio(rb_MultiPoint, pedal::CALCTYPE::MultiPoint);

    connect(bt_RestHit, &QPushButton::clicked, this, [this] { bt_RestHit_Click(); });
    if (bt_PressHit)
        connect(bt_PressHit, &QPushButton::clicked, this, [this] { bt_PressHit_Click(); });
    ConnectCurveExtras();
}

// --- the handlers ---------------------------------------------------------------------------

void PedalPanel::EditChannel(QDoubleSpinBox* box, Setting s) {
    // A tagged control marks its pedal for repainting; the output limit box has no tag.
    if (s != Setting::OutputLimit) owner_.Mark(pedal_);
    // The index box is one-based and the owner takes a zero-based point, so a box showing 3 gives
    // point 2. The point is passed with every setting, not only the multipoint value.
    const int point = static_cast<int>(nud_MPindex->value()) - 1;  // the point the index shows
    owner_.SettingEdited(pedal_, s, box->value(), point);
}

void PedalPanel::rb_CurveType_CheckedChanged(pedal::CALCTYPE type) {
    owner_.Mark(pedal_);
    owner_.CurveTypeChosen(pedal_, type);
}

// The pedal is marked even when there is no shown channel and nothing else is done.
void PedalPanel::nud_MPindex_ValueChanged() {
    owner_.Mark(pedal_);
    const pedal::Channel* c = owner_.ShownChannel(pedal_);
    const int i = static_cast<int>(nud_MPindex->value()) - 1;
    // Points run from 0 to 8. A missing channel or an index outside that range leaves the value
    // box unchanged.
    if (!c || i < 0 || i > 8) return;
    // The value comes from the owner's shown channel, so it is the stored value of the newly
    // chosen point.
    const double shown = session::ReadSetting(*c, Setting::MultiPointValue, i);
    // Showing another point is not an edit of it: the point keeps its stored value.
    owner_.ShowUnitSettings([&] { nud_MPvalue->setValue(shown); }, session::Echo::Known);
    owner_.PointChosen(pedal_, i);
}

void PedalPanel::bt_RestHit_Click() {
    owner_.Mark(pedal_);
    owner_.Calibrate(pedal_, End::Rest);
}

void PedalPanel::bt_PressHit_Click() {
    owner_.Mark(pedal_);
    owner_.Calibrate(pedal_, End::Press);
}

// --- showing a channel ----------------------------------------------------------------------

void PedalPanel::UpdateGUIFromChannel() {
    // With no shown channel, the controls keep whatever they show.
    const pedal::Channel* shown = owner_.ShownChannel(pedal_);
    if (!shown) return;
    // A copy: setting the controls runs their handlers, which the owner acts on.
    const pedal::Channel c = *shown;
    const auto value = [&](Setting s, int point = 0) { return session::ReadSetting(c, s, point); };
    // A box shows the nearest value it can hold; the channel keeps what the unit reported
    // until the user edits that box: the owner's session sees the settings are on show.
    owner_.ShowUnitSettings(
        [&] {
            nud_startdead->setValue(value(Setting::StartDeadZone));
            nud_enddead->setValue(value(Setting::EndDeadZone));
            if (nud_outputlimit) nud_outputlimit->setValue(value(Setting::OutputLimit));
            // The curve button is set before the curve values, all inside the same
            // ShowUnitSettings call.
            switch (c.CalcType) {
                case pedal::CALCTYPE::Linear:
                    rb_Linear->setChecked(true);
                    break;
                case pedal::CALCTYPE::Exponential:
                    rb_Exponential->setChecked(true);
                    break;
                case pedal::CALCTYPE::OnePoint:
                    rb_OnePoint->setChecked(true);
                    break;
                case pedal::CALCTYPE::MultiPoint:
                    rb_MultiPoint->setChecked(true);
                    break;
                default:
                    break;  // an unknown type leaves the buttons as they are
            }
            nup_ExpValue->setValue(value(Setting::Exponent));
            nud_OPvalue->setValue(value(Setting::OnePointValue));
            nud_OPoffset->setValue(value(Setting::OnePointOffset));
            // Setting the index to 1 runs nud_MPindex_ValueChanged only if the index was not 1
            // already, since valueChanged fires only on a change. The next line sets point 0's
            // value either way, so the value box always matches the index shown.
            nud_MPindex->setValue(1);
            nud_MPvalue->setValue(value(Setting::MultiPointValue, 0));
        },
        session::Echo::Known);
}
