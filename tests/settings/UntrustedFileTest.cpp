// A settings file is untrusted: huge, deeply nested, binary, hostile or odd files give a
// correct load or the general report, never a hang, a crash or an expanded entity.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "settings/ReaderFixture.h"

using namespace settings_test;

namespace {

struct UntrustedCase {
    const char* name;
    std::function<std::string(const TempDir&)> file;  // writes the file, gives its path
    int result;
    std::string firstMessage;  // what the first message starts with ("" for none)
    std::function<void(const Channels&)> check;
};
// Google Test uses this overload to print a parameter in failure output; without it the case would
// be dumped as raw bytes, so only its name is shown.
void PrintTo(const UntrustedCase& c, std::ostream* os) {
    *os << c.name;
}

// Pairs ReaderFixture's temporary directory, prompts and channels with the case list, so each
// instantiated case starts with a fresh fixture.
class Untrusted : public ReaderFixture, public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(Untrusted, FileGivesACorrectLoadOrTheGeneralReport) {
    const auto& p = GetParam();
    EXPECT_EQ(LoadPath(p.file(dir)), p.result);
    if (p.firstMessage.empty()) {
        // The streamed front() is evaluated only when the expectation fails, that is when at least
        // one message exists, so an empty vector is never read.
        EXPECT_TRUE(prompts.Messages.empty()) << prompts.Messages.front();
    } else {
        // ASSERT ends the test here, so Messages[0] below is never read from an empty vector.
        ASSERT_FALSE(prompts.Messages.empty());
        // rfind with start position 0 can only match at index 0, so comparing with 0 tests that
        // the message starts with firstMessage: "File error: cannot open ..." passes for the
        // prefix "File error: ".
        EXPECT_EQ(prompts.Messages[0].rfind(p.firstMessage, 0), 0u) << prompts.Messages[0];
    }
    // A null check means the case needs nothing beyond the result and the messages.
    if (p.check) p.check(ch);
}

// Writes `bytes` as s.xml.
std::function<std::string(const TempDir&)> Bytes(std::function<std::string()> make) {
    // The content is built inside the returned lambda when the case runs, not when the case list
    // is built at registration, so the 50 MB string exists only during its own case.
    return [make](const TempDir& d) {
        WriteFile(d / "s.xml", make());
        return d / "s.xml";
    };
}

// Builds a full settings document whose clutch DeadZoneMin holds content unescaped, so content may
// carry markup, with DeadZoneMax and CalcType both 0.
std::string WithClutchMin(const std::string& content, const std::string& prolog = "") {
    Bodies b;
    b.Clutch = "<DeadZoneMin>" + content +
               "</DeadZoneMin><DeadZoneMax>0</DeadZoneMax><CalcType>0</CalcType>";
    std::string doc = Document(b);
    // The prolog goes right before the root's start tag, after anything Document puts ahead of it;
    // Document's output must contain "<KorvelaxConfig", since insert at npos throws
    // std::out_of_range.
    if (!prolog.empty()) doc.insert(doc.find("<KorvelaxConfig"), prolog);
    return doc;
}

void ClutchMinIs5(const Channels& c) {
    EXPECT_EQ(c.Clutch.DeadZoneMin, 5);
}

// Wraps 5 in depth levels of <a>: depth 2 gives "<a><a>5", and "<a><a>5</a></a>" when closed.
std::string Nested(int depth, bool closed) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    s += "5";
    if (closed)
        for (int i = 0; i < depth; ++i)
            s += "</a>";
    return s;
}

// Turns ASCII text into UTF-16 little-endian after an FF FE byte order mark: "<K" becomes FF FE 3C
// 00 4B 00. Bytes above 0x7F would not become matching UTF-16 code units, so the input must be
// ASCII.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

// Ten nested entities, each naming the one before ten times, so l9 would stand for 10^9 copies of
// "lol", about 3 GB if expanded.
const std::string Laughs =
    "<!DOCTYPE KorvelaxConfig [<!ENTITY l0 \"lol\">"
    "<!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
    "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">"
    "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">"
    "<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\">"
    "<!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">"
    "<!ENTITY l6 \"&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;\">"
    "<!ENTITY l7 \"&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;\">"
    "<!ENTITY l8 \"&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;\">"
    "<!ENTITY l9 \"&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;\">]>\n";

