/*
 * Reads a settings file in stages and applies the parts the user chooses to three channels. Load
 * bounds and parses the file, refuses unknown entity references and extra root elements, and
 * checks the root's name, version and model before asking for the load filter, so a file of
 * another kind never shows the dialog. Each channel element then goes through LoadChannel, which
 * reads single values through LoadValue and the nine curve points through LoadPoints, clamping
 * each into its FileRange and adding the range's offset. LoadConfigQuorvane turns every failure,
 * thrown ones included, into one message and LoadFailed; ChannelSettingsError checks a channel
 * against the same ranges from the unit's side.
 */
#include "settings/SettingsReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "settings/SettingsTexts.h"
#include "settings/XmlText.h"
#include "sys/SafeFile.h"

namespace settings {

namespace {

LoadError MissingElement(pugi::xml_node parent, const char* name) {
    // A null parent adds no location to the text.
    const std::string where = parent ? std::string(" in <") + parent.name() + ">" : "";
    return {"Missing element", std::string("no element <") + name + ">" + where};
}

LoadError NotANumber(const std::string& text, const char* name) {
    return {"Number format error",
            "\"" + Shortened(text) + "\" in <" + name + "> is not a whole number"};
}

LoadError OutOfRange(const std::string& text, const char* name) {
    return {"Number out of range",
            "\"" + Shortened(text) + "\" in <" + name + "> is outside the signed 32-bit range"};
}

// Clamps into limitMin..limitMax: with DeadZoneRange, 12000 becomes 10000 and -5 becomes 0.
std::int32_t Bounded(std::int32_t value, std::int32_t limitMin, std::int32_t limitMax) {
    if (value >= limitMax) return limitMax;
    if (value <= limitMin) return limitMin;
    return value;
}

// The nine points of a multipoint curve: the children <Value> of <Values>.
std::optional<LoadError> LoadPoints(pugi::xml_node nodemodel, pedal::Channel& c) {
    const pugi::xml_node values = ChildElement(nodemodel, "Values");
    if (!values) return MissingElement(nodemodel, "Values");
    std::array<pugi::xml_node, 9> points;
    std::size_t count = 0;
    // Every <Value> element is counted but only the first nine are kept, so the error below can
    // report the real count (eleven values say 11) without writing past the array. Non-element
    // nodes and those InNoNamespace refuses are skipped.
    for (pugi::xml_node point : values.children("Value")) {
        if (point.type() != pugi::node_element || !InNoNamespace(point)) continue;
        if (count < points.size()) points[count] = point;
        ++count;
    }
    if (count != points.size())
        return LoadError{"Invalid settings", std::string(ValuesCountErrorText) +
                                                 std::to_string(count) + ValuesCountNeedText};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string text = TextContent(points[i]);
        const ParsedNumber n = ParseInt32(text);
        if (n.Status == NumberStatus::NotANumber) return NotANumber(text, "Value");
        if (n.Status == NumberStatus::OutOfRange) return OutOfRange(text, "Value");
        // Points go into the channel one at a time, so a bad seventh value leaves the first six
        // already changed.
        c.MultiPointArray[i] = Bounded(n.Value, PointRange.Min, PointRange.Max);
    }
    return std::nullopt;
}

// Steps up to the filter: a result code, or the failure to report.
Loaded<int> Load(const std::string& filename, pedal::Channel& clutch, pedal::Channel& brk,
                 pedal::Channel& throttle, prompts::Prompts& prompts) {
    // The size bound is applied before any parsing, so an oversized file fails here as a file
    // error.
    const sys::FileContent file = sys::ReadRegularFile(filename, MaxSettingsFileBytes);
    if (!file.Ok()) return LoadError{"File error", file.Error};
    const std::vector<std::uint8_t>& bytes = file.Bytes;
    pugi::xml_document xml;
    // No DTD is read and no entity but XML's own is expanded; nothing is fetched.
    const pugi::xml_parse_result parsed =
        xml.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed)
        return LoadError{"XML error", std::string(parsed.description()) + " " +
                                          TextPosition(bytes, parsed.offset, parsed.encoding)};
    // The parser keeps a reference it does not know as text ("&nbsp;"); such a document is
    // not well-formed. Read once more, the references left as written, to find them.
    {
        // parse_minimal leaves entity references as written, so a second document is needed to see
        // them; the first one's text no longer shows which references were unknown.
        pugi::xml_document raw;
        const pugi::xml_parse_result rawParsed =
            raw.load_buffer(bytes.data(), bytes.size(), pugi::parse_minimal);
        if (!rawParsed) return LoadError{"XML error", rawParsed.description()};
        if (const auto bad = FindUnknownReference(raw))
            return LoadError{"XML error", "Unknown entity reference " + bad->Text + " " +
                                              TextPosition(bytes, bad->Offset, rawParsed.encoding)};
    }
    // Counted here rather than left to the parse, which gives every top-level element as a child
    // of the document; comments and the declaration are not counted.
    int roots = 0;
    for (pugi::xml_node n : xml.children())
        roots += n.type() == pugi::node_element;
    if (roots > 1) return LoadError{"XML error", "the document has more than one root element"};

