// Building the main window's controls: every position, size, caption, range and tag (the
// pedals' own in PedalPanel.cpp). Positions are given for a font whose average character is
// 6 x 13 pixels and scaled by the window font's own average character.
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "MainForm.h"

QFont MainForm::WindowFont() {
    QFont f("Liberation Sans");
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    return f;
}

namespace {

template <typename W>
W* Named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

}  // namespace

QRect MainForm::Scaled(int x, int y, int w, int h) const {
    return QRect(qRound(x * scaleX_), qRound(y * scaleY_), qRound(w * scaleX_),
                 qRound(h * scaleY_));
}

void MainForm::BuildControls() {
    setObjectName("MainForm");
    setFont(WindowFont());
    const QFontMetrics fm(font());
    scaleX_ = fm.averageCharWidth() / 6.0;
    scaleY_ = fm.height() / 13.0;

    setWindowTitle(MainFormTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    // The controls lie on `content`, at the designed size, inside a frameless scroll area
    // that fills the window: positions relative to the window are those of the design.
    content = Named(new QWidget(), "content");
    content->setFixedSize(Scaled(0, 0, 1254, 730 + ProfileRowHeight).size());

    // Back to front: the connect text lies under the unit tabs.
    label10 = Named(new QLabel(ConnectText, content), "label10");
    QFont big("Liberation Sans");
    big.setStyleHint(QFont::SansSerif);
    big.setPointSizeF(15.75);
    big.setBold(true);
    label10->setFont(big);
    label10->setGeometry(Scaled(405, 351 + ProfileRowHeight, 506, 25));
    label10->adjustSize();

    pb_logo = Named(new QLabel(content), "pb_logo");
    pb_logo->setGeometry(Scaled(4, -1, 345, 92));
    pb_logo->setAlignment(Qt::AlignCenter);

    tc_Family = Named(new QTabWidget(content), "tc_Family");
    tc_Family->setGeometry(Scaled(-3, 97 + ProfileRowHeight, 1263, 638));
    tc_Family->setFocusPolicy(Qt::NoFocus);
    tabPage1 = Named(new QWidget(), "tabPage1");
    tabPage1->setContentsMargins(3, 3, 3, 3);
    tc_Family->addTab(tabPage1, "Pedal Unit");
    tc_Family->hide();

    tc_Product = Named(new QTabWidget(tabPage1), "tc_Product");
    tc_Product->setGeometry(Scaled(-1, 6, 1260, 628));
    tc_Product->setFocusPolicy(Qt::NoFocus);
    // The unstored mark (a tab icon) fits within the caption's height: a tab that gains or
    // loses it keeps its height, and the pages below do not move.
    const int mark = std::max(6, tc_Product->fontMetrics().ascent() - 2);
    tc_Product->setIconSize(QSize(mark, mark));
    tp_Product = Named(new QWidget(), "tp_Product");
    tp_Product->setContentsMargins(3, 3, 3, 3);
    tp_Product->resize(Scaled(0, 0, 1252, 602).size());
    tc_Product->addTab(tp_Product, "Quorvane");

    bt_refdev = Named(new QPushButton("Refresh devices", content), "bt_refdev");
    bt_refdev->setGeometry(Scaled(1111, 12, 131, 34));

    auto topButton = [&](QPushButton*& b, const char* name, const char* text, int x, int w) {
        b = Named(new QPushButton(text, tp_Product), name);
        b->setGeometry(Scaled(x, 23, w, 53));
    };
    topButton(bt_LoadPedal, "bt_LoadPedal", "Load setting from Pedal", 19, 170);
    topButton(bt_SavePedal, "bt_SavePedal", "Save setting to Pedal", 195, 170);
    topButton(bt_LoadFile, "bt_LoadFile", "Load settings from file", 371, 170);
    topButton(bt_SaveFile, "bt_SaveFile", "Save settings to file", 547, 170);
    topButton(bt_ResetDefault, "bt_ResetDefault", "Reset to default", 723, 170);
    topButton(bt_FWUpdate, "bt_FWUpdate", "Firmware update", 899, 170);
    topButton(bt_FWinfo, "bt_FWinfo", "HW Version:\n--Build Num--\n--Build Data--", 1075, 156);
    // A display, not a button: it cannot be pressed, but its text (the serial tells two
    // units apart) keeps the contrast of normal text instead of greying out.
    bt_FWinfo->setEnabled(false);
    QPalette info = bt_FWinfo->palette();
    info.setColor(QPalette::Disabled, QPalette::ButtonText,
                  info.color(QPalette::Active, QPalette::ButtonText));
    bt_FWinfo->setPalette(info);
    // Above the store button, in the strip the buttons leave free: shown while the shown
    // unit has changes not stored in it.
    lb_Unstored = Named(new QLabel(UnstoredLabelText, tp_Product), "lb_Unstored");
    lb_Unstored->setGeometry(Scaled(195, 3, 346, 18));
    QPalette warn = lb_Unstored->palette();
    warn.setColor(QPalette::WindowText, UnstoredColor);
    lb_Unstored->setPalette(warn);
    lb_Unstored->setToolTip(
        "The settings in use on this unit differ from those stored in it. "
        "Save setting to Pedal stores them; a unit that restarts goes back to its stored "
        "settings.");
    lb_Unstored->hide();

    BuildProfileRow();
    for (PedalPanel* p : panels_)
        p->Build(tp_Product, scaleX_, scaleY_);
    FitTabHeaders();
    BuildScrollArea();
}

void MainForm::BuildScrollArea() {
    scrollArea = Named(new QScrollArea(this), "scrollArea");
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(false);  // the content keeps its designed size
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);
    scrollArea->viewport()->installEventFilter(this);  // Shift with the wheel: sideways

    // Resizable from a small size up to the design with room for a scroll bar on each side (a
    // larger window would only add an empty margin); it opens at the design, or at what the
    // screen has room for.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea);
    setMinimumSize(320, 240);
    setMaximumSize(DesignedSize() + QSize(bar, bar));
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    resize(s ? OpeningSize(s->availableGeometry().size()) : DesignedSize());
}

void MainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FitFrameOnScreen();
}

void MainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FitFrameOnScreen();
}

void MainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize designed = DesignedSize(), now = size();
    QSize want = now;
    if (now.width() == designed.width() - 1) want.setWidth(designed.width());
    if (now.height() == designed.height() - 1) want.setHeight(designed.height());
    if (want == now) {
        shortSize_ = QSize();
        return;
    }
    if (now == shortSize_) return;  // given the pixel once, the window system kept it
    shortSize_ = now;
    resize(want);
}

void MainForm::FitFrameOnScreen() {
    const QScreen* s = screen();
    if (!s || !isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect inner = geometry(), frame = frameGeometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    // Only when the frame is new: a move of the user's keeps the frame it had.
    if (margins == fittedFrame_) return;
    fittedFrame_ = margins;
    const QRect room = s->availableGeometry();
    if (room.contains(frame)) return;
    const QSize inside = room.size().shrunkBy(margins);
    QSize fitted = size();
    if (fitted.width() > inside.width() || fitted.height() > inside.height())
        fitted = OpeningSize(inside);
    const QSize outer = fitted.grownBy(margins);
    const int x =
        std::clamp(frame.x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width()));
    const int y =
        std::clamp(frame.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
    resize(fitted);
    move(x, y);  // a window's position is its frame's
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollArea->viewport() && event->type() == QEvent::Wheel)
        return ShiftWheel(static_cast<QWheelEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool MainForm::ShiftWheel(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    if (!(event->modifiers() & Qt::ShiftModifier) || angle.x() != 0 || angle.y() == 0) return false;
    QScrollBar* bar = scrollArea->horizontalScrollBar();
    // As the vertical wheel scrolls down, so Shift with it scrolls right, by as many lines.
    const int lines = qRound(-angle.y() / 120.0 * QApplication::wheelScrollLines());
    bar->setValue(bar->value() + lines * bar->singleStep());
    return true;
}

QSize MainForm::DesignedSize() const {
    return content->size();
}

QSize MainForm::OpeningSize(QSize available) const {
    const QSize designed = DesignedSize();
    // A side cut to the screen shows a scroll bar across the other side, which then needs
    // the bar's extent more to show all of itself.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea);
    const bool cutWide = designed.width() > available.width();
    const bool cutHigh = designed.height() > available.height();
    const int w = designed.width() + (cutHigh ? bar : 0);
    const int h = designed.height() + (cutWide ? bar : 0);
    return QSize(std::min(w, available.width()), std::min(h, available.height()))
        .boundedTo(maximumSize())
        .expandedTo(minimumSize());
}

void MainForm::BuildProfileRow() {
    const int y = ProfileRowTop + 3;
    cb_Profile = Named(new QComboBox(content), "cb_Profile");
    cb_Profile->setGeometry(Scaled(12, y, 260, 24));
    cb_Profile->setToolTip("The profiles: settings kept by name");
    cb_Profile->setPlaceholderText("No profile");
    auto button = [&](QPushButton*& b, const char* name, const char* text, int x, int w) {
        b = Named(new QPushButton(text, content), name);
        b->setGeometry(Scaled(x, y, w, 24));
    };
    button(btn_ProfileApply, "btn_ProfileApply", "Apply", 278, 80);
    button(btn_ProfileSaveAs, "btn_ProfileSaveAs", "Save as…", 364, 90);
    button(btn_ProfileDelete, "btn_ProfileDelete", "Delete", 460, 80);
    button(btn_ProfileRules, "btn_ProfileRules", "Rules…", 546, 90);
    btn_ProfileApply->setToolTip("Put the selected profile on the shown unit");
    btn_ProfileSaveAs->setToolTip("Keep the shown unit's settings as a profile");
    btn_ProfileDelete->setToolTip("Delete the selected profile");
    btn_ProfileRules->setToolTip("The profiles to put on the units while a game runs");
    lbl_Profile = Named(new QLabel("Profile: none", content), "lbl_Profile");
    lbl_Profile->setGeometry(Scaled(650, y, 450, 24));
    lbl_Profile->setTextFormat(Qt::PlainText);
    // Right of the logo, above the row: a note that goes by itself, never a box.
    lbl_SwitchNotice = Named(new QLabel(content), "lbl_SwitchNotice");
    lbl_SwitchNotice->setGeometry(Scaled(360, 60, 740, 34));
    lbl_SwitchNotice->setTextFormat(Qt::PlainText);
    lbl_SwitchNotice->setWordWrap(true);
    lbl_SwitchNotice->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    QPalette warn = lbl_SwitchNotice->palette();
    warn.setColor(QPalette::WindowText, UnstoredColor);
    lbl_SwitchNotice->setPalette(warn);
    lbl_SwitchNotice->hide();
}

// The layout leaves 22 pixels for each tab control's header and frame; this style's may be
// taller. The content, both tab controls and so the pages grow by the difference, so the
// pedal groups keep their full height.
void MainForm::FitTabHeaders() {
    int extra = 0;
    for (QTabWidget* tabs : {tc_Family, tc_Product}) {
        const int frame = tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
        const int header = tabs->tabBar()->sizeHint().height() + frame;
        extra += std::max(0, header - qRound(22 * scaleY_));
    }
    if (extra == 0) return;
    content->setFixedSize(content->width(), content->height() + extra);
    tc_Family->resize(tc_Family->width(), tc_Family->height() + extra);
    tc_Product->resize(tc_Product->width(), tc_Product->height() + extra);
    tp_Product->resize(tp_Product->width(), tp_Product->height() + extra);
}
