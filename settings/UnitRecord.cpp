/*
 * Writes and reads unit records: after the header, six lines of whole numbers in the field order
 * Line writes and ReadUnitRecord reads back, so the two must change together. A record is accepted
 * only when all six channel lines were seen and every value passes ChannelSettingsError.
 */
#include "settings/UnitRecord.h"

#include <sstream>

#include "settings/SettingsReader.h"

namespace settings {

namespace {

// A channel's settings as one line of whole numbers.
std::string Line(const char* kind, int index, const pedal::Channel& c) {
    std::ostringstream out;
    out << kind << ' ' << index << ' ' << c.CalibMin << ' ' << c.CalibMax << ' ' << c.DeadZoneMin
        << ' ' << c.DeadZoneMax << ' ' << c.BreakOutputLimit << ' '
        << static_cast<std::int32_t>(c.CalcType) << ' ' << c.Exponent << ' ' << c.OnePointValue
        << ' ' << c.OnePointOffset;
    // All the curve points follow the nine single fields, whatever the curve type.
    for (std::int32_t p : c.MultiPointArray)
        out << ' ' << p;
    return out.str() + "\n";
}

}  // namespace

std::string UnitRecordText(std::string_view header, const UnitRecord& record) {
    std::string text = std::string(header) + "\n";
    for (int i = 0; i < 3; ++i)
        text += Line("stored", i, record.Stored[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 3; ++i)
        text += Line("live", i, record.Live[static_cast<std::size_t>(i)]);
    return text;
}

std::optional<UnitRecord> ReadUnitRecord(std::string_view text, std::string_view header,
                                         std::string& error) {
    const auto fail = [&](std::string why) -> std::optional<UnitRecord> {
        error = std::move(why);
        return std::nullopt;
    };
    std::istringstream in{std::string(text)};
    std::string first;
    std::getline(in, first);
    if (first != header) return fail("is not a record of this program");
    UnitRecord r;
    std::array<bool, 6> seen{};
    std::string kind;
    int index = -1;
    // Stops at end of text or at the first line with an unknown kind, an index outside 0..2, or a
    // value that does not read; a repeated line overwrites the earlier one.
    while (in >> kind >> index) {
        const bool stored = kind == "stored";
        if ((!stored && kind != "live") || index < 0 || index > 2) break;
        pedal::Channel& c = (stored ? r.Stored : r.Live)[static_cast<std::size_t>(index)];
        std::int32_t type = 0;
        in >> c.CalibMin >> c.CalibMax >> c.DeadZoneMin >> c.DeadZoneMax >> c.BreakOutputLimit >>
            type >> c.Exponent >> c.OnePointValue >> c.OnePointOffset;
        for (std::int32_t& p : c.MultiPointArray)
            in >> p;
        if (!in) break;
        c.CalcType = static_cast<pedal::CALCTYPE>(type);
        seen[static_cast<std::size_t>(index + (stored ? 0 : 3))] = true;
    }
    for (bool s : seen)
        if (!s) return fail("is not a record of this program");
    // What is read back goes to a unit as it is: every value must be one a settings file could
    // have put there.
    for (const UnitSettings* settings : {&r.Stored, &r.Live})
        for (const pedal::Channel& c : *settings)
            if (const auto bad = ChannelSettingsError(c))
                return fail("holds settings no unit takes (" + *bad + ")");
    return r;
}

bool SameSettings(const UnitSettings& a, const UnitSettings& b) {
    // Compares channel by channel in index order; both arrays hold three.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i].SameSettings(b[i])) return false;
    return true;
}

}  // namespace settings