    const pugi::xml_node root = xml.document_element();
    // This and the two attribute checks below return a result code with no message; the window
    // picks the text through LoadResultMessage.
    if (std::strcmp(root.name(), RootName) != 0) return LoadNotSettings;
    // Each attribute in turn: a wrong version is told before a missing model.
    struct Check {
        const char* name;
        const char* expected;
        int otherwise;
    };
    // A missing attribute is an error with a message, while a present but different value is only
    // a result code.
    for (const Check& c : {Check{"version", FileVersion, LoadWrongVersion},
                           Check{"model", FileModel, LoadWrongModel}}) {
        const pugi::xml_attribute a = root.attribute(c.name);
        if (!a)
            return LoadError{"Missing attribute",
                             std::string("no attribute ") + c.name + " in <" + RootName + ">"};
        if (std::strcmp(a.value(), c.expected) != 0) return c.otherwise;
    }

    // Asked only after every check above has passed; a cancelled dialog leaves the channels
    // untouched.
    const std::optional<prompts::LoadFilter> f = prompts.ChooseLoadFilter();
    if (!f) return LoadCancelled;

    struct Step {
        const char* name;
        pedal::Channel& channel;
        bool isBreak, min, max, limit, adj;
    };
    // Only the brake can take the output limit; the element names, "Break" included, match what
    // CreateChannelElement writes.
    const Step steps[] = {
        {"Clutch", clutch, false, f->ClutchStartDead, f->ClutchEndDead, false, f->ClutchAdj},
        {"Break", brk, true, f->BreakStartDead, f->BreakEndDead, f->BreakBreakLimit, f->BreakAdj},
        {"Throttle", throttle, false, f->ThrottleStartDead, f->ThrottleEndDead, false,
         f->ThrottleAdj},
    };
    for (const Step& s : steps) {
        const pugi::xml_node element = ChildElement(root, s.name);
        // A missing element is accepted when the filter takes nothing from it, since LoadChannel
        // then returns before reading anything.
        if (!element && (s.min || s.max || s.limit || s.adj)) return MissingElement(root, s.name);
        // Channels are applied in order, so a failure in the throttle leaves clutch and brake
        // already changed.
        if (auto error =
                LoadChannel(element, s.channel, s.isBreak, s.min, s.max, s.limit, s.adj, prompts))
            return *error;
    }
    return LoadDone;
}

}  // namespace

Loaded<std::int32_t> LoadValue(pugi::xml_node nodemodel, const char* name, std::int32_t limitMin,
                               std::int32_t limitMax, prompts::Prompts& prompts) {
    const pugi::xml_node e = ChildElement(nodemodel, name);
    if (!e) return MissingElement(nodemodel, name);
    const std::string text = TextContent(e);
    const ParsedNumber n = ParseInt32(text);
    // Only this case shows its own message; LoadConfigQuorvane then reports the returned error as
    // well.
    if (n.Status == NumberStatus::NotANumber) {
        prompts.Message(NumericConvertErrorText + ("\"" + Shortened(text) + "\" in ") + name);
        return NotANumber(text, name);
    }
    // Out of range means outside 32 bits; a valid number outside limitMin..limitMax is clamped,
    // not refused.
    if (n.Status == NumberStatus::OutOfRange) return OutOfRange(text, name);
    return Bounded(n.Value, limitMin, limitMax);
}

