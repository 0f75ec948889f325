// Settings as text: every value a box can hold prints as the box shows it, at its step, so
// no conversion's rounding noise ("91.96000000000001") reaches a user or a script.
#include "session/SettingUnits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "pedal/Channel.h"

namespace {

using session::Setting;
using session::ValueText;

// The shortest decimal of `units` steps of 10^-decimals, written from the integer alone
// (9196, 2 -> "91.96"; -125, 1 -> "-12.5"; 9000, 2 -> "90").
std::string Decimal(long units, int decimals) {
    std::string digits = std::to_string(std::labs(units));
    if (static_cast<int>(digits.size()) <= decimals)
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
    std::string part = digits.substr(whole.size());
    while (!part.empty() && part.back() == '0')
        part.pop_back();
    const std::string text = whole + (part.empty() ? "" : "." + part);
    return (units < 0 && text != "0" ? "-" : "") + text;
}

// The shortest text that reads back as `v`, as a plain print of the double gives it.
std::string Shortest(double v) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

TEST(SettingText, ValuesPrintAtTheirStep) {
    const struct {
        Setting setting;
        double value;
        const char* text;
    } cases[] = {
        {Setting::EndDeadZone, session::BreakForceToBox(804), "91.96"},
        {Setting::EndDeadZone, 100.0 - 1000 / 100.0, "90"},
        {Setting::StartDeadZone, session::DeadZoneToBox(53), "0.53"},
        {Setting::StartDeadZone, session::DeadZoneToBox(1250), "12.5"},
        {Setting::StartDeadZone, 0.0, "0"},
        {Setting::StartDeadZone, -0.0, "0"},
        {Setting::OnePointValue, session::OnePointToBox(375), "-12.5"},
        {Setting::OnePointOffset, session::OnePointToBox(500), "0"},
        {Setting::OnePointOffset, session::OnePointToBox(499), "-0.1"},
        {Setting::Exponent, session::ExponentToBox(31267), "-1.5"},
        {Setting::Exponent, session::ExponentToBox(32767 + 32000), "32"},
        {Setting::Exponent, session::ExponentToBox(32767 + 2300), "2.3"},
        {Setting::OutputLimit, session::TenthsToBox(999), "99.9"},
        {Setting::MultiPointValue, session::TenthsToBox(7), "0.7"},
        // A unit may report a field off the box's step: it is shown as it is, not as another.
        {Setting::Exponent, session::ExponentToBox(31272), "-1.495"},
        {Setting::OutputLimit, 12.34, "12.34"},
        // ...and out of the box's range.
        {Setting::EndDeadZone, session::BreakForceToBox(-5), "100.05"},
        {Setting::StartDeadZone, session::DeadZoneToBox(2147483647), "21474836.47"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueText(c.setting, c.value), c.text) << c.value;
}

// Every maximum force and every one-point value a box can hold, as the unit reports it back.
TEST(SettingText, EveryBoxValuePrintsAsTheShortestDecimalAtItsStep) {
    pedal::Channel brake(pedal::BreakIndex), clutch(pedal::ClutchIndex);
    int noisy = 0;
    for (int field = 0; field <= 10000; ++field) {
        brake.DeadZoneMax = field;
        const double v = session::ReadSetting(brake, Setting::EndDeadZone);
        if (Shortest(v) != Decimal(10000 - field, 2)) ++noisy;
        ASSERT_EQ(ValueText(Setting::EndDeadZone, v), Decimal(10000 - field, 2)) << field;
        clutch.DeadZoneMax = field;
        ASSERT_EQ(
            ValueText(Setting::EndDeadZone, session::ReadSetting(clutch, Setting::EndDeadZone)),
            Decimal(field, 2))
            << field;
    }
    EXPECT_GT(noisy, 0) << "the sweep holds values a plain conversion gets wrong";
    for (int tenths = -490; tenths <= 490; ++tenths) {
        for (const Setting s : {Setting::OnePointValue, Setting::OnePointOffset}) {
            session::WriteSetting(brake, s, tenths / 10.0);
            ASSERT_EQ(ValueText(s, session::ReadSetting(brake, s)), Decimal(tenths, 1)) << tenths;
        }
    }
    for (int tenths = -320; tenths <= 320; ++tenths) {
        session::WriteSetting(brake, Setting::Exponent, tenths / 10.0);
        ASSERT_EQ(ValueText(Setting::Exponent, session::ReadSetting(brake, Setting::Exponent)),
                  Decimal(tenths, 1))
            << tenths;
    }
}

}  // namespace
