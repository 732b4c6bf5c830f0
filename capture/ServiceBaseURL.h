// ServiceBaseURL: the base URL of a web service named in the settings. Its path always ends in
// "/", and the service's requests use paths relative to it, so that a service under a path of
// its host ("https://host/geo") keeps that path with or without the trailing "/"; by the usual
// resolving rules "search" against "https://host/geo" would give "https://host/search".
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/URL.h"

// nullopt for an address that is no URL.
std::optional<pf::URL> serviceBaseURL(const std::string& address);
