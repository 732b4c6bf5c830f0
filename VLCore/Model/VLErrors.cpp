/*
 * Builds the journal's error values and fills the placeholder in their messages.
 */
#include "VLCore/Model/VLErrors.h"

#include "platform/foundation/Error.h"

std::string VLErrorMessage(const char* format, const std::string& argument) {
    std::string message(format);
    if (auto at = message.find("%@"); at != std::string::npos) {
        // A format without "%@" comes back unchanged and the argument is dropped.
        message.replace(at, 2, argument);
    }
    return message;
}

pf::Error errorWithCode(long code, const std::string& description,
                        const pf::Error* underlyingError) {
    pf::Error error;
    error.domain = VLErrorDomain;
    error.code = code;
    error.localizedDescription = description;
    if (underlyingError) {
        // Copied, so the caller's error need not outlive the new one.
        error.underlyingError = std::make_shared<const pf::Error>(*underlyingError);
    }
    return error;
}
