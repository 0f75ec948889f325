// A MainForm on the virtual platform with scripted dialogs, and ways to wait for it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolTip>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "MainForm.h"
#include "OwnHome.h"
#include "PictureBox.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "pedal/Codec.h"
#include "prompts/ScriptedPrompts.h"
#include "support/CatchUp.h"
#include "support/EventLoop.h"

// Every test of the window waits with the one RunUntil.
using testing_support::RunUntil;

// With TRIMDECK_SCREENSHOT_DIR set, `picture` is saved there as `name` (the pictures in
// docs/screenshots are made so); nothing otherwise.
inline void SaveShot(const QImage& picture, const char* name) {
    const char* dir = std::getenv("TRIMDECK_SCREENSHOT_DIR");
    if (!dir) return;
    EXPECT_TRUE(picture.save(QString(dir) + "/" + name, "PNG")) << name;
}
inline void SaveShot(QWidget& w, const char* name) {
    if (std::getenv("TRIMDECK_SCREENSHOT_DIR")) SaveShot(w.grab().toImage(), name);
}

// SaveShot of `window` with the tooltip shown over it and `popup` (a menu), on a canvas that
// holds them all.
inline void SaveShotWithPopups(QWidget& window, const char* name, QWidget* popup = nullptr) {
    if (!std::getenv("TRIMDECK_SCREENSHOT_DIR")) return;
    const QPoint origin = window.mapToGlobal(QPoint());
    std::vector<QWidget*> over;
    if (QToolTip::isVisible())
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) over.push_back(w);
    if (popup) over.push_back(popup);
    QRect all(QPoint(), window.size());
    for (QWidget* w : over)
        all |= QRect(w->pos() - origin, w->size());
    QImage image(all.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(-all.topLeft(), window.grab());
    for (QWidget* w : over)
        painter.drawPixmap(w->pos() - origin - all.topLeft(), w->grab());
    painter.end();
    SaveShot(image, name);
}

// Counts the events of one type a widget receives (wheel steps).
class EventCounter : public QObject {
  public:
    EventCounter(QWidget* w, QEvent::Type type) : type_(type) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type_) ++count;
        return false;
    }

  private:
    QEvent::Type type_;
};

// Counts a picture box's paints into the window, however they come (see
// PictureBox::WatchPaints), with the region of the last and of all of them together (which the
// owner may empty).
class PaintCounter {
  public:
    explicit PaintCounter(PictureBox* box)
        : box_(box), watch_(box->WatchPaints([this](const QRegion& r) {
              ++count;
              last = r;
              all += r;
          })) {}
    ~PaintCounter() {
        if (box_) box_->StopWatching(watch_);
    }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    int count = 0;
    QRegion last;
    QRegion all;

  private:
    QPointer<PictureBox> box_;
    int watch_;
};

class FormFixture : public ::testing::Test {
  protected:
    void TearDown() override { form.reset(); }

    // Each test's own runtime folder: the records a window keeps of settings left in force
    // (and its presence) are this test's alone.
    OwnHome home;

    // A simulated unit plugged in under /dev/vhid<n>, paced gently so tests stay light.
    sim::SimulatedUnit& AddUnit(int n, std::uint16_t build = 18) {
        sim::SimulatedUnit::Options o;
        o.Identity.BuildNum = build;
        o.Identity.SerialNum = 0x2A + static_cast<std::uint32_t>(n);
        o.ValuesHz = 200;
        sim::SimulatedUnit& unit = platform.AddUnit(Path(n), o);
        units[n] = &unit;
        return unit;
    }
    static std::string Path(int n) { return "/dev/vhid" + std::to_string(n); }

    void Start() {
        form = std::make_unique<MainForm>(platform, prompts);
        form->show();
    }

