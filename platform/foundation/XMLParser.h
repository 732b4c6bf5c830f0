// pf::XMLParser: an event parser over an XML document in memory, reporting elements, text and
// errors to a delegate as it reads. External entities and DTDs are never loaded.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace pf {

inline constexpr const char* kXMLParserErrorDomain = "NSXMLParserErrorDomain";

class XMLParser;

// Every message is optional.
class XMLParserDelegate {
  public:
    virtual ~XMLParserDelegate() = default;
    virtual void parserDidStartDocument(XMLParser&) {}
    virtual void parserDidEndDocument(XMLParser&) {}
    virtual void didStartElement(XMLParser&, const std::string& /*name*/,
                                 const std::map<std::string, std::string>& /*attributes*/) {}
    virtual void didEndElement(XMLParser&, const std::string& /*name*/) {}
    // Text may arrive in several pieces.
    virtual void foundCharacters(XMLParser&, const std::string& /*text*/) {}
    virtual void parseErrorOccurred(XMLParser&, const Error&) {}
};

class XMLParser {
  public:
    explicit XMLParser(std::string data) : data_(std::move(data)) {}

    void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
    XMLParserDelegate* delegate() const { return delegate_; }
    const std::string& data() const { return data_; }

    // Reads the whole document; false on a malformed document or abortParsing().
    bool parse();
    // From a delegate message: stops after the current event.
    void abortParsing() { aborted_ = true; }
    const std::optional<Error>& parserError() const { return error_; }
    size_t lineNumber() const { return line_; }

  private:
    struct Events;
    std::string data_;
    XMLParserDelegate* delegate_ = nullptr;
    std::optional<Error> error_;
    bool aborted_ = false;
    size_t line_ = 0;
};

}  // namespace pf
