// The window's pages: one per connected unit, in the order the units were found, numbered
// from 1 in the order pages were made ("Quorvane #n"), never reused; the selected page's unit
// is the one the window shows and every button acts on. Plain C++, no widgets: the window
// lays the pages out as tabs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/UnitId.h"

struct UnitPage {
    session::UnitId Unit;
    int Number = 0;
};

class UnitPages {
  public:
    // Brings the pages in line with `units` (the session's units, in order): pages of units
    // no longer there go (when the selected one goes, the selection passes as a tab bar
    // passes it: to the page that takes its place, else the one before), new units get a
    // page numbered on from every page made before, and a page is selected whenever there is
    // one. True when the shown unit changed (another one, or none).
    bool Sync(const std::vector<session::UnitId>& units);
    // The user chose page `index`; true when the shown unit changed. A choice made while a
    // restarting unit is awaited stands: its page is not selected when it comes back.
    bool Select(int index);
    // The unit being updated went to restart: its next page is selected when it is back
    // (UnitBack), unless the user chooses a page meanwhile.
    void FollowRestart() { following_ = true; }
    // `unit` is the updated unit, back: its page is selected if the restart is followed.
    // True when the shown unit changed.
    bool UnitBack(session::UnitId unit);

    const std::vector<UnitPage>& All() const { return pages_; }
    // The selected page's index; -1 for none.
    int Selected() const { return selected_; }
    // The unit the selected page shows; none without a page.
    session::UnitId Shown() const;
    // The page number of `unit`; 0 when it has no page.
    int NumberOf(session::UnitId unit) const;
    // Pages made since start: numbers the captions, never decreases.
    int Made() const { return made_; }

  private:
    std::vector<UnitPage> pages_;
    int selected_ = -1;
    int made_ = 0;
    bool following_ = false;
};

// "Quorvane #n" for a page's number; "the pedal unit" for none (0).
std::string PageName(int number);
// `text` with `names` in place of its "%s" ("A", "A and B", "A, B and C").
std::string NamesText(const char* text, const std::vector<std::string>& names);
