// Reading the settings file: bounds, number texts, multipoint curves, missing elements and
// the checks of the root made before the load filter is shown.
#include <gtest/gtest.h>

#include <functional>

#include "settings/ReaderFixture.h"

using namespace settings_test;
using pedal::CALCTYPE;
using pedal::Channel;

namespace {

// One bound test: file edits the channel bodies of the document and check asserts on the channels
// after loading. Each case changes only one channel's body, so the other channels keep the
// fixture's own text.
struct BoundCase {
    const char* name;
    std::function<void(Bodies&)> file;
    std::function<void(const Channels&)> check;
};
// Lets gtest print a failing parameter by its case name instead of dumping the bytes of the
// struct, which holds std::function members.
void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class Bounds : public ReaderFixture, public ::testing::WithParamInterface<BoundCase> {};

// Out-of-range values are no error: the load must end with LoadDone and leave no message at all,
// so any clamp that also raised a prompt would fail here.
TEST_P(Bounds, ValuesOutsideTheirRangeAreBroughtToItsEnd) {
    Bodies b;
    GetParam().file(b);
    ASSERT_EQ(Load(Document(b)), settings::LoadDone);
    EXPECT_TRUE(prompts.Messages.empty());
    GetParam().check(ch);
}

// The last argument names each instance after its case, so case names must stay unique and made
// only of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Reader, Bounds,
    ::testing::Values(
        BoundCase{"DeadZoneMinAbove",
                  [](Bodies& b) {
                      // 12000 is above the start dead zone's range of 0..10000, so it is expected
                      // to come out as 10000.
                      b.Clutch =
                          "<DeadZoneMin>12000</DeadZoneMin><DeadZoneMax>0</"
                          "DeadZoneMax><CalcType>0</CalcType>";
                  },
                  [](const Channels& c) { EXPECT_EQ(c.Clutch.DeadZoneMin, 10000); }},
        BoundCase{"DeadZoneMinBelow",
                  [](Bodies& b) {
                      // -5 is below 0, the bottom of the range, so it is expected to come out as
                      // 0.
                      b.Throttle =
                          "<DeadZoneMin>-5</DeadZoneMin><DeadZoneMax>0</DeadZoneMax><CalcType>0</"
                          "CalcType>";
                  },
                  [](const Channels& c) { EXPECT_EQ(c.Throttle.DeadZoneMin, 0); }},
        BoundCase{"MaxBreakForceAndLimit",
                  [](Bodies& b) {
                      b.Break =
                          "<DeadZoneMin>0</DeadZoneMin><MaxBreakForce>10001</MaxBreakForce>"
                          "<BreakOutputLimit>5000</BreakOutputLimit><CalcType>0</CalcType>";
                  },
                  [](const Channels& c) {
                      EXPECT_EQ(c.Break.DeadZoneMax, 10000);
                      EXPECT_EQ(c.Break.BreakOutputLimit, 1000);
                  }},
        BoundCase{"ExpValueAbove",
                  [](Bodies& b) {
                      // With CalcType 1, ExpValue is read into Exponent, whose range is
                      // 767..64767, so 40000 is expected as 64767.
                      b.Clutch = WithCurve("<CalcType>1</CalcType><ExpValue>40000</ExpValue>");
                  },
                  [](const Channels& c) { EXPECT_EQ(c.Clutch.Exponent, 64767); }},
        BoundCase{"ExpValueBelow",
                  [](Bodies& b) {
                      // The same element at -40000 is expected as 767, the bottom of the
                      // exponent's range.
                      b.Clutch = WithCurve("<CalcType>1</CalcType><ExpValue>-40000</ExpValue>");
                  },
                  [](const Channels& c) { EXPECT_EQ(c.Clutch.Exponent, 767); }},
        BoundCase{"OnePointValueBelow",
                  [](Bodies& b) {
                      // With CalcType 2, the value -600 is expected as 10, the bottom of its
                      // 10..990 range, while the offset, 600 in the file, is expected as 990.
                      b.Break = WithCurve(
                          "<CalcType>2</CalcType><OnePointOffset>600</OnePointOffset>"
                          "<OnePointValue>-600</OnePointValue>");
                  },
                  [](const Channels& c) {
                      EXPECT_EQ(c.Break.OnePointValue, 10);
                      EXPECT_EQ(c.Break.OnePointOffset, 990);
                  }},
        BoundCase{"PointsOutside",
                  [](Bodies& b) {
                      // Each of the nine points is brought into 0..1000 on its own: 1500 becomes
                      // 1000, -3 becomes 0, and the seven in range are kept as they are.
                      b.Throttle = WithCurve(
                          "<CalcType>3</CalcType><Values><Value>1500</Value><Value>-3</Value>"
                          "<Value>2</Value><Value>3</Value><Value>4</Value><Value>5</Value>"
                          "<Value>6</Value><Value>7</Value><Value>8</Value></Values>");
                  },
                  [](const Channels& c) {
                      EXPECT_EQ(c.Throttle.MultiPointArray,
                                (std::array<std::int32_t, 9>{1000, 0, 2, 3, 4, 5, 6, 7, 8}));
                  }},
        BoundCase{"CalcTypeBelow",
                  [](Bodies& b) {
                      // CalcType -1 is expected as Linear, the bottom of 0..3, and the ExpValue of
                      // 5 is then not read at all: Exponent is expected as 32767, neither 5 nor
                      // the clamped 767.
                      b.Clutch = WithCurve("<CalcType>-1</CalcType><ExpValue>5</ExpValue>");
                  },
                  [](const Channels& c) {
                      EXPECT_EQ(c.Clutch.CalcType, CALCTYPE::Linear);
                      EXPECT_EQ(c.Clutch.Exponent, 32767) << "a linear curve reads no parameter";
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- number texts, in <DeadZoneMin> of the clutch -----------------------------------------

struct NumberCase {
    const char* name;
    std::string text;                  // the element's content, markup included
    std::optional<std::int32_t> read;  // the value stored, or a failure
    const char* shown;                 // the text in the conversion box; null: no box
};
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class Numbers : public ReaderFixture, public ::testing::WithParamInterface<NumberCase> {};

// The text goes into the clutch's DeadZoneMin. A value that is read is checked after clamping, so
// the smallest int32 is expected as 0 and the largest as 10000.
TEST_P(Numbers, AreSigned32BitDecimalsWithWhiteSpaceAround) {
    const auto& p = GetParam();
    Bodies b;
    // The text is spliced in raw, so comments, CDATA, references and child elements become part of
    // the element, and the cases show that their text is joined before the number is read.
    b.Clutch = "<DeadZoneMin>" + p.text +
               "</DeadZoneMin><DeadZoneMax>0</DeadZoneMax><CalcType>0</CalcType>";
    const int r = Load(Document(b));
    if (p.read) {
        // On an unexpected failure, the first prompt is printed with the assertion to show why the
        // text was rejected.
        ASSERT_EQ(r, settings::LoadDone) << (prompts.Messages.empty() ? "" : prompts.Messages[0]);
        EXPECT_EQ(ch.Clutch.DeadZoneMin, *p.read);
        return;
    }
    EXPECT_EQ(r, settings::LoadFailed);
    // A text that is not a decimal gets two prompts: a conversion box that quotes the text exactly
    // as written, blanks included, and then a general report.
    if (p.shown) {  // the conversion box, then the general report
        ASSERT_EQ(prompts.Messages.size(), 2u);
        EXPECT_EQ(prompts.Messages[0],
                  std::string("Numeric convert error \"") + p.shown + "\" in DeadZoneMin");
        // rfind with position 0 can only match at the start, so this checks that the report begins
        // with the prefix.
        EXPECT_EQ(prompts.Messages[1].rfind("Number format error: ", 0), 0u) << prompts.Messages[1];
    } else {
        // Digits beyond the 32-bit range get no conversion box, only the range report.
        ExpectReport("Number out of range");
    }
}

// "99999999999x" is both too large and not a number; it takes the format path with a box, so the
// format check comes before the range check.
INSTANTIATE_TEST_SUITE_P(
    Reader, Numbers,
    ::testing::Values(NumberCase{"BlanksAround", " 250 ", 250, nullptr},
                      NumberCase{"LineBreaksAndTabs", "\r\n\t 42\n ", 42, nullptr},
                      NumberCase{"PlusSign", "+3", 3, nullptr},
                      NumberCase{"LeadingZeros", "007", 7, nullptr},
                      NumberCase{"CommentInside", "1<!--x-->23", 123, nullptr},
                      NumberCase{"CdataAndReference", "<![CDATA[ 4]]>&#x35;", 45, nullptr},
                      NumberCase{"TextOfChildElements", "<b>1</b>2", 12, nullptr},
                      NumberCase{"SmallestInt32", "-2147483648", 0, nullptr},
                      NumberCase{"LargestInt32", "2147483647", 10000, nullptr},
                      NumberCase{"Decimal", "2.5", std::nullopt, "2.5"},
                      NumberCase{"Letters", "abc", std::nullopt, "abc"},
                      NumberCase{"Empty", "", std::nullopt, ""},
                      NumberCase{"OnlyBlanks", "  ", std::nullopt, "  "},
                      NumberCase{"SignApart", "- 3", std::nullopt, "- 3"},
                      NumberCase{"TwoNumbers", "3 4", std::nullopt, "3 4"},
                      NumberCase{"Hexadecimal", "0x10", std::nullopt, "0x10"},
                      NumberCase{"GroupSeparator", "1,000", std::nullopt, "1,000"},
                      NumberCase{"FullWidthDigits", "\xEF\xBC\x91\xEF\xBC\x92", std::nullopt,
                                 "\xEF\xBC\x91\xEF\xBC\x92"},
                      NumberCase{"TooLargeAndNotANumber", "99999999999x", std::nullopt,
                                 "99999999999x"},
                      NumberCase{"TooLarge", "99999999999", std::nullopt, nullptr},
                      NumberCase{"JustTooLarge", "2147483648", std::nullopt, nullptr},
                      NumberCase{"JustTooSmall", "-2147483649", std::nullopt, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// --- multipoint curves ---------------------------------------------------------------------

struct PointsCase {
    const char* name;
    std::string clutch;  // the body of <Clutch>
    // The value Load must return, compared as a plain int.
    int result;
    const char* report;  // the one message, or null for none
};
void PrintTo(const PointsCase& c, std::ostream* os) {
    *os << c.name;
}

class Points : public ReaderFixture, public ::testing::WithParamInterface<PointsCase> {};

// A case without a report must load as a multipoint clutch with the points 5, 15, and so on up to
// 85, which is what Values(5) is expected to give.
TEST_P(Points, NeedExactlyNineValuesThatAreNumbers) {
    const auto& p = GetParam();
    Bodies b;
    b.Clutch = WithCurve(p.clutch);
    EXPECT_EQ(Load(Document(b)), p.result);
    if (!p.report) {
        EXPECT_TRUE(prompts.Messages.empty());
        // The "TypeSevenIsMultipoint" case checks that CalcType 7 from a file also reads as
        // MultiPoint.
        EXPECT_EQ(ch.Clutch.CalcType, CALCTYPE::MultiPoint);
        EXPECT_EQ(ch.Clutch.MultiPointArray,
                  (std::array<std::int32_t, 9>{5, 15, 25, 35, 45, 55, 65, 75, 85}));
        return;
    }
    // Unlike DeadZoneMin, a bad point gives only one message, which also names the <Value>
    // element.
    ASSERT_EQ(prompts.Messages.size(), 1u) << "no conversion box for a point";
    EXPECT_EQ(prompts.Messages[0], p.report);
}

// The substr(8) calls drop the first eight characters, the length of "<Values>", so each case can
// write its own opening tag. In NotANumber and TooLarge, one bad value plus the eight from
// Values(15, 8) make nine, so the count check passes and only the number check fails.
INSTANTIATE_TEST_SUITE_P(
    Reader, Points,
    ::testing::Values(
        PointsCase{"Nine", "<CalcType>3</CalcType>" + Values(5), 0, nullptr},
        PointsCase{"TypeSevenIsMultipoint", "<CalcType>7</CalcType>" + Values(5), 0, nullptr},
        PointsCase{"OtherNodesAmongThem",
                   "<CalcType>3</CalcType><Values><!--c--><Value>5</Value><Other>1</Other><Value>15"
                   "</Value><Value>25</Value><Value>35</Value><Value>45</Value><Value>55</Value>"
                   "<Value>65</Value><Value>75</Value><Value>85</Value><Values/></Values>",
                   0, nullptr},
        PointsCase{"TypeSevenWithoutValues", "<CalcType>7</CalcType>", 100,
                   "Missing element: no element <Values> in <Clutch>"},
        PointsCase{"Eight", "<CalcType>3</CalcType>" + Values(5, 8), 100,
                   "Invalid settings: Values count error: 8(but need 9)"},
        PointsCase{"Ten", "<CalcType>3</CalcType>" + Values(5, 10), 100,
                   "Invalid settings: Values count error: 10(but need 9)"},
        PointsCase{"ValuesInAnotherNamespace",
                   "<CalcType>3</CalcType><Values xmlns=\"urn:x\">" + Values(5).substr(8), 100,
                   "Missing element: no element <Values> in <Clutch>"},
        PointsCase{"NotANumber",
                   "<CalcType>3</CalcType><Values><Value>x</Value>" + Values(15, 8).substr(8), 100,
                   "Number format error: \"x\" in <Value> is not a whole number"},
        PointsCase{
            "TooLarge",
            "<CalcType>3</CalcType><Values><Value>99999999999</Value>" + Values(15, 8).substr(8),
            100,
            "Number out of range: \"99999999999\" in <Value> is outside the signed 32-bit range"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- missing elements ------------------------------------------------------------------------

struct MissingCase {
    const char* name;
    // Edits the bodies so that one element is missing from the document.
    std::function<void(Bodies&)> remove;
    std::vector<bool prompts::LoadFilter::*> flags;  // cleared; the first then set alone
    const char* report;
};
void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

class Missing : public ReaderFixture, public ::testing::WithParamInterface<MissingCase> {};

// With every listed box cleared, the missing element is no error. Setting only the first box back
// must fail the load with exactly one message.
TEST_P(Missing, IsAnErrorOnlyWhenItsBoxIsTicked) {
    const auto& p = GetParam();
    Bodies b;
    p.remove(b);
    // Starts from the filter's defaults and clears only the listed boxes, so boxes that are not
    // listed keep their default state in both loads.
    prompts::LoadFilter off;
    for (auto flag : p.flags)
        off.*flag = false;
    EXPECT_EQ(Load(Document(b), off), settings::LoadDone);
    EXPECT_TRUE(prompts.Messages.empty());

    // A copy of off, so the second load differs from the first in one box only.
    prompts::LoadFilter on = off;
    on.*p.flags.front() = true;
    EXPECT_EQ(Load(Document(b), on), settings::LoadFailed);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0], p.report);
}

using F = prompts::LoadFilter;
INSTANTIATE_TEST_SUITE_P(
    Reader, Missing,
    ::testing::Values(
        MissingCase{
            "DeadZoneMin",
            [](Bodies& b) { b.Clutch = "<DeadZoneMax>0</DeadZoneMax><CalcType>0</CalcType>"; },
            {&F::ClutchStartDead},
            "Missing element: no element <DeadZoneMin> in <Clutch>"},
        MissingCase{
            "DeadZoneMax",
            [](Bodies& b) { b.Throttle = "<DeadZoneMin>0</DeadZoneMin><CalcType>0</CalcType>"; },
            {&F::ThrottleEndDead},
            "Missing element: no element <DeadZoneMax> in <Throttle>"},
        MissingCase{"MaxBreakForce",
                    [](Bodies& b) {
                        // Without MaxBreakForce, the brake's BreakEndDead box is the one that
                        // decides.
                        b.Break =
                            "<DeadZoneMin>0</DeadZoneMin><BreakOutputLimit>1</"
                            "BreakOutputLimit><CalcType>0</CalcType>";
                    },
                    {&F::BreakEndDead},
                    "Missing element: no element <MaxBreakForce> in <Break>"},
        MissingCase{"BreakOutputLimit",
                    [](Bodies& b) {
                        b.Break =
                            "<DeadZoneMin>0</DeadZoneMin><MaxBreakForce>0</"
                            "MaxBreakForce><CalcType>0</CalcType>";
                    },
                    {&F::BreakBreakLimit},
                    "Missing element: no element <BreakOutputLimit> in <Break>"},
        MissingCase{"CurveParameter",
                    [](Bodies& b) {
                        // CalcType 1 needs ExpValue, so its absence is governed by the throttle's
                        // curve box, ThrottleAdj.
                        b.Throttle =
                            "<DeadZoneMin>0</DeadZoneMin><DeadZoneMax>0</DeadZoneMax><CalcType>1</"
                            "CalcType>";
                    },
                    {&F::ThrottleAdj},
                    "Missing element: no element <ExpValue> in <Throttle>"},
        MissingCase{"ChannelElement",
                    [](Bodies& b) { b.Break.clear(); },
                    {&F::BreakBreakLimit, &F::BreakStartDead, &F::BreakEndDead, &F::BreakAdj},
                    "Missing element: no element <Break> in <KorvelaxConfig>"},
        MissingCase{"ChannelInAnotherNamespace",
                    [](Bodies& b) {
                        b.Extra = "<Clutch xmlns=\"urn:x\">" + b.Clutch + "</Clutch>";
                        b.Clutch.clear();
                    },
                    {&F::ClutchAdj, &F::ClutchStartDead, &F::ClutchEndDead},
                    "Missing element: no element <Clutch> in <KorvelaxConfig>"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the root, before the load filter --------------------------------------------------------

struct RootCase {
    const char* name;
    std::string document;
    int result;
    const char* report;  // the general report, or null for no message
};
void PrintTo(const RootCase& c, std::ostream* os) {
    *os << c.name;
}

class Root : public ReaderFixture, public ::testing::WithParamInterface<RootCase> {};

// The root is checked before anything else: whatever the outcome, the filter is never shown, the
// channels stay as they were, and at most one message appears.
TEST_P(Root, IsCheckedBeforeTheFilterIsShown) {
    const auto& p = GetParam();
    // A copy taken before loading, so that any partial read of the channels would show up in the
    // comparison.
    const Channels before = ch;
    EXPECT_EQ(Load(p.document), p.result);
    EXPECT_FALSE(FilterShown());
    EXPECT_TRUE(ch.Same(before));
    if (p.report) {
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0], p.report);
    } else {
        EXPECT_TRUE(prompts.Messages.empty());
    }
}

// In these cases a wrong root gives 2, a wrong version 3 and a wrong model 4, with no message.
// VersionBeforeModel and OtherVersionWithoutModel both give 3, so the version is checked before
// the model is looked at, and a missing model does not matter once the version is wrong.
INSTANTIATE_TEST_SUITE_P(
    Reader, Root,
    ::testing::Values(
        RootCase{"OtherRoot", "<Config version=\"1.0\" model=\"quorvane\"/>", 2, nullptr},
        RootCase{"RootNameIsCaseSensitive", "<korvelaxconfig version=\"1.0\" model=\"quorvane\"/>",
                 2, nullptr},
        RootCase{"PrefixedRoot",
                 "<k:KorvelaxConfig xmlns:k=\"urn:k\" version=\"1.0\" model=\"quorvane\"/>", 2,
                 nullptr},
        RootCase{"OtherVersion", "<KorvelaxConfig version=\"1.1\" model=\"quorvane\"/>", 3,
                 nullptr},
        RootCase{"VersionWithBlank", "<KorvelaxConfig version=\"1.0 \" model=\"quorvane\"/>", 3,
                 nullptr},
        RootCase{"VersionBeforeModel", "<KorvelaxConfig version=\"2.0\" model=\"other\"/>", 3,
                 nullptr},
        RootCase{"OtherModel", "<KorvelaxConfig version=\"1.0\" model=\"Quorvane\"/>", 4, nullptr},
        RootCase{"NoVersion", "<KorvelaxConfig model=\"quorvane\"/>", 100,
                 "Missing attribute: no attribute version in <KorvelaxConfig>"},
        RootCase{"OtherVersionWithoutModel", "<KorvelaxConfig version=\"1.1\"/>", 3, nullptr},
        RootCase{"NoModel", "<KorvelaxConfig version=\"1.0\"/>", 100,
                 "Missing attribute: no attribute model in <KorvelaxConfig>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Passing std::nullopt as the filter still shows it, then returns LoadCancelled: the 77 in the
// file never reaches the channels and no message appears.
TEST_F(ReaderFixture, CancellingTheFilterReadsNothing) {
    Bodies b;
    b.Clutch = "<DeadZoneMin>77</DeadZoneMin><DeadZoneMax>0</DeadZoneMax><CalcType>0</CalcType>";
    const Channels before = ch;
    EXPECT_EQ(Load(Document(b), std::nullopt), settings::LoadCancelled);
    EXPECT_TRUE(FilterShown());
    EXPECT_TRUE(ch.Same(before));
    EXPECT_TRUE(prompts.Messages.empty());
}

}  // namespace

namespace {

// The check of settings that did not come from a file (a record a run kept) against what a
// file may hold: every field at the ends of its range passes, one beyond either end fails.
TEST(ChannelSettingsError, EveryFieldIsCheckedAgainstTheFilesRanges) {
    using Set = void (*)(Channel&, std::int32_t);
    // A captureless lambda that sets one field converts to the plain function pointer Set. lo and
    // hi are the inclusive ends of that field's range.
    struct Field {
        const char* name;
        Set set;
        std::int32_t lo, hi;  // in the unit's own units
    };
    // Curve type allows only 0..3 here, although a file's CalcType 7 reads as multipoint. The
    // multipoint row tests only the last of the nine points.
    const Field fields[] = {
        {"calibration at rest", [](Channel& c, std::int32_t v) { c.CalibMin = v; }, 0, 65535},
        {"calibration pressed", [](Channel& c, std::int32_t v) { c.CalibMax = v; }, 0, 65535},
        {"start dead zone", [](Channel& c, std::int32_t v) { c.DeadZoneMin = v; }, 0, 10000},
        {"maximum force", [](Channel& c, std::int32_t v) { c.DeadZoneMax = v; }, 0, 10000},
        {"output limit", [](Channel& c, std::int32_t v) { c.BreakOutputLimit = v; }, 0, 1000},
        {"curve type", [](Channel& c, std::int32_t v) { c.CalcType = CALCTYPE(v); }, 0, 3},
        {"exponent", [](Channel& c, std::int32_t v) { c.Exponent = v; }, 767, 64767},
        {"one-point value", [](Channel& c, std::int32_t v) { c.OnePointValue = v; }, 10, 990},
        {"one-point offset", [](Channel& c, std::int32_t v) { c.OnePointOffset = v; }, 10, 990},
        {"multipoint", [](Channel& c, std::int32_t v) { c.MultiPointArray[8] = v; }, 0, 1000},
    };
    // A brake channel built with its defaults must pass with no error.
    EXPECT_EQ(settings::ChannelSettingsError(Channel(pedal::BreakIndex)), std::nullopt)
        << "the defaults";
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        // Both ends are inclusive: lo and hi must each pass.
        for (const std::int32_t v : {f.lo, f.hi}) {
            Channel c(pedal::BreakIndex);
            f.set(c, v);
            EXPECT_EQ(settings::ChannelSettingsError(c), std::nullopt) << v;
        }
        // One step beyond each end must fail with the exact text, for example output limit 1001
        // gives "the brake's output limit 1001 is outside 0..1000", the same form as the reason a
        // dropped record gives.
        for (const std::int32_t v : {f.lo - 1, f.hi + 1}) {
            Channel c(pedal::BreakIndex);
            f.set(c, v);
            EXPECT_EQ(settings::ChannelSettingsError(c),
                      "the brake's " + std::string(f.name) + " " + std::to_string(v) +
                          " is outside " + std::to_string(f.lo) + ".." + std::to_string(f.hi));
        }
    }
    // The same field is named per channel: DeadZoneMax is "maximum force" on the brake but "end
    // dead zone" on the clutch, so 10001 gives the clutch's wording.
    Channel clutch(pedal::ClutchIndex);
    clutch.DeadZoneMax = 10001;
    EXPECT_EQ(settings::ChannelSettingsError(clutch),
              "the clutch's end dead zone 10001 is outside 0..10000");
}

}  // namespace
