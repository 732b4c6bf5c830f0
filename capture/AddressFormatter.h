// AddressFormatter: a placemark's postal address on one line, without the country, as the
// address search lists it: "street, locality, area postal-code", empty parts left out.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace AddressFormatter {

// From an address dictionary ("Street", "City", "State", "ZIP"); line breaks inside a part
// become ", ". Anything but a dictionary gives "".
std::string oneLineWithoutCountry(const pf::Value& addressDictionary);

}  // namespace AddressFormatter
