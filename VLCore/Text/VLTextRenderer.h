// Turns the raw text of one journal entry into an HTML fragment for the reading view and the
// e-mail share: optional rewrites (bold first line, video embeds, mention and hashtag links),
// then the Markdown engine with smart punctuation, or one plain paragraph. The fragment carries
// no script, whatever the entry text holds.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/src/html.h"
#include "markdown/src/markdown.h"

#include "VLCore/Text/RewriteText.h"

class EntryLinkMarkers;

// Hosts and the mention probe. Defaults hold no secret; tests and settings may change them.
struct VLTextRendererConfiguration {
    // Host of the YouTube embed player ("http://<host>/embed/<id>?rel=0").
    std::string youTubeEmbedHost = "www.youtube.com";
    // Host of the Vimeo player ("http://<host>/video/<id>").
    std::string vimeoPlayerHost = "player.vimeo.com";
    // Host of the Twitter service's mobile web pages, for mentions the Twitter application
    // cannot open.
    std::string twitterMobileHost = "mobile.twitter.com";
    // The URL asked of `canOpenURL`: when it can be opened, mentions link to "twitter:@name".
    std::string mentionProbeURL = "twitter://user?screen_name=vorlinjournal";
    // Whether the system can open a URL. Empty: the desktop's answer (URLSchemeHandlers).
    std::function<bool(std::string_view url)> canOpenURL;
};

class VLTextRenderer {
  public:
    enum Option : int {
        Markdown = 1,       // Markdown engine and smart punctuation, else one plain paragraph
        BoldFirstLine = 2,  // a short first line becomes bold
        MediaEmbeds = 4,    // YouTube and Vimeo links become video frames
        MentionLinks = 8,   // "@name" links to the Twitter application or its web page
        HashtagLinks = 16,  // "#tag" links to the tag's entries
    };

    explicit VLTextRenderer(int options, VLTextRendererConfiguration configuration = {});
    ~VLTextRenderer();
    VLTextRenderer(const VLTextRenderer&) = delete;
    VLTextRenderer& operator=(const VLTextRenderer&) = delete;

    int options() const { return options_; }
    const VLTextRendererConfiguration& configuration() const { return configuration_; }

    // The HTML fragment of `text` (missing text renders as empty text). nullopt only when
    // memory runs out. Renders one text at a time: concurrent callers wait for each other.
    std::optional<std::string> renderToHTML(std::optional<std::string_view> text);

    // The rewrites, each from raw text to raw text with HTML in it. renderToHTML keeps the
    // mention and hashtag links out of code, other links and tags; these do not look.
    static std::string boldTitleIfPresent(std::string_view text);
    std::string embedMedia(std::string_view text, bool* foundVideo = nullptr) const;
    std::string linkTwitterScreenNames(std::string_view text) const;
    std::string makeTwitterScreenNameLink(std::string_view mention) const;
    std::string linkHashtags(std::string_view text) const;
    static std::string plaintextHTMLString(std::string_view text);

  private:
    bool canOpenMentionProbe() const;
    std::string mentionLink(std::string_view mention, bool appCanOpen) const;
    static std::string hashtagLink(std::string_view hashtag);
    // The rewrites of renderToHTML, in place on the render's working text.
    void embedMedia(RewriteText& text, bool* foundVideo) const;
    void markMentions(RewriteText& text, EntryLinkMarkers& markers) const;
    static void markHashtags(RewriteText& text, EntryLinkMarkers& markers);
    // The page of `text` in `smart_`, until the next render.
    std::optional<std::string_view> renderMarkdown(std::string_view text);
    // Where a title to make bold ends, or npos.
    static size_t titleEnd(std::string_view text);

    const int options_;
    const VLTextRendererConfiguration configuration_;
    std::mutex renderMutex_;
    sd_markdown* markdown_ = nullptr;  // with the Markdown option only
    html_renderopt htmlOptions_{};     // the parser's opaque pointer points here
    // The engine's and smart punctuation's output buffers, kept from one render to the next so
    // that a long entry does not take fresh memory (and its page faults) on every render.
    buf* rendered_ = nullptr;
    buf* smart_ = nullptr;
    // The rewritten text, kept the same way.
    RewriteText working_;
    size_t pageBytes_ = 0;  // of the last page
};

// Percent-escapes everything but letters, digits and "-._~", as UTF-8.
std::string urlEncodeUsingEncoding(std::string_view text);
