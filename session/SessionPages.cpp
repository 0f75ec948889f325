// The pages: one per connected unit, in list order, numbered on from every page made before;
// the selected page's unit is the current unit, on which every operation acts.
#include <algorithm>

#include "session/Session.h"

namespace session {

void Session::SelectPage(int index) {
    if (index < -1 || index >= static_cast<int>(pages_.size()) || index == selected_) return;
    restart_ = {};  // the user's choice stands over a restarting unit's page
    selected_ = index;
    UpdateProductPages();
}

void Session::UpdateProductPages() {
    const auto listed = [&](UnitId u) { return Find(u) != nullptr; };

    // 1. Pages of units no longer in the list go. When the selected one goes, the selection
    //    passes as a tab bar passes it: to the page that takes its place, else the one before.
    for (std::size_t i = 0; i < pages_.size();) {
        if (listed(pages_[i].Unit)) {
            ++i;
            continue;
        }
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
        const int at = static_cast<int>(i);
        if (selected_ > at)
            --selected_;
        else if (selected_ == at)
            selected_ = std::min(at, static_cast<int>(pages_.size()) - 1);
    }

    // 2. Units without a page get one, numbered on from every page made before.
    for (const auto& d : HidDevList) {
        const UnitId unit{d->Handle};
        if (std::none_of(pages_.begin(), pages_.end(),
                         [&](const Page& p) { return p.Unit == unit; }))
            pages_.push_back({unit, ++NumDeviceCounter});
    }

    // 3. Nothing selected: no current unit; the first page is selected if there is one.
    if (selected_ == -1) {
        CurrentDevice_ = {};
        if (!pages_.empty()) selected_ = 0;
    }

    // 4. The selected page's unit is current. A new index, or another unit at the same index
    //    (the selected one was dropped and the next moved up), shows the new current unit.
    bool show = false;
    if (selected_ >= 0) {
        const Page& page = pages_[static_cast<std::size_t>(selected_)];
        CurrentDevice_ = page.Unit;
        show = selected_ != OldPageIndex || page.Number != oldPageNumber_;
        oldPageNumber_ = page.Number;
    } else {
        CurrentDevice_ = {};
        oldPageNumber_ = 0;
    }
    // The current unit's values are on show, at the owner's frame pace; the others' less so.
    for (const auto& d : HidDevList)
        d->SetValuesShown(UnitId{d->Handle} == CurrentDevice_);
    Notify([](SessionObserver& o) { o.UnitsChanged(); });
    if (show) {
        for (Pedal p : Pedals)
            Notify([&](SessionObserver& o) { o.ChannelSettingsChanged(p, false); });
        const UnitId current = CurrentDevice_;
        Notify([&](SessionObserver& o) { o.IdentityChanged(current); });
    }

    // 5. The selection is remembered for the next update.
    OldPageIndex = selected_;
}

}  // namespace session
