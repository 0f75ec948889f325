// The response curve by hand: dragging its handles on the plot, what the cursor and tooltip
// say over them, the captions of the curve boxes and the multipoint presets.
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <vector>

#include "PedalPanel.h"
#include "PictureBox.h"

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

void PedalPanel::BuildCurveExtras(int dy) {
    // Captions to the left of the boxes, in the group's margin, in the layout's units.
    auto caption = [&](QLabel*& l, const char* text, const char* pattern, QWidget* box) {
        l = new QLabel(text, gbAdjustment);
        l->setObjectName(QString(pattern).arg(name_));
        l->adjustSize();
        const QRect b = box->geometry();
        l->move(b.left() - l->width() - qRound(3 * scaleX_),
                b.top() + (b.height() - l->height()) / 2);
        l->setBuddy(box);
    };
    caption(lb_ExpValue, "Exponent", "lb_%1_ExpValue", nup_ExpValue);
    caption(lb_OPvalue, "Output", "lb_%1_OPvalue", nud_OPvalue);
    caption(lb_OPoffset, "Input offset", "lb_%1_OPoffset", nud_OPoffset);
    caption(lb_MPindex, "Point", "lb_%1_MPindex", nud_MPindex);
    caption(lb_MPvalue, "Output", "lb_%1_MPvalue", nud_MPvalue);

    tb_Presets = new QToolButton(gbAdjustment);
    tb_Presets->setObjectName(QString("tb_%1_Presets").arg(name_));
    tb_Presets->setText("Presets ▾");
    tb_Presets->setToolTip("Set the nine points to a ready-made curve");
    tb_Presets->setPopupMode(QToolButton::InstantPopup);
    tb_Presets->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Its text has the arrow; the style's own would cover the text's end.
    tb_Presets->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
    const QRect value = nud_MPvalue->geometry();
    tb_Presets->setGeometry(value.left(), Scaled(0, 268 + dy, 0, 0).top(), value.width(),
                            Scaled(0, 0, 0, 18).height());
    mn_Presets = new QMenu(tb_Presets);
    mn_Presets->setObjectName(QString("mn_%1_Presets").arg(name_));
    tb_Presets->setMenu(mn_Presets);
}

void PedalPanel::ConnectCurveExtras() {
    for (session::CurvePreset preset : session::AllCurvePresets) {
        QAction* a = mn_Presets->addAction(QString::fromStdString(session::NameOf(preset)));
        connect(a, &QAction::triggered, this, [this, preset] { ApplyPreset(preset); });
    }
    pb_Adjustment->setMouseTracking(true);
    pb_Adjustment->installEventFilter(this);
}

bool PedalPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != pb_Adjustment) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            return CurvePress(e->position().toPoint());
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (held_ && (e->buttons() & Qt::LeftButton)) {
                CurveDrag(e->position().toPoint());
                return true;
            }
            CurveHover(e->position().toPoint());
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton || !held_) return false;
            held_.reset();
            CurveHover(e->position().toPoint());
            return true;
        }
        case QEvent::ToolTip: {
            // The text of the handle under the mouse, or none.
            auto* e = static_cast<QHelpEvent*>(event);
            CurveHover(e->pos());
            const QString text = pb_Adjustment->toolTip();
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(e->globalPos(), text, pb_Adjustment);
            return true;
        }
        case QEvent::Leave:
            if (!held_) pb_Adjustment->unsetCursor();
            return false;
        default:
            return false;
    }
}

bool PedalPanel::CurvePress(QPoint at) {
    held_.reset();
    const pedal::Channel* c = owner_.ShownChannel(pedal_);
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
    held_ = HeldHandle{owner_.ShownUnit(), *grab, at, anchor};
    if (grab->Which == drawing::Handle::Kind::MultiPoint &&
        static_cast<int>(nud_MPindex->value()) != grab->Index + 1) {
        // The point editor shows the held point. Choosing a point changes no setting: its
        // handlers run as for a refresh, and nothing reaches the unit.
        owner_.ShowUnitSettings([&] { nud_MPindex->setValue(grab->Index + 1); },
                                session::Echo::None);
    }
    if (QToolTip::isVisible())
        QToolTip::showText(pb_Adjustment->mapToGlobal(at), HandleText(*grab), pb_Adjustment);
    return true;
}

