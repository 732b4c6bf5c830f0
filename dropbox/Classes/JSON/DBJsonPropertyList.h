// Conversions between JSON values and property-list values, for records that archive the
// JSON they were made from.
#pragma once

#include "dropbox/Classes/JSON/DBJsonValue.h"
#include "platform/foundation/Value.h"

// Integral numbers in the 64-bit range become integers, other numbers reals; null members
// and elements are left out, since a property list cannot hold them.
pf::Value DBJsonToPropertyList(const DBJsonValue& value);
// Data and dates have no JSON form and become null; non-finite reals too.
DBJsonValue DBJsonFromPropertyList(const pf::Value& value);
