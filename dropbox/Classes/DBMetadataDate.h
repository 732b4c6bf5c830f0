// Reading the service's date text ("Mon, 02 Jan 2012 15:04:05 +0000") for DBMetadata: the
// exact English form is read directly, anything else through the thread's formatter.
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Date.h"

// The instant in `text`, nullopt when it is not a date in the service's format.
std::optional<pf::Date> DBMetadataParseDate(std::string_view text);
