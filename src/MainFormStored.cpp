// Live and stored settings in the window: the unstored mark on each unit's tab and beside the
// store button, the tabs' tooltips naming each unit, the question before the window closes
// and the confirmation before a reset.
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

#include "MainForm.h"

namespace {

session::UnitId UnitOfTab(QWidget* page) {
    return session::UnitId{page->property("unit").toULongLong()};
}

// The dot a tab shows while its unit has changes not stored in it.
QIcon UnstoredIcon() {
    QPixmap dot(16, 16);
    dot.fill(Qt::transparent);
    QPainter g(&dot);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(UnstoredColor.darker(140), 1));
    g.setBrush(UnstoredColor);
    g.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    return QIcon(dot);
}

}  // namespace

QString MainForm::UnitTip(session::UnitId unit) const {
    const auto state = session_->State(unit);
    if (!state) return {};
    const QString name = QString::fromStdString(UnitName(unit));
    // A unit says who it is in its greeting: until then its serial and build are not known.
    if (state->SerialNum == 0 && state->BuildNum == 0)
        return name + "\nSerial number: not known yet\nFirmware build: not known yet";
    return name +
           "\nSerial number: " + QString::fromStdString(session::SerialText(state->SerialNum)) +
           "\nFirmware build: " + QString::number(state->BuildNum) + " (" +
           QString::fromStdString(session::BuildDateText(state->BuildDate)) + ")";
}

void MainForm::ShowUnitMarks() {
    static const QIcon dot = UnstoredIcon();
    for (int i = 0; i < tc_Product->count(); ++i) {
        const session::UnitId unit = UnitOfTab(tc_Product->widget(i));
        const bool unstored = session_->Unstored(unit);
        // The caption stays "Quorvane #n"; the mark is the tab's icon.
        if (unstored != !tc_Product->tabIcon(i).isNull())
            tc_Product->setTabIcon(i, unstored ? dot : QIcon());
        const QString tip = UnitTip(unit);
        if (tc_Product->tabToolTip(i) != tip) tc_Product->setTabToolTip(i, tip);
    }
    lb_Unstored->setVisible(session_->Unstored(ShownUnit()));
}

void MainForm::UnstoredChanged(session::UnitId) {
    ShowUnitMarks();
}

// --- closing -------------------------------------------------------------------------------

void MainForm::closeEvent(QCloseEvent* event) {
    // While the window waits for stores, it stays as it is.
    if (awaitingStores_ || !ConfirmClose()) {
        event->ignore();
        return;
    }
    // What is left in force without being stored is kept for the next program.
    KeepRecords();
    QWidget::closeEvent(event);
}

void MainForm::CommitTypedEdit() {
    // A number typed without Enter reaches the unit only when the box loses focus, which a
    // close does after the question, and a timer's work never does.
    auto* box = qobject_cast<QAbstractSpinBox*>(focusWidget());
    if (box && content->isAncestorOf(box)) box->interpretText();
}

bool MainForm::ConfirmClose() {
    CommitTypedEdit();
    const std::vector<session::UnitId> unstored = session_->UnstoredUnits();
    if (unstored.empty()) return true;
    std::vector<std::string> names;
    for (const session::UnitId u : unstored)
        names.push_back(UnitName(u));
    const prompts::StoreAnswer answer =
        prompts_.AskStore(NamesText(UnstoredBeforeCloseText, names), UnstoredCaption);
    switch (answer) {
        case prompts::StoreAnswer::Cancel:
            return false;
        case prompts::StoreAnswer::DontStore:
            return true;
        case prompts::StoreAnswer::Store:
            StoreBeforeClose(unstored, names);
            return true;
    }
    return false;
}

void MainForm::StoreBeforeClose(const std::vector<session::UnitId>& units,
                                const std::vector<std::string>& names) {
    // The question let the poll run: a unit may have gone meanwhile, or been stored.
    std::vector<std::string> gone;
    std::vector<std::pair<session::UnitId, std::string>> asked;
    std::vector<session::UnitId> waited;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!session_->Exists(units[i]))
            gone.push_back(names[i]);
        else if (session_->Unstored(units[i]) && session_->Store(units[i]) == session::Sent::Done) {
            asked.emplace_back(units[i], names[i]);
            waited.push_back(units[i]);
        }
    }
    AwaitStores(waited);
    std::vector<std::string> late;
    for (const auto& [unit, name] : asked) {
        if (!session_->Exists(unit))
            gone.push_back(name);
        else if (session_->Unstored(unit))
            late.push_back(name);
    }
    if (!gone.empty()) prompts_.Message(NamesText(StoreUnitGoneText, gone));
    if (!late.empty()) prompts_.Message(NamesText(StoreNotConfirmedText, late));
}

void MainForm::AwaitStores(const std::vector<session::UnitId>& units) {
    const auto waiting = [&] {
        return std::any_of(units.begin(), units.end(),
                           [&](session::UnitId u) { return session_->Unstored(u); });
    };
    if (!waiting()) return;
    // The poll runs on (its notifier is this loop's too) and clears each unit's mark as its
    // acknowledgement comes; a unit that goes is no longer waited for.
    awaitingStores_ = true;
    setEnabled(false);
    QEventLoop loop;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, &loop, [&] {
        if (!waiting()) loop.quit();
    });
    QTimer::singleShot(storeAckDeadline_, &loop, [&] { loop.quit(); });
    look.start();
    loop.exec();
    setEnabled(true);
    awaitingStores_ = false;
}

// --- reset ---------------------------------------------------------------------------------

void MainForm::bt_ResetDefault_Click() {
    const session::UnitId unit = ShownUnit();
    if (!unit) return;
    if (!prompts_.AskYesNo(ResetQuestionText, ResetCaption)) return;
    // The question let the poll run: the unit asked about must still be the one shown.
    if (ShownUnit() != unit || session_->Reset(unit) == session::Sent::Gone)
        prompts_.Message(UnitGoneResetText);
}