void PedalPanel::CurveDrag(QPoint at) {
    if (!held_) return;
    if (held_->Unit != owner_.ShownUnit()) {
        held_.reset();  // the unit went, or another is shown
        return;
    }
    const pedal::Channel* c = owner_.ShownChannel(pedal_);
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
    const int point = static_cast<int>(nud_MPindex->value()) - 1;
    switch (held_->Grab.Which) {
        case drawing::Handle::Kind::MultiPoint: {
            const auto steps =
                StepsOf(*nud_MPvalue, Setting::MultiPointValue, session::TenthsFromBox);
            const std::int32_t now =
                c->MultiPointArray[static_cast<std::size_t>(held_->Grab.Index)];
            if (drawing::MultiPointAt(g, held_->Grab.Index, now).Y == target.y()) break;
            edits.push_back(
                {nud_MPvalue, Setting::MultiPointValue,
                 session::TenthsToBox(drawing::MultiPointValueAt(g, target.y(), steps))});
            break;
        }
        case drawing::Handle::Kind::OnePoint: {
            const auto value =
                StepsOf(*nud_OPvalue, Setting::OnePointValue, session::OnePointFromBox);
            const auto offset =
                StepsOf(*nud_OPoffset, Setting::OnePointOffset, session::OnePointFromBox);
            const drawing::AreaPoint now =
                drawing::OnePointAt(g, c->OnePointValue, c->OnePointOffset);
            if (now.Y != target.y())
                edits.push_back(
                    {nud_OPvalue, Setting::OnePointValue,
                     session::OnePointToBox(drawing::OnePointValueAt(g, target.y(), value))});
            if (now.X != target.x())
                edits.push_back(
                    {nud_OPoffset, Setting::OnePointOffset,
                     session::OnePointToBox(drawing::OnePointOffsetAt(g, target.x(), offset))});
            break;
        }
        case drawing::Handle::Kind::Exponential: {
            const auto steps = StepsOf(*nup_ExpValue, Setting::Exponent, session::ExponentFromBox);
            if (drawing::ExponentialRowAt(g, c->Exponent, held_->Anchor.x()) == target.y()) break;
            edits.push_back({nup_ExpValue, Setting::Exponent,
                             session::ExponentToBox(
                                 drawing::ExponentAt(g, held_->Anchor.x(), target.y(), steps))});
            break;
        }
    }
    // Only what changed is set and told, all of it at once: a step the boxes already show
    // changes nothing, a diagonal move of the one point is one edit. The boxes' own handlers
    // would tell each box apart, so they are held while the boxes follow.
    std::vector<SettingEdit> changed;
    for (const Edit& e : edits) {
        if (e.Box->value() == e.Value) continue;
        const QSignalBlocker hold(e.Box);
        e.Box->setValue(e.Value);
        changed.push_back({e.Which, e.Box->value(), point});
    }
    if (changed.empty()) return;
    owner_.Mark(pedal_);
    owner_.CurveDragged(pedal_, changed);
    QToolTip::showText(pb_Adjustment->mapToGlobal(at), HandleText(held_->Grab), pb_Adjustment);
}

void PedalPanel::CurveHover(QPoint at) {
    const pedal::Channel* c = owner_.ShownChannel(pedal_);
    const auto handle = c ? drawing::HandleAt(*c, at.x(), at.y()) : std::nullopt;
    if (!handle) {
        pb_Adjustment->unsetCursor();
        pb_Adjustment->setToolTip(QString());
        if (QToolTip::isVisible() && QToolTip::text().size() && !held_) QToolTip::hideText();
        return;
    }
    pb_Adjustment->setCursor(handle->Which == drawing::Handle::Kind::OnePoint ? Qt::SizeAllCursor
                                                                              : Qt::SizeVerCursor);
    const QString text = HandleText(*handle);
    pb_Adjustment->setToolTip(text);
    // A tooltip already up follows the handle under the mouse.
    if (QToolTip::isVisible() && QToolTip::text() != text)
        QToolTip::showText(pb_Adjustment->mapToGlobal(at), text, pb_Adjustment);
}

QString PedalPanel::HandleText(const drawing::Handle& handle) const {
    const pedal::Channel* c = owner_.ShownChannel(pedal_);
    if (!c) return {};
    // As the boxes show them: their decimals, the window's locale.
    const auto number = [this](const QDoubleSpinBox* box, double v) {
        return gb->locale().toString(v, 'f', box->decimals());
    };
    switch (handle.Which) {
        case drawing::Handle::Kind::MultiPoint:
            return QString("Point %1: input %2 %, output %3 %")
                .arg(handle.Index + 1)
                .arg((handle.Index + 1) * 10)
                .arg(number(nud_MPvalue,
                            session::ReadSetting(*c, Setting::MultiPointValue, handle.Index)));
        case drawing::Handle::Kind::OnePoint:
            return QString("Output %1 %, input offset %2 %")
                .arg(number(nud_OPvalue, session::ReadSetting(*c, Setting::OnePointValue)),
                     number(nud_OPoffset, session::ReadSetting(*c, Setting::OnePointOffset)));
        case drawing::Handle::Kind::Exponential:
            return QString("Exponent %1")
                .arg(number(nup_ExpValue, session::ReadSetting(*c, Setting::Exponent)));
    }
    return {};
}

void PedalPanel::ApplyPreset(session::CurvePreset preset) {
    if (!owner_.ShownChannel(pedal_)) return;
    owner_.Mark(pedal_);
    // The owner puts the nine points on the unit and shows the pedal again.
    owner_.PresetChosen(pedal_, preset);
}
