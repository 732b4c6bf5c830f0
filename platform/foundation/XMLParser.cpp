// pf::XMLParser over Expat: the callbacks forward to the delegate; entity loading stays off.
#include "platform/foundation/XMLParser.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace pf {

namespace {

constexpr int64_t kAbortedCode = 512;  // the platform's "delegate aborted" code

}  // namespace

// The user data that Expat hands to each static callback, linking the C interface back to the
// parser object. It lives on the stack of parse, so it is valid only during that call.
struct XMLParser::Events {
    XMLParser* self;
    XML_Parser expat;

    // Runs after each delegate call, which may have set aborted_. XML_FALSE makes the stop final,
    // not a pause, so XML_Parse returns an error.
    void stopIfAborted() const {
        if (self->aborted_) {
            XML_StopParser(expat, XML_FALSE);
        }
    }
    static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* events = static_cast<Events*>(data);
        if (events->self->aborted_) {
            return;
        }
        std::map<std::string, std::string> values;
        // Expat passes names and values in turn, ended by null: id, 7, null gives one entry, so
        // the index moves by two. Expat itself rejects a repeated attribute name.
        for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
            values.emplace(attributes[i], attributes[i + 1]);
        }
        if (XMLParserDelegate* delegate = events->self->delegate_) {
            delegate->didStartElement(*events->self, name, values);
        }
        events->stopIfAborted();
    }
    static void end(void* data, const XML_Char* name) {
        auto* events = static_cast<Events*>(data);
        if (events->self->aborted_) {
            return;  // Expat may still close an empty element after a stop
        }
        if (XMLParserDelegate* delegate = events->self->delegate_) {
            delegate->didEndElement(*events->self, name);
        }
        events->stopIfAborted();
    }
    // The text has no terminator, so the length is needed. Expat may split one run of text over
    // several calls, so a delegate has to join the pieces.
    static void characters(void* data, const XML_Char* text, int length) {
        auto* events = static_cast<Events*>(data);
        if (events->self->aborted_) {
            return;
        }
        if (XMLParserDelegate* delegate = events->self->delegate_) {
            delegate->foundCharacters(*events->self,
                                      std::string(text, static_cast<size_t>(length)));
        }
        events->stopIfAborted();
    }
    // Refusing every external entity keeps the parser off the file system and the network.
    static int externalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                              const XML_Char*) {
        // This is zero, which Expat takes as a failed handler, so a document that uses an external
        // entity fails to parse.
        return XML_STATUS_ERROR;
    }
};

bool XMLParser::parse() {
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> expat(XML_ParserCreate(nullptr),
                                                                  XML_ParserFree);
    // Results of an earlier run are cleared, so parse can be called again.
    error_.reset();
    aborted_ = false;
    // XML_Parse takes its length as an int, so larger input is turned down before the cast below.
    // The delegate hears nothing in this case, not even the start.
    if (!expat || data_.size() > INT_MAX) {
        error_ = Error(kXMLParserErrorDomain, 1, "The parser could not start");
        return false;
    }
    Events events{this, expat.get()};
    XML_SetUserData(expat.get(), &events);
    XML_SetElementHandler(expat.get(), &Events::start, &Events::end);
    XML_SetCharacterDataHandler(expat.get(), &Events::characters);
    XML_SetParamEntityParsing(expat.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(expat.get(), &Events::externalEntity);
    if (delegate_ != nullptr) {
        delegate_->parserDidStartDocument(*this);
    }
    // The final 1 says that this is all the input, so a document that breaks off early is an
    // error.
    XML_Status status = XML_Parse(expat.get(), data_.data(), static_cast<int>(data_.size()), 1);
    line_ = XML_GetCurrentLineNumber(expat.get());
    // Checked before the status, because a stop also makes XML_Parse fail and would otherwise be
    // reported under Expat's own code.
    if (aborted_) {
        error_ = Error(kXMLParserErrorDomain, kAbortedCode, "Parsing was aborted");
    } else if (status != XML_STATUS_OK) {
        XML_Error code = XML_GetErrorCode(expat.get());
        error_ = Error(kXMLParserErrorDomain, static_cast<int64_t>(code),
                       std::string(XML_ErrorString(code)) + " at line " + std::to_string(line_));
    }
    // A delegate told of the start hears exactly one ending: the error here or the end of the
    // document below.
    if (error_) {
        if (delegate_ != nullptr) {
            delegate_->parseErrorOccurred(*this, *error_);
        }
        return false;
    }
    if (delegate_ != nullptr) {
        delegate_->parserDidEndDocument(*this);
    }
    return true;
}

}  // namespace pf
