// The firmware update's progress window.
#include "UpdateProgressForm.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "firmware/Transfer.h"

UpdateProgressForm::UpdateProgressForm(std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), cancel_(std::move(cancel)) {
    setObjectName("UpdateProgressForm");
    setWindowTitle("Device update...");
    // A tool window with a title only: no close, minimise or maximise button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    if (parent) setFont(parent->font());  // a window does not inherit its owner's font

    // Positions are given for a font whose average character is 6 x 13 pixels.
    const QFontMetrics fm(font());
    // Example: a font averaging 7 by 15 pixels gives sx = 7/6 and sy = 15/13, so the 450 by 75
    // window becomes 525 by 87.
    const double sx = fm.averageCharWidth() / 6.0, sy = fm.height() / 13.0;
    const auto scaled = [&](int x, int y, int w, int h) {
        return QRect(qRound(x * sx), qRound(y * sy), qRound(w * sx), qRound(h * sy));
    };
    setFixedSize(scaled(0, 0, 450, 75).size());

    pb_update = new QProgressBar(this);
    pb_update->setObjectName("pb_update");
    pb_update->setGeometry(scaled(12, 12, 426, 23));
    // The 0 to 1000 range takes ProgressPermille's value, which is finer than the percentage shown
    // in the label.
    pb_update->setRange(0, 1000);
    pb_update->setValue(0);
    pb_update->setTextVisible(false);

    bt_updisable = new QPushButton("Cancel", this);
    bt_updisable->setObjectName("bt_updisable");
    bt_updisable->setGeometry(scaled(191, 46, 75, 23));
    connect(bt_updisable, &QPushButton::clicked, this, [this] { bt_updisable_Click(); });

    lb_byte = new QLabel("0/0", this);
    lb_byte->setObjectName("lb_byte");
    // Only the position is scaled; the size follows the text, so adjustSize runs again after each
    // text change.
    lb_byte->move(scaled(12, 51, 0, 0).topLeft());
    lb_byte->adjustSize();

    lb_percent = new QLabel("0 %", this);
    lb_percent->setObjectName("lb_percent");
    lb_percent->setGeometry(scaled(338, 46, 100, 23));
    lb_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    setTabOrder(pb_update, bt_updisable);
    setTabOrder(bt_updisable, lb_byte);

    // Centres the window on the parent's screen, or else on the primary one; without a screen it
    // stays where it was placed.
    if (const QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

void UpdateProgressForm::ShowProgress(std::uint64_t sent, std::uint64_t length) {
    lb_byte->setText(QString::fromStdString(firmware::ProgressText(sent, length)));
    lb_byte->adjustSize();
    pb_update->setValue(firmware::ProgressPermille(sent, length));
    lb_percent->setText(QString::fromStdString(firmware::ProgressPercentText(sent, length)));
}

void UpdateProgressForm::CloseForGood() {
    // This flag must be set before close(), or the close event would be ignored.
    FormCloseEnable = true;
    close();
}

void UpdateProgressForm::bt_updisable_Click() {
    // The cancel callback runs before the window closes; without a callback, the button only
    // closes the window.
    if (cancel_) cancel_();
    CloseForGood();
}

void UpdateProgressForm::closeEvent(QCloseEvent* e) {
    UpdateProgressForm_FormClosing(*e);
    if (e->isAccepted()) QDialog::closeEvent(e);
}

void UpdateProgressForm::UpdateProgressForm_FormClosing(QCloseEvent& e) {
    // Until CloseForGood, every close request is ignored, so the window stays open while the
    // update runs.
    if (!FormCloseEnable) e.ignore();
}

void UpdateProgressForm::reject() {
    // Escape arrives here; it is ignored until closing is enabled.
    if (FormCloseEnable) QDialog::reject();
}
