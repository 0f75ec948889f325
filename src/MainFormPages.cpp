// The unit pages as tabs: one tab per page (UnitPages), the shared control set on the selected
// one, and the connect text while there is none.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <algorithm>

#include "MainForm.h"

namespace {

// A tab page carries the number of the session's unit it shows and its page number.
session::UnitId UnitOf(QWidget* page) {
    return session::UnitId{page->property("unit").toULongLong()};
}

}  // namespace

void MainForm::tc_Product_SelectedIndexChanged() {
    if (!pages_.Select(tc_Product->currentIndex())) return;
    UnitsChanged();
}

void MainForm::UnitsChanged() {
    const bool moved = pages_.Sync(session_->Units()) || shownAt_ != pages_.Selected();
    shownAt_ = pages_.Selected();
    ShowPages();
    UpdateProfileState();  // the shown unit's profile, and whether there is a unit
    // The shown unit may be another one now: every picture is looked at again.
    for (const session::Pedal p : session::Pedals)
        Mark(p);
    if (moved) ShowUnit();
}

void MainForm::ShowUnit() {
    const session::UnitId unit = ShownUnit();
    // The shown unit's values are read at the frame's pace; the others' less so.
    session_->ShowValuesOf(unit);
    if (!unit) return;
    for (const session::Pedal p : session::Pedals)
        ChannelSettingsChanged(unit, p, false);
    UpdateCurrentDevFWInfo();
    ShowUnitMarks();
}

std::string MainForm::UnitName(session::UnitId unit) const {
    return PageName(session_->Exists(unit) ? pages_.NumberOf(unit) : 0);
}

void MainForm::ShowPages() {
    const QList<QWidget*> shared{bt_FWinfo,       gb_Throttle, gb_Clutch,   bt_FWUpdate,
                                 bt_ResetDefault, bt_SaveFile, bt_LoadFile, bt_SavePedal,
                                 bt_LoadPedal,    gb_Break,    lb_Unstored};
    const auto& pages = pages_.All();
    // The tabs follow the pages; their own selection changes are not the user's.
    const QSignalBlocker quiet(tc_Product);

    // Tabs of pages that are gone go; the shared controls wait on the template page.
    for (int i = 0; i < tc_Product->count();) {
        QWidget* tab = tc_Product->widget(i);
        const session::UnitId unit = UnitOf(tab);
        if (std::any_of(pages.begin(), pages.end(),
                        [&](const auto& p) { return p.Unit == unit; })) {
            ++i;
            continue;
        }
        if (bt_FWinfo->parentWidget() == tab)
            for (QWidget* w : shared)
                w->setParent(tp_Product);
        tc_Product->removeTab(i);
        tab->deleteLater();
    }
    // New pages are appended in the session's order, so tab i shows page i.
    for (int i = tc_Product->count(); i < static_cast<int>(pages.size()); ++i) {
        const UnitPage& page = pages[static_cast<std::size_t>(i)];
        auto* tab = new QWidget();
        tab->setAutoFillBackground(true);
        QPalette pal = tab->palette();
        pal.setColor(QPalette::Window, Qt::white);
        tab->setPalette(pal);
        tab->setProperty("unit", QVariant::fromValue<qulonglong>(page.Unit.Value));
        tab->setProperty("number", page.Number);
        tc_Product->addTab(tab, QString("Quorvane #%1").arg(page.Number));
    }
    tc_Product->setCurrentIndex(pages_.Selected());

    // The selected page holds the shared controls.
    if (QWidget* tab = tc_Product->currentWidget()) {
        for (QWidget* w : shared) {
            if (w->parentWidget() != tab) w->setParent(tab);
            w->show();
        }
    }
    ShowUnitMarks();
    tc_Family->setVisible(!pages.empty());
    UpdateConnectText();
}

void MainForm::UpdateConnectText() {
    const auto& denied = session_->PermissionDenied();
    const QString text = denied.empty() ? QString(ConnectText) : AccessText(denied.front());
    if (label10->text() == text) return;
    label10->setText(text);
    if (denied.empty()) {
        label10->setWordWrap(false);
        label10->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label10->setGeometry(Scaled(405, 351 + ProfileRowHeight, 506, 25));
        label10->adjustSize();
    } else {
        // Several lines, centred where the connect text stands.
        label10->setWordWrap(true);
        label10->setAlignment(Qt::AlignCenter);
        label10->setGeometry(Scaled(127, 250 + ProfileRowHeight, 1000, 230));
    }
}

QString MainForm::AccessText(const std::string& path) {
    return QString(
               "A Korvelax pedal unit is connected (%1), but this user may not open it.\n\n"
               "Install Trimdeck's access rule 70-trimdeck.rules in /usr/lib/udev/rules.d "
               "(the trimdeck package does this), run\n"
               "sudo udevadm control --reload-rules\n"
               "and plug the unit in again.")
        .arg(QString::fromStdString(path));
}
