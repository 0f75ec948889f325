/*
 * Reads what the settings loader needs from a pugixml tree and turns problems into text a person
 * can place. FindUnknownReference and TextContent walk a subtree in document order without
 * recursion: they go to the first child, or else climb parents until one has a next sibling.
 * ChildElement filters children through InNoNamespace. ParseInt32 uses only ASCII comparisons, so
 * no locale changes its result.
 */
#include "settings/XmlText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace settings {

namespace {

bool IsWhite(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The length of the reference that starts at text[0] ('&'), or 0 when it is not one XML
// defines itself.
std::size_t KnownReferenceLength(std::string_view text) {
    // The name runs from after the '&' to the first ';' anywhere later, so "&amp;" gives end 4 and
    // length 5. With no ';' at all, no reference can be known.
    const std::size_t end = text.find(';');
    if (end == std::string_view::npos) return 0;
    const std::string_view name = text.substr(1, end - 1);
    for (std::string_view known : {"amp", "lt", "gt", "apos", "quot"})
        if (name == known) return end + 1;
    // A hex reference needs "#x" and at least one more character, so "&#x41;" takes the hex branch
    // with digits "41". Only a lowercase 'x' counts as the marker.
    const bool hex = name.size() > 2 && name[0] == '#' && name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (name.empty() || name[0] != '#' || digits.empty()) return 0;
    for (char c : digits)
        if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))))
            return 0;
    return end + 1;
}

// The first unknown reference in `text`: its text and where it starts.
std::optional<std::pair<std::string, std::size_t>> UnknownIn(std::string_view text) {
    // After a known reference the search resumes past its ';'. So "&amp;nbsp;" yields nothing,
    // because the "nbsp;" left over has no '&'.
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at)) {
        const std::size_t n = KnownReferenceLength(text.substr(at));
        if (n == 0) {
            // The reported text reaches the ';' only when no space, '<' or '&' comes first;
            // otherwise it is the lone '&'. "&nbsp;" gives "&nbsp;", while "& x" and "AT&T" give
            // "&".
            const std::size_t end = text.find_first_of("; \t\r\n<&", at + 1);
            const std::size_t len = end != std::string_view::npos && text[end] == ';'
                                        ? end - at + 1
                                        : std::min<std::size_t>(end - at, 1);
            return std::make_pair(Shortened(text.substr(at, len), 40), at);
        }
        at += n;
    }
    return std::nullopt;
}

}  // namespace

// Stops at the first unknown reference in preorder. A text node's offset is the node's own offset
// plus the reference's position in its value. An attribute reports its element's offset.
std::optional<UnknownReference> FindUnknownReference(const pugi::xml_document& unescaped) {
    pugi::xml_node n = unescaped.first_child();
    while (n) {
        if (n.type() == pugi::node_pcdata) {
            if (auto bad = UnknownIn(n.value()))
                return UnknownReference{
                    bad->first, n.offset_debug() + static_cast<std::ptrdiff_t>(bad->second)};
        } else if (n.type() == pugi::node_element) {
            for (pugi::xml_attribute a : n.attributes())
                if (auto bad = UnknownIn(a.value()))
                    return UnknownReference{bad->first, n.offset_debug()};
        }
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && !n.next_sibling())
            n = n.parent();
        if (n) n = n.next_sibling();
    }
    return std::nullopt;
}

// Only a plain "xmlns" on the element or its element ancestors is consulted, and the loop ends at
// the document node. xmlns="" and the absence of any declaration both mean no namespace.
bool InNoNamespace(pugi::xml_node element) {
    // An unprefixed element is in the default namespace its nearest declaration gives.
    for (pugi::xml_node n = element; n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute xmlns = n.attribute("xmlns")) return *xmlns.value() == '\0';
    return true;
}

pugi::xml_node ChildElement(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node child : parent.children(name))
        if (child.type() == pugi::node_element && InNoNamespace(child)) return child;
    return {};
}

std::string TextContent(pugi::xml_node element) {
    std::string text;
    pugi::xml_node n = element.first_child();
    while (n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != element && !n.next_sibling())
            n = n.parent();
        if (n == element) break;
        n = n.next_sibling();
    }
    return text;
}

// Examples: " -42 " gives Ok -42, and "-2147483648" is Ok because a negative magnitude may equal
// 2^31. "2147483648" gives OutOfRange, while "1e3", "+" and "  " give NotANumber.
ParsedNumber ParseInt32(std::string_view text) {
    std::size_t i = 0, end = text.size();
    while (i < end && IsWhite(text[i]))
        ++i;
    while (end > i && IsWhite(text[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == end) return {NumberStatus::NotANumber, 0};

    // Magnitude up to 2^31 fits in 64 bits; past that only the form is still checked.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    bool tooLarge = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return {NumberStatus::NotANumber, 0};
        // Once past the limit, digits stop accumulating, so magnitude never exceeds 10·2^31+9. A
        // later non-digit still yields NotANumber.
        if (!tooLarge) {
            magnitude = magnitude * 10 + (c - '0');
            tooLarge = magnitude > limit;
        }
    }
    if (tooLarge || (!negative && magnitude == limit)) return {NumberStatus::OutOfRange, 0};
    return {NumberStatus::Ok, static_cast<std::int32_t>(negative ? -magnitude : magnitude)};
}

// text[cut] is the first byte dropped; when it continues a multi-byte character, the cut backs up
// to that character's lead byte. Take "abcé!" with maxBytes 4: byte 4 continues é, so cut becomes
// 3 and the result is "abc...".
std::string Shortened(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t cut = maxBytes;
    // Not inside a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

LineColumn LineColumnOf(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    offset = std::min(offset, bytes.size());
    const auto begin = bytes.begin(), at = begin + static_cast<std::ptrdiff_t>(offset);
    const auto lineStart =
        std::find(std::make_reverse_iterator(at), std::make_reverse_iterator(begin), '\n').base();
    return {static_cast<long>(std::count(begin, at, '\n') + 1),
            static_cast<long>(at - lineStart + 1)};
}

std::string TextPosition(const std::vector<std::uint8_t>& bytes, std::ptrdiff_t at_,
                         pugi::xml_encoding encoding) {
    const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(at_, 0));
    if (encoding != pugi::encoding_utf8 || offset > bytes.size())
        return "at character " + std::to_string(offset + 1);
    const LineColumn where = LineColumnOf(bytes, offset);
    return "at line " + std::to_string(where.Line) + ", column " + std::to_string(where.Column);
}

}  // namespace settings
