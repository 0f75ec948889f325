// The response curve by hand: dragging its handles on the plot, what the cursor and tooltip
// say over them, the captions of the curve boxes and the multipoint presets.
#include <QApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <vector>

#include "MainForm.h"
#include "PictureBox.h"
#include "session/SettingUnits.h"

using session::Setting;

namespace {

// A box's range and step in the channel's units, through the conversion `fromBox`.
template <typename FromBox>
drawing::FieldSteps StepsOf(const QDoubleSpinBox& box, Setting s, FromBox fromBox) {
    const std::int32_t min = fromBox(box.minimum());
    return {min, fromBox(box.maximum()),
            fromBox(box.minimum() + session::RangeOf(s).Resolution) - min};
}

}  // namespace

void MainForm::BuildCurveExtras(PedalControls& p, int dy) {
    // Captions to the left of the boxes, in the group's margin, in the layout's units.
    auto caption = [&](QLabel*& l, const char* text, const char* pattern, QWidget* box) {
        l = new QLabel(text, p.gbAdjustment);
        l->setObjectName(QString(pattern).arg(p.Name));
        l->adjustSize();
        const QRect b = box->geometry();
        l->move(b.left() - l->width() - qRound(3 * scaleX_),
                b.top() + (b.height() - l->height()) / 2);
        l->setBuddy(box);
    };
    caption(p.lb_ExpValue, "Exponent", "lb_%1_ExpValue", p.nup_ExpValue);
    caption(p.lb_OPvalue, "Output", "lb_%1_OPvalue", p.nud_OPvalue);
    caption(p.lb_OPoffset, "Input offset", "lb_%1_OPoffset", p.nud_OPoffset);
    caption(p.lb_MPindex, "Point", "lb_%1_MPindex", p.nud_MPindex);
    caption(p.lb_MPvalue, "Output", "lb_%1_MPvalue", p.nud_MPvalue);

    p.tb_Presets = new QToolButton(p.gbAdjustment);
    p.tb_Presets->setObjectName(QString("tb_%1_Presets").arg(p.Name));
    p.tb_Presets->setText("Presets ▾");
    p.tb_Presets->setToolTip("Set the nine points to a ready-made curve");
    p.tb_Presets->setPopupMode(QToolButton::InstantPopup);
    p.tb_Presets->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Its text has the arrow; the style's own would cover the text's end.
    p.tb_Presets->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
    const QRect value = p.nud_MPvalue->geometry();
    p.tb_Presets->setGeometry(value.left(), Scaled(0, 268 + dy, 0, 0).top(), value.width(),
                              Scaled(0, 0, 0, 18).height());
    p.mn_Presets = new QMenu(p.tb_Presets);
    p.mn_Presets->setObjectName(QString("mn_%1_Presets").arg(p.Name));
    p.tb_Presets->setMenu(p.mn_Presets);
}

void MainForm::ConnectCurveExtras(PedalControls& p) {
    for (session::CurvePreset preset : session::AllCurvePresets) {
        QAction* a = p.mn_Presets->addAction(QString::fromStdString(session::NameOf(preset)));
        connect(a, &QAction::triggered, this, [this, &p, preset] { ApplyPreset(p, preset); });
    }
    p.pb_Adjustment->setMouseTracking(true);
    p.pb_Adjustment->installEventFilter(this);
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    PedalControls* owner = nullptr;
    for (PedalControls& p : pedals_)
        if (watched == p.pb_Adjustment) owner = &p;
    if (watched == scrollArea->viewport() && event->type() == QEvent::Wheel)
        return ShiftWheel(static_cast<QWheelEvent*>(event));
    if (!owner) return QWidget::eventFilter(watched, event);
    PedalControls& p = *owner;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            return CurvePress(p, e->position().toPoint());
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (held_ && held_->Pedal == p.Pedal && (e->buttons() & Qt::LeftButton)) {
                CurveDrag(p, e->position().toPoint());
                return true;
            }
            CurveHover(p, e->position().toPoint());
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton || !held_) return false;
            held_.reset();
            CurveHover(p, e->position().toPoint());
            return true;
        }
        case QEvent::ToolTip: {
            // The text of the handle under the mouse, or none.
            auto* e = static_cast<QHelpEvent*>(event);
            CurveHover(p, e->pos());
            const QString text = p.pb_Adjustment->toolTip();
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(e->globalPos(), text, p.pb_Adjustment);
            return true;
        }
        case QEvent::Leave:
            if (!held_) p.pb_Adjustment->unsetCursor();
            return false;
        default:
            return false;
    }
}

