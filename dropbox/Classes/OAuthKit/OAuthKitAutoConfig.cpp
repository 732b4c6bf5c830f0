// Reading the built-in "oauthAutoConfig" resource.
#include "dropbox/Classes/OAuthKit/OAuthKitAutoConfig.h"

#include "platform/dispatch/Fatal.h"
#include "platform/foundation/PropertyList.h"

namespace {

// The resource file's text, put in by the build.
constexpr char kResource[] =
#include "oauthAutoConfig.inc"
    ;

}  // namespace

pf::Value::Dictionary OAuthKitAutoConfigResource() {
    static const pf::Value::Dictionary resource = [] {
        pf::Error error;
        std::optional<pf::Value> value = pf::PropertyList::read(kResource, &error);
        if (!value || !value->dictionary()) {
            pf::dispatchFatal("oauthAutoConfig.plist is no dictionary: " +
                              error.debugDescription());
        }
        return *value->dictionary();
    }();
    return resource;
}