    // The window has painted everything and waits for news: no frame is due. A frame stays
    // due while values come that change a picture, while a label waits for its period and
    // while anything is marked for repainting.
    bool Still() const { return !form->frameSet_; }
    // Until unit `n` has read everything the window has written to it so far, and the window
    // has dispatched every answer the unit made to it (testing_support::CatchUp): the window
    // takes the values at its frame; once its wake fd is quiet again, its poll has dispatched
    // the answers queued before them.
    bool CaughtUp(int n) {
        session::Session& session = form->session();
        return testing_support::CatchUp(session, UnitAt(n), *units.at(n),
                                        [&](auto done) { return RunUntil(done); }) &&
               RunUntil([&] {
                   pollfd wake{session.WakeFd(), POLLIN, 0};
                   return ::poll(&wake, 1, 0) == 0;
               });
    }

    // Started with the given units, each identified and its settings shown. A test's first
    // edit comes after the replies to the start-up's read, which would otherwise show the
    // unit's settings over it.
    bool StartAndSettle(int units) {
        Start();
        return RunUntil([&] {
            if (static_cast<int>(UnitCount()) != units) return false;
            for (session::UnitId u : form->session().Units()) {
                const auto s = form->session().State(u);
                if (s->BuildNum == 0 || s->SettingsKnown != std::array{true, true, true})
                    return false;
            }
            return Received(0, pedal::CmdLoadConfig) > 0 && Values(0) > 0;
        });
    }

    // The session's units: the i-th in list order, a copy of its state, and a way to act on
    // it as its own messages would.
    session::UnitId UnitAt(int i) {
        const auto units = form->session().Units();
        return i < static_cast<int>(units.size()) ? units[static_cast<std::size_t>(i)]
                                                  : session::UnitId{};
    }
    session::UnitState Unit(int i) {
        auto state = form->session().State(UnitAt(i));
        EXPECT_TRUE(state.has_value()) << "no unit " << i;
        return state ? *state : session::UnitState{};
    }
    template <typename F>
    void EditUnit(int i, F&& f) {
        EXPECT_TRUE(form->session().WithUnit(UnitAt(i), std::forward<F>(f))) << "no unit " << i;
    }
    session::UnitId Current() { return form->ShownUnit(); }
    std::size_t UnitCount() { return form->session().Units().size(); }

    // Reports with `code` that simulated unit `n` has received.
    std::vector<pedal::Report> ReceivedOf(int n, std::uint8_t code) {
        std::vector<pedal::Report> out;
        for (const auto& r : units.at(n)->ReceivedReports())
            if (r[1] == code) out.push_back(r);
        return out;
    }
    int Received(int n, std::uint8_t code) { return static_cast<int>(ReceivedOf(n, code).size()); }
    // Whether unit `i` has sent anything yet (its values stream once it is connected).
    bool Values(int i) {
        bool any = false;
        form->session().WithUnit(UnitAt(i),
                                 [&](device::HidDevice& d) { any = d.CheckRecvMessage(); });
        return any;
    }

    // The `index`-th configuration unit `n` received, decoded.
    std::optional<pedal::Channel> SentConfig(int n, int index) {
        const auto all = ReceivedOf(n, pedal::CmdSendConfig);
        if (index < 0 || index >= static_cast<int>(all.size())) return std::nullopt;
        const auto& r = all[static_cast<std::size_t>(index)];
        pedal::Channel c(r[2]);
        pedal::Message m;
        std::copy(r.begin() + 1, r.end(), m.begin());
        pedal::ComFW_ProecessConfig(c, m);
        return c;
    }

    template <typename W>
    W* Find(const char* name) {
        W* w = form->findChild<W*>(name);
        if (!w && form->findChild<QWidget*>("tp_Product"))
            w = form->findChild<QWidget*>("tp_Product")->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    device::VirtualHidPlatform platform;
    std::map<int, sim::SimulatedUnit*> units;
    prompts::ScriptedPrompts prompts;
    std::unique_ptr<MainForm> form;
};
