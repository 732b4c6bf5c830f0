// Text decoding by character-set name through ICU's converters.
#include "platform/foundation/TextEncoding.h"

#include <strings.h>
#include <unicode/ucnv.h>

namespace pf {

std::optional<std::string> decodeText(std::string_view bytes, std::string_view charset) {
    std::string name(charset);
    if (strcasecmp(name.c_str(), "utf-8") == 0 || strcasecmp(name.c_str(), "utf8") == 0) {
        return std::string(bytes);
    }
    UErrorCode status = U_ZERO_ERROR;
    // The first call has no room for output and only measures. Overflow is therefore the expected
    // status, although ICU counts it as a failure.
    int32_t length = ucnv_convert("UTF-8", name.c_str(), nullptr, 0, bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string out(static_cast<size_t>(length), '\0');
    // ICU functions do nothing when handed a failed status, so the overflow must be cleared before
    // the real conversion. Filling out completely, with no terminator, is only a warning.
    status = U_ZERO_ERROR;
    ucnv_convert("UTF-8", name.c_str(), out.data(), length, bytes.data(),
                 static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace pf
