#include "VLCore/Text/VLTextRenderer.h"

#include <algorithm>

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
    EntryLinkMarkers markers;
    working_.reset(text.value_or(std::string_view()));
    if (options_ & (MentionLinks | HashtagLinks)) {
        EntryLinkMarkers::clearMarkerCharacters(working_.editUTF8());
    }
    if (options_ & BoldFirstLine) {
        std::string& raw = working_.editUTF8();
        size_t end = titleEnd(raw);
        if (end != std::string::npos) {
            // One move of the body, not one per inserted tag.
            raw.replace(0, end, "<strong>" + raw.substr(0, end) + "</strong>\n");
        }
    }
    // The rewrites count in UTF-16 units; the last one need not keep them in step, since the
    // engine reads the UTF-8 text.
    if (options_ & MediaEmbeds) {
        working_.setUnitsNeededLater(options_ & (MentionLinks | HashtagLinks));
        embedMedia(working_, nullptr);
    }
    if (options_ & MentionLinks) {
        working_.setUnitsNeededLater(options_ & HashtagLinks);
        markMentions(working_, markers);
    }
    if (options_ & HashtagLinks) {
        working_.setUnitsNeededLater(false);
        markHashtags(working_, markers);
    }
    std::optional<std::string> result;
    // The page goes to the caller as it is, not copied; it starts at the size of the last one
    // (within reason), so that a long entry rendered again does not grow it step by step.
    auto sanitize = [&](std::string_view html) {
        std::string page;
        page.reserve(std::min(pageBytes_, 2 * html.size() + 64));
        HTMLSanitizer::sanitize(page, html, markers.empty() ? nullptr : &markers);
        pageBytes_ = page.size();
        result.emplace(std::move(page));
    };
    if (options_ & Markdown) {
        if (auto html = renderMarkdown(working_.utf8())) {
            sanitize(*html);
        }
    } else {
        sanitize(plaintextHTMLString(working_.utf8()));
    }
    // An unusually long text does not keep its memory once rendered.
    for (buf** kept : {&rendered_, &smart_}) {
        if (*kept && (*kept)->asize > kLongestKeptBuffer) {
            bufrelease(*kept);
            *kept = nullptr;
        }
    }
    working_.trim(kLongestKeptBuffer);
    return result;
}

std::optional<std::string_view> VLTextRenderer::renderMarkdown(std::string_view text) {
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
    if (!bytes) {
        return std::nullopt;
    }
    return std::string_view(bytes, smart_->size);
}

size_t VLTextRenderer::titleEnd(std::string_view text) {
    size_t newline = text.find('\n');
    if (newline == 0 || newline == std::string_view::npos) {
        return std::string_view::npos;  // nothing before a line break, or no body after it
    }
    // A "\r\n" line end stays with the body, so that the title holds no line break.
    size_t end = text[newline - 1] == '\r' ? newline - 1 : newline;
    std::string_view title = text.substr(0, end);
    if (title.empty() || pf::UTF16::length(title) > kLongestTitle) {
        return std::string_view::npos;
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
            return std::string_view::npos;  // Markdown block syntax, not a title
        default:
            return end;
    }
}

std::string VLTextRenderer::boldTitleIfPresent(std::string_view text) {
    size_t end = titleEnd(text);
    if (end == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 18);
    out += "<strong>";
    out += text.substr(0, end);
    out += "</strong>\n";
    out += text.substr(end);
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
