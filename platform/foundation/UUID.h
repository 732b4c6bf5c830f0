// Random (version 4) UUIDs in the platform's text form: upper-case hex with hyphens,
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
#pragma once

#include <string>

namespace pf {

std::string makeUUIDString();

}  // namespace pf
