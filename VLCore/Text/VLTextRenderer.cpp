#include "VLCore/Text/VLTextRenderer.h"

#include "markdown/src/buffer.h"
#include "markdown/src/smart_punctuation.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UTF16.h"

#include "VLCore/Text/EntryLinkMarkers.h"
#include "VLCore/Text/HTMLSanitizer.h"
#include "VLCore/Text/RewriteText.h"

namespace {

constexpr unsigned int kMarkdownExtensions = 0x3DF;
constexpr size_t kMaxNesting = 16;
constexpr size_t kBufferUnit = 64;
constexpr size_t kLongestTitle = 99;  // UTF-16 units
constexpr size_t kLongestKeptBuffer = 8 << 20;

}  // namespace

VLTextRenderer::VLTextRenderer(int options, VLTextRendererConfiguration configuration)
    : options_(options), configuration_(std::move(configuration)) {
    if (options_ & Markdown) {
        sd_callbacks callbacks;
        html_renderer(&callbacks, &htmlOptions_, HTML_HARD_WRAP);
        markdown_ = sd_markdown_new(kMarkdownExtensions, kMaxNesting, &callbacks, &htmlOptions_);
    }
}

VLTextRenderer::~VLTextRenderer() {
    sd_markdown_free(markdown_);
    bufrelease(rendered_);
    bufrelease(smart_);
}

std::optional<std::string> VLTextRenderer::renderToHTML(std::optional<std::string_view> text) {
    std::lock_guard lock(renderMutex_);
    std::string raw(text.value_or(std::string_view()));
    EntryLinkMarkers markers;
    const bool linking = options_ & (MentionLinks | HashtagLinks);
    if (linking) {
        EntryLinkMarkers::clearMarkerCharacters(raw);
    }
    if (options_ & BoldFirstLine) {
        raw = boldTitleIfPresent(raw);
    }
    RewriteText rewriting(std::move(raw));
    if (options_ & MediaEmbeds) {
        embedMedia(rewriting, nullptr);
    }
    if (options_ & MentionLinks) {
        markMentions(rewriting, markers);
    }
    if (options_ & HashtagLinks) {
        markHashtags(rewriting, markers);
    }
    const std::string working = rewriting.take();
    std::optional<std::string> html;
    if (options_ & Markdown) {
        html = renderMarkdown(working);
        if (!html) {
            return std::nullopt;
        }
    } else {
        html = plaintextHTMLString(working);
    }
    return HTMLSanitizer::sanitize(*html, markers.empty() ? nullptr : &markers);
}

std::optional<std::string> VLTextRenderer::renderMarkdown(std::string_view text) {
    if (!markdown_) {
        return std::nullopt;  // the parser could not be made: out of memory
    }
    if (!rendered_) {
        rendered_ = bufnew(kBufferUnit);
    }
    if (!smart_) {
        smart_ = bufnew(kBufferUnit);
    }
    if (!rendered_ || !smart_) {
        return std::nullopt;
    }
    rendered_->size = 0;
    smart_->size = 0;
    sd_markdown_render(rendered_, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       markdown_);
    smart_punctuation(smart_, rendered_->data, rendered_->size);
    const char* bytes = bufcstr(smart_);
    std::optional<std::string> html;
    if (bytes) {
        html.emplace(bytes, smart_->size);
    }
    // An unusually long text does not keep its memory once rendered.
    for (buf** kept : {&rendered_, &smart_}) {
        if ((*kept)->asize > kLongestKeptBuffer) {
            bufrelease(*kept);
            *kept = nullptr;
        }
    }
    return html;
}

std::string VLTextRenderer::boldTitleIfPresent(std::string_view text) {
    size_t newline = text.find('\n');
    if (newline == 0 || newline == std::string_view::npos) {
        return std::string(text);  // nothing before a line break, or no body after the title
    }
    // A "\r\n" line end stays with the body, so that the title holds no line break.
    size_t titleEnd = text[newline - 1] == '\r' ? newline - 1 : newline;
    std::string_view title = text.substr(0, titleEnd);
    std::string_view rest = text.substr(titleEnd);
    if (title.empty() || pf::UTF16::length(title) > kLongestTitle) {
        return std::string(text);
    }
    switch (title[0]) {
        case '*':
        case '_':
        case '>':
        case '+':
        case '-':
        case '#':
        case '`':
        case '\t':
            return std::string(text);  // Markdown block syntax, not a title
        default:
            break;
    }
    std::string out;
    out.reserve(text.size() + 18);
    out += "<strong>";
    out += title;
    out += "</strong>\n";
    out += rest;
    return out;
}

std::string VLTextRenderer::plaintextHTMLString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 8);
    out += "<p>";
    size_t from = 0;
    for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', from)) {
        out.append(text.substr(from, nl - from));
        out += "<br/>";
        from = nl + 1;
    }
    out.append(text.substr(from));
    out += "</p>";
    return out;
}

std::string urlEncodeUsingEncoding(std::string_view text) {
    return pf::percentEncode(text, pf::kURLUnreservedOnly);
}
