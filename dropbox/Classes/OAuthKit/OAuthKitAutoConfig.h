// The "oauthAutoConfig" resource built into the library: which authentication method serves
// which host, and where its token endpoints are.
#pragma once

#include "platform/foundation/Value.h"

// The parsed resource (oauthAutoConfig.plist beside this file).
pf::Value::Dictionary OAuthKitAutoConfigResource();