bool MainForm::CurvePress(PedalControls& p, QPoint at) {
    held_.reset();
    const pedal::Channel* c = session_->PeekChannel(ShownUnit(), p.Pedal);
    if (!c) return false;
    const auto grab = drawing::HandleAt(*c, at.x(), at.y());
    if (!grab) return false;
    QPoint anchor(grab->At.X, grab->At.Y);
    if (grab->Which == drawing::Handle::Kind::Exponential) {
        // The curve is dragged by one column: the pressed one, kept off the ends, where every
        // exponent draws nearly alike.
        const drawing::PlotGeometry g = drawing::PlotGeometryOf(*c);
        const int w = g.W - 11;
        const int column = std::clamp(at.x(), 10 + w / 8, 10 + w - w / 8);
        anchor = QPoint(column, drawing::ExponentialRowAt(g, c->Exponent, column));
    }
    held_ = HeldHandle{ShownUnit(), p.Pedal, *grab, at, anchor};
    if (grab->Which == drawing::Handle::Kind::MultiPoint &&
        static_cast<int>(p.nud_MPindex->value()) != grab->Index + 1) {
        // The point editor shows the held point. Choosing a point changes no setting: its
        // handlers run as showing the unit's settings, and nothing is sent.
        const session::ShownSettings showing =
            session_->ShowSettings(ShownUnit(), session::Echo::None);
        p.nud_MPindex->setValue(grab->Index + 1);
    }
    if (QToolTip::isVisible())
        QToolTip::showText(p.pb_Adjustment->mapToGlobal(at), HandleText(p, *grab), p.pb_Adjustment);
    return true;
}

void MainForm::CurveDrag(PedalControls& p, QPoint at) {
    if (!held_) return;
    if (held_->Unit != ShownUnit()) {
        held_.reset();  // the unit went, or another is shown
        return;
    }
    const pedal::Channel* c = session_->PeekChannel(held_->Unit, p.Pedal);
    if (!c) return;
    const drawing::PlotGeometry g = drawing::PlotGeometryOf(*c);
    const QPoint target = held_->Anchor + (at - held_->Press);
    // The boxes the step sets, with their new values. Where the handle is drawn on the target
    // pixel already, its value stays (of several values drawn on one pixel the inverse gives
    // the one nearest the exact inverse, which need not be the one the box holds).
    struct Edit {
        QDoubleSpinBox* Box;
        Setting Which;
        double Value;
    };
    std::vector<Edit> edits;
    const int point = static_cast<int>(p.nud_MPindex->value()) - 1;
    switch (held_->Grab.Which) {
        case drawing::Handle::Kind::MultiPoint: {
            const auto steps =
                StepsOf(*p.nud_MPvalue, Setting::MultiPointValue, session::TenthsFromBox);
            const std::int32_t now =
                c->MultiPointArray[static_cast<std::size_t>(held_->Grab.Index)];
            if (drawing::MultiPointAt(g, held_->Grab.Index, now).Y == target.y()) break;
            edits.push_back(
                {p.nud_MPvalue, Setting::MultiPointValue,
                 session::TenthsToBox(drawing::MultiPointValueAt(g, target.y(), steps))});
            break;
        }
        case drawing::Handle::Kind::OnePoint: {
            const auto value =
                StepsOf(*p.nud_OPvalue, Setting::OnePointValue, session::OnePointFromBox);
            const auto offset =
                StepsOf(*p.nud_OPoffset, Setting::OnePointOffset, session::OnePointFromBox);
            const drawing::AreaPoint now =
                drawing::OnePointAt(g, c->OnePointValue, c->OnePointOffset);
            if (now.Y != target.y())
                edits.push_back(
                    {p.nud_OPvalue, Setting::OnePointValue,
                     session::OnePointToBox(drawing::OnePointValueAt(g, target.y(), value))});
            if (now.X != target.x())
                edits.push_back(
                    {p.nud_OPoffset, Setting::OnePointOffset,
                     session::OnePointToBox(drawing::OnePointOffsetAt(g, target.x(), offset))});
            break;
        }
        case drawing::Handle::Kind::Exponential: {
            const auto steps =
                StepsOf(*p.nup_ExpValue, Setting::Exponent, session::ExponentFromBox);
            if (drawing::ExponentialRowAt(g, c->Exponent, held_->Anchor.x()) == target.y()) break;
            edits.push_back({p.nup_ExpValue, Setting::Exponent,
                             session::ExponentToBox(
                                 drawing::ExponentAt(g, held_->Anchor.x(), target.y(), steps))});
            break;
        }
    }
    // Only what changed is set and sent, all of it at once: a step the boxes already show sends
    // nothing, a diagonal move of the one point one configuration. The boxes' own handlers
    // would send each box apart, so they are held while the boxes follow.
    std::vector<session::SettingValue> changed;
    for (const Edit& e : edits) {
        if (e.Box->value() == e.Value) continue;
        const QSignalBlocker hold(e.Box);
        e.Box->setValue(e.Value);
        changed.push_back({e.Which, e.Box->value(), point});
    }
    if (changed.empty()) return;
    Mark(p);
    session_->SetSettings(held_->Unit, p.Pedal, changed);
    UpdateProfileState();
    QToolTip::showText(p.pb_Adjustment->mapToGlobal(at), HandleText(p, held_->Grab),
                       p.pb_Adjustment);
}

