// What the reading view does with a navigation its page asks for: nothing may load over the
// entry's page or leave the app without the user's click.
#pragma once

#include <string>

#include "platform/foundation/URL.h"
#include "platform/ui/web/WebView.h"

struct EntryLinkDecision {
    enum Kind {
        Load,    // the page itself
        Ignore,  // neither loaded nor opened
        Anchor,  // an in-page link: `value` is the element id
        Tag,     // a tag link: `value` is the tag's name
        Open,    // a clicked link: `value` is the URL
    };
    Kind kind = Ignore;
    std::string value;
};

// `documentURL` is the page's own address ("about:blank" for the entry's page).
EntryLinkDecision decideEntryLink(const pf::URL& url, const pf::URL& documentURL,
                                  pf::ui::WebViewNavigationType type);

// Whether a clicked link may go to the system: the mini browser's schemes, and "twitter"
// when the system can open it.
bool systemMayOpenEntryLink(const std::string& url);
