#include "NumberBox.h"

#include <QWheelEvent>
#include <algorithm>
#include <cmath>

NumberBox::NumberBox(QWidget* parent, double resolution)
    : QDoubleSpinBox(parent), resolution_(resolution) {
    // A half-typed number ("9" on the way to "90") must never reach the unit.
    setKeyboardTracking(false);
    // Clicking or tabbing gives focus; the wheel does not (WheelFocus would).
    setFocusPolicy(Qt::StrongFocus);
}

double NumberBox::Snap(double v) const {
    return std::round(v / resolution_) * resolution_;
}

double NumberBox::valueFromText(const QString& text) const {
    return Snap(QDoubleSpinBox::valueFromText(text));
}

std::optional<double> NumberBox::TypedNumber(const QString& input) const {
    const QLocale loc = locale();
    QString text = input.trimmed();
    text.remove(loc.groupSeparator());
    for (const QChar ch : text)
        if (!ch.isDigit() && QString(ch) != loc.decimalPoint() &&
            QString(ch) != loc.negativeSign() && QString(ch) != loc.positiveSign())
            return std::nullopt;  // no exponents, no other letters
    const qsizetype point = text.indexOf(loc.decimalPoint());
    if (point >= 0 && text.size() - point - 1 > decimals()) return std::nullopt;
    bool ok = false;
    const double v = loc.toDouble(text, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

QValidator::State NumberBox::validate(QString& input, int& pos) const {
    const QValidator::State state = QDoubleSpinBox::validate(input, pos);
    if (state != QValidator::Invalid) return state;
    // A whole number beyond the range may still be typed; committing it brings it into range
    // (fixup), instead of the keystroke that left the range being refused ("60" giving 6).
    return TypedNumber(input) ? QValidator::Intermediate : QValidator::Invalid;
}

void NumberBox::fixup(QString& input) const {
    if (const auto v = TypedNumber(input)) {
        input = textFromValue(std::clamp(*v, minimum(), maximum()));
        return;
    }
    QDoubleSpinBox::fixup(input);
}

void NumberBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // goes on to the parent: the page scrolls, the setting stays
        return;
    }
    QDoubleSpinBox::wheelEvent(event);
}
