// pf::XMLParser: the events of a document, malformed input, aborting, and entities that are
// never loaded.
#include "platform/foundation/XMLParser.h"

#include <gtest/gtest.h>

#include "tests/support/TempContainer.h"

namespace {

using pf::XMLParser;

// Flattens the callbacks into strings, so that a whole parse can be compared with one list.
// Attributes arrive in a std::map and are therefore written in key order, not document order.
struct Recorder : pf::XMLParserDelegate {
    std::vector<std::string> events;
    // Kept out of events, so the last event can still show whether the document was reported as
    // ended.
    std::optional<pf::Error> error;
    std::string abortAt;

    void parserDidStartDocument(XMLParser&) override { events.push_back("begin"); }
    void parserDidEndDocument(XMLParser&) override { events.push_back("end"); }
    void didStartElement(XMLParser& parser, const std::string& name,
                         const std::map<std::string, std::string>& attributes) override {
        std::string line = "<" + name;
        for (const auto& [key, value] : attributes) {
            line += " " + key + "=" + value;
        }
        events.push_back(line + ">");
        // The event is recorded before the abort, so the aborting element is still the last entry
        // in the list.
        if (name == abortAt) {
            parser.abortParsing();
        }
    }
    void didEndElement(XMLParser&, const std::string& name) override {
        events.push_back("</" + name + ">");
    }
    void foundCharacters(XMLParser&, const std::string& text) override {
        // With position 0, rfind matches only at the start, which makes this a prefix test.
        // Joining the pieces keeps the expected list independent of where the parser splits text,
        // for instance at an entity.
        if (!events.empty() && events.back().rfind("text:", 0) == 0) {
            events.back() += text;  // text may come in pieces
        } else {
            events.push_back("text:" + text);
        }
    }
    void parseErrorOccurred(XMLParser&, const pf::Error& e) override { error = e; }
};

TEST(XMLParser, ReportsElementsAttributesAndText) {
    XMLParser parser(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<feed kind=\"a&amp;b\"><item id=\"1\">caf\xC3\xA9 &lt;3</item><empty/></feed>");
    Recorder recorder;
    parser.setDelegate(&recorder);
    EXPECT_TRUE(parser.parse());
    // Entities arrive resolved, "&amp;" as "&" and "&lt;" as "<". An empty element gives both a
    // start and an end event, and the line break after the XML declaration gives no text.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "<feed kind=a&b>", "<item id=1>",
                                                         "text:caf\xC3\xA9 <3", "</item>",
                                                         "<empty>", "</empty>", "</feed>", "end"}));
    EXPECT_FALSE(parser.parserError());
}

TEST(XMLParser, MalformedDocumentsFail) {
    // In turn: no content, crossed tags, an unclosed element, no root element, and an attribute
    // value without quotes.
    for (const char* text : {"", "<a><b></a>", "<a>", "not xml", "<a x=1/>"}) {
        XMLParser parser(text);
        Recorder recorder;
        parser.setDelegate(&recorder);
        EXPECT_FALSE(parser.parse()) << text;
        // ASSERT, because the next line dereferences the error.
        ASSERT_TRUE(parser.parserError()) << text;
        EXPECT_EQ(parser.parserError()->domain, pf::kXMLParserErrorDomain);
        EXPECT_EQ(recorder.error, parser.parserError());
        // back() needs at least one recorded event, so the start of the document has to be
        // reported even for empty text.
        EXPECT_NE(recorder.events.back(), "end");
    }
}

TEST(XMLParser, AbortStopsAtTheCurrentEvent) {
    XMLParser parser("<a><b/><c/></a>");
    Recorder recorder;
    recorder.abortAt = "b";
    parser.setDelegate(&recorder);
    EXPECT_FALSE(parser.parse());
    // Nothing follows the abort: neither "</b>" nor "end" is delivered, although <b/> is complete
    // in the source.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "<a>", "<b>"}));
    EXPECT_EQ(parser.parserError()->code, 512);
}

TEST(XMLParser, ExternalEntitiesAreNeverLoaded) {
    // The files really exist in the container, so a parser that followed the references would find
    // the text and the test would notice.
    vltest::TempContainer container;
    std::string secret = container.writeFile("secret.txt", "TOP SECRET");
    std::string dtd = container.writeFile("evil.dtd", "<!ENTITY inner \"TOP SECRET\">");
    // Three routes to a file: a general entity, a parameter entity whose file declares another
    // entity, and an external DTD.
    for (const std::string& text : {
             "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
             "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><a>&inner;</a>",
             "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&inner;</a>",
         }) {
        XMLParser parser(text);
        Recorder recorder;
        parser.setDelegate(&recorder);
        // The result is left unchecked: the parser may fail or skip the entity, as long as the
        // file's text reaches no event.
        parser.parse();
        for (const std::string& event : recorder.events) {
            EXPECT_EQ(event.find("SECRET"), std::string::npos) << text;
        }
    }
}

TEST(XMLParser, NestedEntityExpansionIsRefused) {
    std::string text = "<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    // Each entity holds ten references to the one before, so e1 is 10 copies of e0 and e9 would be
    // 10^9. The document itself stays small; only expanding it is costly, so parse() has to give
    // up early.
    for (int i = 1; i < 10; ++i) {
        std::string previous = "&e" + std::to_string(i - 1) + ";";
        text += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            text += previous;
        }
        text += "\">";
    }
    text += "]><a>&e9;</a>";
    XMLParser parser(text);
    EXPECT_FALSE(parser.parse());
}

}  // namespace