std::optional<LoadError> LoadChannel(pugi::xml_node nodemodel, pedal::Channel& c, bool IsBreak,
                                     bool LoadMin, bool LoadMax, bool LoadLimit, bool LoadAdj,
                                     prompts::Prompts& prompts) {
    std::optional<LoadError> failure;
    // Reads one element into `field` (plus the range's offset); false once the load has failed.
    const auto take = [&](const char* name, const FileRange& range, std::int32_t& field) {
        const Loaded<std::int32_t> v = LoadValue(nodemodel, name, range.Min, range.Max, prompts);
        if (!v) {
            failure = v.error();
            return false;
        }
        // The offset moves the file's value into the unit's units: ExpValue 100 becomes Exponent
        // 32867, and 40000 is first clamped to 32000, giving 64767.
        field = *v + range.Offset;
        return true;
    };
    if (LoadMin && !take("DeadZoneMin", DeadZoneRange, c.DeadZoneMin)) return failure;
    if (IsBreak) {
        // The brake keeps its maximum force in DeadZoneMax, read from MaxBreakForce with the dead
        // zone's range.
        if (LoadMax && !take("MaxBreakForce", DeadZoneRange, c.DeadZoneMax)) return failure;
        if (LoadLimit && !take("BreakOutputLimit", OutputLimitRange, c.BreakOutputLimit))
            return failure;
    } else if (LoadMax && !take("DeadZoneMax", DeadZoneRange, c.DeadZoneMax)) {
        return failure;
    }
    // Without LoadAdj the curve type and its parameters stay as they were.
    if (!LoadAdj) return std::nullopt;

    // The type is clamped to 0..3 before the cast; types other than the three below read no
    // parameters, and parameters of other types are left as they were.
    std::int32_t type = 0;
    if (!take("CalcType", CurveTypeRange, type)) return failure;
    c.CalcType = static_cast<pedal::CALCTYPE>(type);
    switch (c.CalcType) {
        case pedal::CALCTYPE::Exponential:
            if (!take("ExpValue", ExponentRange, c.Exponent)) return failure;
            break;
        case pedal::CALCTYPE::OnePoint:
            if (!take("OnePointOffset", OnePointRange, c.OnePointOffset)) return failure;
            if (!take("OnePointValue", OnePointRange, c.OnePointValue)) return failure;
            break;
        case pedal::CALCTYPE::MultiPoint:
            // The points are read last, so their result is the channel's.
            return LoadPoints(nodemodel, c);
        default:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> ChannelSettingsError(const pedal::Channel& c) {
    static constexpr const char* pedals[] = {"clutch", "brake", "throttle"};
    const int index = c.ChannelIndex();
    // An index outside 0..2 is named with the generic word "pedal".
    const std::string pedal = index >= 0 && index < 3 ? pedals[index] : "pedal";
    const bool brake = index == pedal::BreakIndex;
    struct Field {
        const char* name;
        std::int32_t value;
        const FileRange& range;
    };
    // Every field is checked whatever the curve type, since a unit record carries them all.
    std::vector<Field> fields = {
        {"calibration at rest", c.CalibMin, CalibrationRange},
        {"calibration pressed", c.CalibMax, CalibrationRange},
        {"start dead zone", c.DeadZoneMin, DeadZoneRange},
        {brake ? "maximum force" : "end dead zone", c.DeadZoneMax, DeadZoneRange},
        {"output limit", c.BreakOutputLimit, OutputLimitRange},
        {"curve type", static_cast<std::int32_t>(c.CalcType), CurveTypeRange},
        {"exponent", c.Exponent, ExponentRange},
        {"one-point value", c.OnePointValue, OnePointRange},
        {"one-point offset", c.OnePointOffset, OnePointRange},
    };
    // The points are appended last, so a bad point is reported only when every field above is in
    // range.
    for (std::int32_t point : c.MultiPointArray)
        fields.push_back({"multipoint", point, PointRange});
    for (const Field& f : fields) {
        // The unit's field against the range moved by the offset, in the unit's own units.
        const std::int64_t lo = std::int64_t{f.range.Min} + f.range.Offset;
        const std::int64_t hi = std::int64_t{f.range.Max} + f.range.Offset;
        if (f.value < lo || f.value > hi)
            return "the " + pedal + "'s " + f.name + " " + std::to_string(f.value) +
                   " is outside " + std::to_string(lo) + ".." + std::to_string(hi);
    }
    return std::nullopt;
}

int LoadConfigQuorvane(const std::string& filename, pedal::Channel& clutch, pedal::Channel& brk,
                       pedal::Channel& throttle, prompts::Prompts& prompts) {
    std::optional<LoadError> failure;
    try {
        const Loaded<int> result = Load(filename, clutch, brk, throttle, prompts);
        if (result) return *result;
        failure = result.error();
    } catch (const std::bad_alloc&) {
        failure = LoadError{"Out of memory", "the file is too large to read"};
    } catch (const std::exception& e) {
        failure = LoadError{"Error", e.what()};
    }
    // Reached only on failure, so `failure` holds a value here.
    prompts.Message(failure->Describe());
    return LoadFailed;
}

// Results 0, -1 and 100 need no text: success, a cancelled dialog, or a failure already told.
const char* LoadResultMessage(int result) {
    switch (result) {
        case LoadNotSettings:
            return NotSettingsFileText;
        case LoadWrongVersion:
            return UnsupportedVersionText;
        case LoadWrongModel:
            return OtherModelText;
        default:
            return nullptr;
    }
}

}  // namespace settings
