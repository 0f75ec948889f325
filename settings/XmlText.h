// What the reader takes from the XML tree: elements found by name in no namespace, an
// element's whole text, and whole numbers read the same way in every locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace settings {

// True when the element is in no namespace: its name has no prefix (the names looked for
// have none) and the nearest `xmlns` declaration around it, if any, is empty.
bool InNoNamespace(pugi::xml_node element);

// The first child element of `parent` named exactly `name` (case included) that is in no
// namespace; a null node when there is none (also when `parent` is null).
pugi::xml_node ChildElement(pugi::xml_node parent, const char* name);

// All the text inside `element`: its text and CDATA descendants joined in document order,
// comments and processing instructions left out. Walks without recursion.
std::string TextContent(pugi::xml_node element);

enum class NumberStatus { Ok, NotANumber, OutOfRange };
struct ParsedNumber {
    NumberStatus Status;
    std::int32_t Value;  // 0 unless Ok
};

// A signed 32-bit decimal: optional ASCII white space, an optional '+' or '-', one or more
// ASCII digits, optional white space, and nothing else. A text of that form whose value
// does not fit is OutOfRange; any other text is NotANumber.
ParsedNumber ParseInt32(std::string_view text);

// A reference to an entity that XML does not define itself (only &amp; &lt; &gt; &apos;
// &quot; and character references are), or an '&' that starts no reference, in the text or
// an attribute of `unescaped`, a document parsed without escape processing: its text
// ("&nbsp;") and its offset in the parsed buffer (of its element for an attribute). No DTD is
// read, so no other entity is known; the first such reference, or nothing.
struct UnknownReference {
    std::string Text;
    std::ptrdiff_t Offset;
};
std::optional<UnknownReference> FindUnknownReference(const pugi::xml_document& unescaped);

// `text` cut to at most `maxBytes` bytes at a character boundary, with "..." after a cut:
// what a message box can show of a text from a file.
std::string Shortened(std::string_view text, std::size_t maxBytes = 100);

// The line and column (in bytes), both from 1, of `offset` in `bytes`.
struct LineColumn {
    long Line;
    long Column;
};
LineColumn LineColumnOf(const std::vector<std::uint8_t>& bytes, std::size_t offset);

// A place in a parsed file as a person editing it counts: "at line L, column C" (columns in
// bytes), or "at character N" when the file is not UTF-8 or the offset is past its end.
std::string TextPosition(const std::vector<std::uint8_t>& bytes, std::ptrdiff_t offset,
                         pugi::xml_encoding encoding);

}  // namespace settings