// The last argument names each instantiated test after its case, so case names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reader, Untrusted,
    ::testing::Values(
        UntrustedCase{"FiftyMegabytes", Bytes([] {
                          // A 50,000,000-byte comment in the prolog makes the file huge while
                          // keeping it well-formed, and the expected report is a file error rather
                          // than an XML one.
                          return WithClutchMin("5", "<!--" + std::string(50'000'000, 'x') + "-->");
                      }),
                      100, "File error: ", nullptr},
        UntrustedCase{
            "JustUnderTheLimit", Bytes([] {
                // The comment is 1000 bytes shorter than MaxSettingsFileBytes, so the rest of the
                // document plus the comment delimiters must fit in those 1000 bytes for the file
                // to stay within the limit.
                return WithClutchMin(
                    "5", "<!--" + std::string(settings::MaxSettingsFileBytes - 1000, 'x') + "-->");
            }),
            0, "", ClutchMinIs5},
        UntrustedCase{"DeeplyNestedText",
                      Bytes([] { return WithClutchMin(Nested(100'000, true)); }), 0, "",
                      ClutchMinIs5},
        UntrustedCase{"DeeplyNestedUnclosed",
                      Bytes([] { return WithClutchMin(Nested(300'000, false)); }), 100,
                      "XML error: ", nullptr},
        UntrustedCase{"Binary", Bytes([] {
                          // A fixed seed gives the same 65536 bytes on every run, so a failure can
                          // be repeated; each byte keeps the low 8 bits of a 32-bit draw.
                          std::mt19937 random(6);
                          std::string s(65536, '\0');
                          for (char& c : s)
                              c = static_cast<char>(random());
                          return s;
                      }),
                      100, "XML error: ", nullptr},
        UntrustedCase{"ByteOrderMarkAndCrLf", Bytes([] {
                          // A UTF-8 byte order mark comes first, and the case still expects 5 to
                          // load.
                          std::string crlf = "\xEF\xBB\xBF";
                          // Each '\n' becomes "\r\n", those in the content included, so
                          // "\r\n5\r\n" ends up as "\r\r\n5\r\r\n" and the reader has to drop that
                          // whitespace around 5.
                          for (char c : WithClutchMin("\r\n5\r\n"))
                              crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                          return crlf;
                      }),
                      0, "", ClutchMinIs5},
        UntrustedCase{"Utf16", Bytes([] { return Utf16Le(WithClutchMin("5")); }), 0, "",
                      ClutchMinIs5},
        UntrustedCase{"EntityIsNotExpanded", Bytes([] {
                          // The internal subset declares five as "5", yet the expected report is
                          // the unknown-entity one, so a DOCTYPE declaration defines nothing for
                          // the reader.
                          return WithClutchMin(
                              "&five;", "<!DOCTYPE KorvelaxConfig [<!ENTITY five \"5\">]>\n");
                      }),
                      100, "XML error: Unknown entity reference &five; at line 4, column 22",
                      nullptr},
        UntrustedCase{
            "ExternalEntityIsNotFetched", Bytes([] {
                // The SYSTEM entity names a local file; the report is the same unknown-entity one
                // as for an internal entity, so the reference is neither resolved nor read.
                return WithClutchMin(
                    "&ext;",
                    "<!DOCTYPE KorvelaxConfig [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]>\n");
            }),
            100, "XML error: Unknown entity reference &ext; at line 4, column 22", nullptr},
        UntrustedCase{"BillionLaughs", Bytes([] { return WithClutchMin("&l9;", Laughs); }), 100,
                      "XML error: Unknown entity reference &l9; at line 4, column 22", nullptr},
        UntrustedCase{"LongTextIsShortenedInTheBox",
                      Bytes([] { return WithClutchMin(std::string(100'000, '7') + "x"); }), 100,
                      "Numeric convert error \"" + std::string(100, '7') + "...\" in DeadZoneMin",
                      nullptr},
        UntrustedCase{"Empty", Bytes([] { return std::string(); }), 100, "XML error: ", nullptr},
        UntrustedCase{"TwoRoots", Bytes([] {
                          // A second, empty root after a complete first one still makes the
                          // document not well-formed.
                          return WithClutchMin("5") +
                                 "<KorvelaxConfig version=\"1.0\" model=\"quorvane\"/>";
                      }),
                      100, "XML error: the document has more than one root element", nullptr},
        UntrustedCase{"Missing", [](const TempDir& d) { return d / "none.xml"; }, 100,
                      "File error: cannot open ", nullptr},
        UntrustedCase{"Folder", [](const TempDir& d) { return d.path(); }, 100,
                      "File error: ", nullptr},
        UntrustedCase{"Fifo",
                      [](const TempDir& d) {
                          // A FIFO with no writer; a blocking open for reading would wait for one,
                          // so the case expects a file error instead of a hang.
                          EXPECT_EQ(::mkfifo((d / "s.xml").c_str(), 0600), 0);
                          return d / "s.xml";
                      },
                      100, "File error: ", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// XML knows only its own five entities and character references; any other reference, or an
// '&' that starts none, makes the file not well-formed: the general report, nothing loaded,
// whether or not the element holding it is one the load reads.
TEST_F(ReaderFixture, AReferenceXmlDoesNotDefineFailsTheWholeFile) {
    // Character references decode as numbers: &#53; and &#x35; are both 53, the code of '5', so
    // those rows load 5, while every other row fails the whole file.
    const struct {
        const char* name;
        std::string extra;  // more nodes in the root
        std::string clutchMin;
        std::string report;  // "" for a load
    } cases[] = {
        {"in a read element", "", "5&nbsp;",
         "Unknown entity reference &nbsp; at line 3, column 23"},
        {"in an element not read", "<Note>a&nbsp;b</Note>\n", "5",
         "Unknown entity reference &nbsp; at line 6, column 8"},
        {"in an attribute", "<Note by=\"R&D\"/>\n", "5",
         "Unknown entity reference & at line 6, column 2"},
        {"bare in text", "<Note>R & D</Note>\n", "5",
         "Unknown entity reference & at line 6, column 9"},
        {"XML's own", "<Note by=\"R&amp;D\">&lt;&gt;&apos;&quot;&amp;</Note>\n", "&#53;", ""},
        {"a hexadecimal character", "", " &#x35; ", ""},
    };
    for (const auto& c : cases) {
        // One fixture serves all rows, so prompts and channels are reset first; otherwise messages
        // and values from an earlier row would break the exact checks below.
        prompts = {};
        ch = {};
        settings_test::Bodies b;
        b.Clutch = "<DeadZoneMin>" + c.clutchMin +
                   "</DeadZoneMin><DeadZoneMax>0</DeadZoneMax><CalcType>0</CalcType>";
        b.Extra = c.extra;
        const int r = Load(Document(b));
        if (c.report.empty()) {
            EXPECT_EQ(r, settings::LoadDone) << c.name;
            EXPECT_EQ(ch.Clutch.DeadZoneMin, 5) << c.name;
            continue;
        }
        EXPECT_EQ(r, settings::LoadFailed) << c.name;
        // The whole vector is compared, so exactly one message, the XML one, is allowed.
        EXPECT_EQ(prompts.Messages, std::vector<std::string>{"XML error: " + c.report}) << c.name;
        EXPECT_FALSE(FilterShown()) << c.name;
        // Equality with default Channels shows no value was kept, not even one read before the bad
        // reference.
        EXPECT_TRUE(ch.Same(settings_test::Channels{})) << c.name << ": nothing loaded";
    }
}

TEST_F(ReaderFixture, AParseErrorSaysWhereInTheFile) {
    EXPECT_EQ(
        Load("<KorvelaxConfig version=\"1.0\" model=\"quorvane\">\n  <Clutch>\n</KorvelaxConfig>"),
        settings::LoadFailed);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0], "XML error: Start-end tags mismatch at line 3, column 3");
}

}  // namespace
