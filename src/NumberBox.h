// The window's number box. It holds only multiples of its resolution (the dead-zone boxes
// show three decimals of a setting kept in hundredths of a percent; with a resolution of
// 0.01 every value such a box holds is a setting exactly). A typed number reaches the box's
// value once, when the edit is committed (Enter, focus leaving, an arrow or wheel step), and
// a typed number outside the range is brought to the nearest bound then, not cut while being
// typed. The wheel edits only a box that has keyboard focus; otherwise it scrolls the page.
#pragma once

#include <QDoubleSpinBox>
#include <optional>

class NumberBox : public QDoubleSpinBox {
  public:
    NumberBox(QWidget* parent, double resolution);

    double Resolution() const { return resolution_; }
    double Snap(double v) const;

    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

  protected:
    void wheelEvent(QWheelEvent* event) override;

  private:
    // The number a typed text stands for, when it is one this box could show but for its
    // range (no more decimals than shown); nothing otherwise.
    std::optional<double> TypedNumber(const QString& input) const;

    double resolution_;
};
