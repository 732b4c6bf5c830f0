/*
 * Classifies a navigation requested by the entry's page and decides which clicked URLs the system
 * may receive. decideEntryLink only returns a decision and acts on nothing itself. Its tests run
 * from special to general and the first match wins: with the page at "about:blank",
 * "about:blank#n1" becomes Anchor "n1" before the "about" test could turn it into Load.
 */
#include "screens/entry/EntryLinks.h"

#include "VLCore/Foundation/URLParse.h"
#include "platform/ui/URLOpener.h"
#include "widgets/MiniWebBrowser.h"

namespace {

constexpr const char* kDummyAnchor = "__VORLIN_DUMMY_ANCHOR";

// Cuts at the first '#'. Text that does not parse becomes an empty URL.
pf::URL withoutFragment(std::string text) {
    if (auto hash = text.find('#'); hash != std::string::npos) {
        text.resize(hash);
    }
    return pf::URL::parse(text).value_or(pf::URL());
}

}  // namespace

EntryLinkDecision decideEntryLink(const pf::URL& url, const pf::URL& documentURL,
                                  pf::ui::WebViewNavigationType type) {
    using Kind = EntryLinkDecision::Kind;
    const std::string text = url.absoluteString();
    // In-page links come back as the page's own address with a fragment.
    if (url.fragment() && !documentURL.isEmpty() &&
        withoutFragment(text) == withoutFragment(documentURL.absoluteString())) {
        // A fragment that cannot be decoded counts as empty and is ignored.
        const std::string fragment = pf::percentDecode(*url.fragment()).value_or("");
        if (fragment.empty() || fragment == kDummyAnchor) {
            return {Kind::Ignore, {}};
        }
        return {Kind::Anchor, fragment};
    }
    if (url.scheme() == "about") {
        return {Kind::Load, {}};
    }
    if (url.scheme() == "vorlin" && url.host() == "tags") {
        auto parameters = parseURLParameters(url);
        auto name = parameters.find("name");
        if (name == parameters.end() || name->second.empty()) {
            // A tag link without a name, or with an empty one, has nothing to look up.
            return {Kind::Ignore, {}};
        }
        return {Kind::Tag, name->second};
    }
    // Only a click opens anything; nothing else replaces the entry's page.
    if (type == pf::ui::WebViewNavigationType::LinkClicked) {
        return {Kind::Open, text};
    }
    return {Kind::Ignore, {}};
}

bool systemMayOpenEntryLink(const std::string& url) {
    const std::string scheme = pf::urlScheme(url);
    if (MiniWebBrowserLinkPolicy{}.openableSchemes.count(scheme)) {
        return true;
    }
    // Only this scheme needs the system's agreement; without a shared opener the answer is no.
    if (scheme == "twitter") {
        auto opener = pf::URLOpener::shared();
        return opener && opener->canOpenURL(url);
    }
    return false;
}