void MainForm::CurveHover(PedalControls& p, QPoint at) {
    const pedal::Channel* c = session_->PeekChannel(ShownUnit(), p.Pedal);
    const auto handle = c ? drawing::HandleAt(*c, at.x(), at.y()) : std::nullopt;
    if (!handle) {
        p.pb_Adjustment->unsetCursor();
        p.pb_Adjustment->setToolTip(QString());
        if (QToolTip::isVisible() && QToolTip::text().size() && !held_) QToolTip::hideText();
        return;
    }
    p.pb_Adjustment->setCursor(
        handle->Which == drawing::Handle::Kind::OnePoint ? Qt::SizeAllCursor : Qt::SizeVerCursor);
    const QString text = HandleText(p, *handle);
    p.pb_Adjustment->setToolTip(text);
    // A tooltip already up follows the handle under the mouse.
    if (QToolTip::isVisible() && QToolTip::text() != text)
        QToolTip::showText(p.pb_Adjustment->mapToGlobal(at), text, p.pb_Adjustment);
}

QString MainForm::HandleText(const PedalControls& p, const drawing::Handle& handle) const {
    const pedal::Channel* c = session_->PeekChannel(ShownUnit(), p.Pedal);
    if (!c) return {};
    // As the boxes show them: their decimals, the window's locale.
    const auto number = [this](const QDoubleSpinBox* box, double v) {
        return locale().toString(v, 'f', box->decimals());
    };
    switch (handle.Which) {
        case drawing::Handle::Kind::MultiPoint:
            return QString("Point %1: input %2 %, output %3 %")
                .arg(handle.Index + 1)
                .arg((handle.Index + 1) * 10)
                .arg(number(p.nud_MPvalue,
                            session::ReadSetting(*c, Setting::MultiPointValue, handle.Index)));
        case drawing::Handle::Kind::OnePoint:
            return QString("Output %1 %, input offset %2 %")
                .arg(number(p.nud_OPvalue, session::ReadSetting(*c, Setting::OnePointValue)),
                     number(p.nud_OPoffset, session::ReadSetting(*c, Setting::OnePointOffset)));
        case drawing::Handle::Kind::Exponential:
            return QString("Exponent %1")
                .arg(number(p.nup_ExpValue, session::ReadSetting(*c, Setting::Exponent)));
    }
    return {};
}

void MainForm::ApplyPreset(PedalControls& p, session::CurvePreset preset) {
    if (!session_->PeekChannel(ShownUnit(), p.Pedal)) return;
    Mark(p);
    session_->SetCurve(ShownUnit(), p.Pedal, pedal::CALCTYPE::MultiPoint,
                       session::PresetSettings(preset));
    // The controls show the pedal again; what they set is what was just sent.
    {
        const session::ShownSettings showing =
            session_->ShowSettings(ShownUnit(), session::Echo::None);
        UpdateGUIFromChannel(p);
    }
    UpdateProfileState();
}
