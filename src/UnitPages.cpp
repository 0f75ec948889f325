/*
 * Keeps the UnitPages page list and its selection in line with the session's units, and turns page
 * numbers and unit lists into display text. Sync, Select and UnitBack each record the shown unit
 * first and report whether it changed. `following_` links FollowRestart to the next UnitBack.
 */
#include "UnitPages.h"

#include <algorithm>
#include <utility>

bool UnitPages::Sync(const std::vector<session::UnitId>& units) {
    const session::UnitId before = Shown();
    const auto listed = [&](session::UnitId u) {
        return std::find(units.begin(), units.end(), u) != units.end();
    };
    // There is no loop increment because erase shifts the next page into slot i; i advances only
    // past kept pages.
    for (std::size_t i = 0; i < pages_.size();) {
        if (listed(pages_[i].Unit)) {
            ++i;
            continue;
        }
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
        const int at = static_cast<int>(i);
        // Example: pages A, B, C with C selected (2); removing C sets min(2, 1) = 1, so B is
        // selected. If the last page goes, size()-1 = -1 leaves no selection.
        if (selected_ > at)
            --selected_;
        else if (selected_ == at)
            selected_ = std::min(at, static_cast<int>(pages_.size()) - 1);
    }
    for (const session::UnitId unit : units)
        if (std::none_of(pages_.begin(), pages_.end(),
                         [&](const UnitPage& p) { return p.Unit == unit; }))
            pages_.push_back({unit, ++made_});
    if (selected_ == -1 && !pages_.empty()) selected_ = 0;
    return Shown() != before;
}

bool UnitPages::Select(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size()) || index == selected_) return false;
    following_ = false;  // the user's choice stands over a restarting unit's page
    const session::UnitId before = Shown();
    selected_ = index;
    return Shown() != before;
}

bool UnitPages::UnitBack(session::UnitId unit) {
    // `following_` is cleared even when the unit has no page, so one UnitBack ends the follow.
    if (!std::exchange(following_, false)) return false;
    const auto page = std::find_if(pages_.begin(), pages_.end(),
                                   [&](const UnitPage& p) { return p.Unit == unit; });
    if (page == pages_.end()) return false;
    const session::UnitId before = Shown();
    selected_ = static_cast<int>(page - pages_.begin());
    return Shown() != before;
}

session::UnitId UnitPages::Shown() const {
    return selected_ >= 0 ? pages_[static_cast<std::size_t>(selected_)].Unit : session::UnitId{};
}

int UnitPages::NumberOf(session::UnitId unit) const {
    for (const UnitPage& p : pages_)
        if (p.Unit == unit) return p.Number;
    return 0;
}

std::string PageName(int number) {
    // Zero and negative numbers both give the generic name.
    return number > 0 ? "Quorvane #" + std::to_string(number) : "the pedal unit";
}

std::string NamesText(const char* text, const std::vector<std::string>& list) {
    std::string names;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Puts " and " before the last name and ", " between the others: ["A","B","C"] gives "A, B
        // and C".
        if (i > 0) names += i + 1 == list.size() ? " and " : ", ";
        names += list[i];
    }
    std::string out = text;
    // Only the first "%s" is replaced; a text without one is returned unchanged.
    if (const auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, names);
    return out;
}
