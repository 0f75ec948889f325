// The window's pages as a plain model: which pages there are and their numbers, which one is
// selected as units come and go, the user chooses, or the unit being updated restarts; and the
// names the window words its texts with.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "UnitPages.h"

namespace {

using session::UnitId;

std::vector<UnitId> Units(std::initializer_list<std::uint64_t> values) {
    std::vector<UnitId> units;
    for (const std::uint64_t v : values)
        units.push_back(UnitId{v});
    return units;
}

// The pages as (unit, number) pairs, in page order.
using PageList = std::vector<std::pair<std::uint64_t, int>>;

PageList Listed(const UnitPages& pages) {
    PageList listed;
    for (const UnitPage& p : pages.All())
        listed.emplace_back(p.Unit.Value, p.Number);
    return listed;
}

TEST(UnitPages, PagesFollowTheUnitsInOrderNumberedFromOne) {
    UnitPages pages;
    EXPECT_EQ(pages.Selected(), -1);
    EXPECT_FALSE(pages.Shown());
    EXPECT_FALSE(pages.Sync({}));  // nothing shown before, nothing after
    EXPECT_EQ(pages.Selected(), -1);

    // Unit numbers are the session's and say nothing of the order or the page numbers.
    EXPECT_TRUE(pages.Sync(Units({30, 10, 20})));
    EXPECT_EQ(Listed(pages), (PageList{{30, 1}, {10, 2}, {20, 3}}));
    EXPECT_EQ(pages.Selected(), 0);
    EXPECT_EQ(pages.Shown(), UnitId{30});
    EXPECT_EQ(pages.Made(), 3);
    EXPECT_EQ(pages.NumberOf(UnitId{10}), 2);
    EXPECT_EQ(pages.NumberOf(UnitId{99}), 0);
    EXPECT_EQ(pages.NumberOf(UnitId{}), 0);

    // The same units again change nothing.
    EXPECT_FALSE(pages.Sync(Units({30, 10, 20})));
    EXPECT_EQ(pages.Made(), 3);

    // A new unit is appended and does not take the selection, wherever it is.
    ASSERT_TRUE(pages.Select(2));
    EXPECT_FALSE(pages.Sync(Units({30, 10, 20, 5})));
    EXPECT_EQ(Listed(pages), (PageList{{30, 1}, {10, 2}, {20, 3}, {5, 4}}));
    EXPECT_EQ(pages.Selected(), 2);
    EXPECT_EQ(pages.Shown(), UnitId{20});
}

TEST(UnitPages, WhenUnitsGoTheSelectionPassesAsATabBarPassesIt) {
    // Pages of units 1..4, numbered 1..4, with page `selected` chosen; then the session lists
    // `after`. A unit not seen before gets the next number, 5.
    struct Case {
        const char* what;
        int selected;
        std::vector<UnitId> after;
        std::uint64_t shown;  // 0: none
        bool changed;
    };
    const Case cases[] = {
        {"the selected one goes: the next takes its place", 1, Units({1, 3, 4}), 3, true},
        {"the selected last one goes: the one before", 3, Units({1, 2, 3}), 3, true},
        {"the first, selected, goes", 0, Units({2, 3, 4}), 2, true},
        {"the selected one and the next go", 1, Units({1, 4}), 4, true},
        {"the selected one and all after it go", 1, Units({1}), 1, true},
        {"one before the selected one goes", 2, Units({1, 3, 4}), 3, false},
        {"ones either side of the selected one go", 2, Units({3}), 3, false},
        {"one after the selected one goes", 1, Units({1, 2, 3}), 2, false},
        {"all go", 2, Units({}), 0, true},
        {"all go and a new one comes", 2, Units({5}), 5, true},
        {"the selected one goes and a new one comes", 3, Units({1, 2, 3, 5}), 3, true},
        {"none goes", 2, Units({1, 2, 3, 4}), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitPages pages;
        pages.Sync(Units({1, 2, 3, 4}));
        if (c.selected != 0) {
            ASSERT_TRUE(pages.Select(c.selected));
        }

        EXPECT_EQ(pages.Sync(c.after), c.changed);
        EXPECT_EQ(pages.Shown(), UnitId{c.shown});
        // The pages left keep their numbers (unit n has page n) and the units' order.
        PageList expected;
        for (const UnitId u : c.after)
            expected.emplace_back(u.Value, static_cast<int>(u.Value));
        EXPECT_EQ(Listed(pages), expected);
        if (c.shown == 0) {
            EXPECT_EQ(pages.Selected(), -1);
        }
    }
}

TEST(UnitPages, AUnitThatComesBackGetsTheNextNumber) {
    UnitPages pages;
    pages.Sync(Units({1, 2}));
    EXPECT_FALSE(pages.Sync(Units({1})));
    EXPECT_EQ(pages.NumberOf(UnitId{2}), 0);
    EXPECT_EQ(pages.Made(), 2);

    // Plugged in again it is a new unit to the session; its page is a new page.
    EXPECT_FALSE(pages.Sync(Units({1, 3})));
    EXPECT_EQ(pages.NumberOf(UnitId{3}), 3);
    EXPECT_EQ(pages.Made(), 3);
    EXPECT_EQ(pages.Shown(), UnitId{1});
    EXPECT_EQ(PageName(pages.NumberOf(UnitId{3})), "Quorvane #3");

    // With every page gone the numbers still go on.
    EXPECT_TRUE(pages.Sync({}));
    EXPECT_EQ(pages.Made(), 3);
    EXPECT_TRUE(pages.Sync(Units({4})));
    EXPECT_EQ(Listed(pages), (PageList{{4, 4}}));
    EXPECT_EQ(pages.Shown(), UnitId{4});
    EXPECT_EQ(pages.Made(), 4);
}

TEST(UnitPages, ChoosingAPageOutOfRangeOrTheSelectedOneDoesNothing) {
    UnitPages empty;
    for (const int index : {-1, 0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(empty.Select(index));
        EXPECT_EQ(empty.Selected(), -1);
    }

    UnitPages pages;
    pages.Sync(Units({1, 2, 3}));
    ASSERT_TRUE(pages.Select(1));
    EXPECT_EQ(pages.Shown(), UnitId{2});
    pages.FollowRestart();
    for (const int index : {-2, -1, 1, 3, 4}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(pages.Select(index));
        EXPECT_EQ(pages.Selected(), 1);
        EXPECT_EQ(pages.Shown(), UnitId{2});
    }
    // Not being choices, they leave a restart followed.
    pages.Sync(Units({1, 2, 3, 4}));
    EXPECT_TRUE(pages.UnitBack(UnitId{4}));
    EXPECT_EQ(pages.Shown(), UnitId{4});
    EXPECT_TRUE(pages.Select(2));
    EXPECT_EQ(pages.Shown(), UnitId{3});
    EXPECT_TRUE(pages.Select(0));
    EXPECT_EQ(pages.Shown(), UnitId{1});
}

TEST(UnitPages, TheRestartedUnitsPageIsSelectedWhenItIsBack) {
    UnitPages pages;
    pages.Sync(Units({1, 2, 3}));
    ASSERT_TRUE(pages.Select(1));  // unit 2 is being updated

    pages.FollowRestart();
    EXPECT_TRUE(pages.Sync(Units({1, 3})));  // it restarts: its page goes
    EXPECT_EQ(pages.Shown(), UnitId{3});
    EXPECT_FALSE(pages.Sync(Units({1, 3, 4})));  // and comes back as a new unit
    EXPECT_EQ(pages.Shown(), UnitId{3});
    EXPECT_TRUE(pages.UnitBack(UnitId{4}));
    EXPECT_EQ(pages.Shown(), UnitId{4});
    EXPECT_EQ(pages.NumberOf(UnitId{4}), 4);

    // The restart is followed once: a later choice is not undone by the same unit.
    ASSERT_TRUE(pages.Select(0));
    EXPECT_FALSE(pages.UnitBack(UnitId{4}));
    EXPECT_EQ(pages.Shown(), UnitId{1});
}

TEST(UnitPages, AChoiceMadeWhileTheUnitRestartsStands) {
    UnitPages pages;
    pages.Sync(Units({1, 2, 3}));
    pages.FollowRestart();                   // unit 1, shown, is being updated
    EXPECT_TRUE(pages.Sync(Units({2, 3})));  // it restarts: unit 2 takes its place
    ASSERT_TRUE(pages.Select(1));            // the user looks at unit 3
    pages.Sync(Units({2, 3, 4}));
    EXPECT_FALSE(pages.UnitBack(UnitId{4}));
    EXPECT_EQ(pages.Shown(), UnitId{3});
}

TEST(UnitPages, AUnitBackIsNotFollowedUnlessItsRestartIs) {
    UnitPages pages;
    pages.Sync(Units({1, 2}));
    EXPECT_FALSE(pages.UnitBack(UnitId{2}));
    EXPECT_EQ(pages.Shown(), UnitId{1});

    // Followed onto the page already shown: nothing changes, and the follow is spent.
    pages.FollowRestart();
    EXPECT_FALSE(pages.UnitBack(UnitId{1}));
    EXPECT_EQ(pages.Shown(), UnitId{1});
    EXPECT_FALSE(pages.UnitBack(UnitId{2}));
    EXPECT_EQ(pages.Shown(), UnitId{1});
}

TEST(UnitPages, PageNamesAndNameLists) {
    EXPECT_EQ(PageName(0), "the pedal unit");
    EXPECT_EQ(PageName(3), "Quorvane #3");
    EXPECT_EQ(PageName(12), "Quorvane #12");

    struct Case {
        const char* text;
        std::vector<std::string> names;
        const char* expected;
    };
    const Case cases[] = {
        {"%s.", {}, "."},
        {"%s.", {"A"}, "A."},
        {"%s.", {"A", "B"}, "A and B."},
        {"%s.", {"A", "B", "C"}, "A, B and C."},
        {"Stored on %s: done.",
         {"Quorvane #1", "Quorvane #4"},
         "Stored on Quorvane #1 and Quorvane #4: done."},
        {"No names here.", {"A"}, "No names here."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(NamesText(c.text, c.names), c.expected);
    }
}

}  // namespace
