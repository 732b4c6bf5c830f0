// The proxy in a web view: after each load a script of the kit, in the app's own script world,
// reports focus changes and key presses of the page's text areas as kit URLs; the proxy answers
// those navigations itself (refusing them, so none leaves the app) and has the script replace
// an abbreviation. Each load gets a fresh random token as the kit URLs' host: a URL without it
// comes from somewhere else and changes nothing.
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXKit.h"
#include "kits/snippets/SNXLogging.h"
#include "kits/snippets/SNXText.h"
#include "platform/foundation/URL.h"
#include "platform/security/Random.h"

namespace snx {

using pf::ui::WebView;

namespace {

// Positions beyond this are no text area's.
constexpr long kMaxPosition = 1L << 30;

constexpr const char* kScript = R"JS(
if (typeof SNXWebReplace === "undefined") {
  window.SNXWebURLEncode = function (key) {
    return escape(key).replace("+", "%2B").replace("%20", " ").replace("*", "%2A")
        .replace("/", "%2F").replace("@", "%40");
  };
  window.SNXWebGo = function (path) {
    window.location.href = SNXWebBase + path;
  };
  window.SNXWebKeyPress = function (event) {
    if (event.charCode == 13)
      return;
    var target = event.target;
    var path = "/" + SNXWebURLEncode(String.fromCharCode(event.charCode)) + "/" +
        event.keyCode + "/" + target.selectionStart;
    setTimeout(function () { SNXWebGo(path); }, 1);
  };
  window.SNXWebFocusIn = function (event) {
    event.target.addEventListener("keypress", SNXWebKeyPress, false);
    SNXWebGo("/clear");
  };
  window.SNXWebFocusOut = function (event) {
    event.target.removeEventListener("keypress", SNXWebKeyPress, false);
    SNXWebGo("/clear");
  };
  window.SNXWebReplace = function (pos, len, inReplacement) {
    var element = document.activeElement;
    if (!element || typeof element.value !== "string")
      return;
    var value = element.value;
    var start = pos - len + 1;
    if (start < 0 || pos >= value.length)
      return;
    var replacement = decodeURIComponent(inReplacement);
    element.value = value.substring(0, start) + replacement + value.substring(pos + 1);
    element.selectionStart = element.selectionEnd = start + replacement.length;
    element.focus();
  };
  document.addEventListener("DOMFocusIn", function (event) { SNXWebFocusIn(event); }, false);
  document.addEventListener("DOMFocusOut", function (event) { SNXWebFocusOut(event); }, false);
}
)JS";

std::string freshToken() {
    auto bytes = pf::randomBytes(16);
    if (!bytes) {
        return {};
    }
    static const char* digits = "0123456789abcdef";
    std::string token;
    for (uint8_t byte : *bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

// Percent-escapes as UTF-8, every byte but the unreserved ones, so that the text cannot end the
// string literal it is put in.
std::string escapeForScript(const std::string& text) {
    return pf::percentEncode(text, pf::kURLUnreservedOnly);
}

// The page's own escape: "%XX" for the units up to U+00FF and "%uXXXX" for the others; a page
// script cannot make anything else of a key.
std::optional<std::string> unescapeKey(std::string_view escaped) {
    std::u16string units;
    auto hex = [](std::string_view digits, unsigned* value) {
        auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), *value, 16);
        return error == std::errc() && end == digits.data() + digits.size();
    };
    for (size_t i = 0; i < escaped.size();) {
        unsigned value = 0;
        if (escaped[i] == '%' && i + 6 <= escaped.size() && escaped[i + 1] == 'u' &&
            hex(escaped.substr(i + 2, 4), &value)) {
            i += 6;
        } else if (escaped[i] == '%' && i + 3 <= escaped.size() &&
                   hex(escaped.substr(i + 1, 2), &value)) {
            i += 3;
        } else if (static_cast<unsigned char>(escaped[i]) < 0x80) {
            value = static_cast<unsigned char>(escaped[i]);
            ++i;
        } else {
            return std::nullopt;
        }
        units += char16_t(value);
    }
    // A lone surrogate is no key.
    for (size_t i = 0; i < units.size(); ++i) {
        const bool lead = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        if (lead && (i + 1 >= units.size() || !text::isTrailSurrogate(units[i + 1]))) {
            return std::nullopt;
        }
        if (text::isTrailSurrogate(units[i]) &&
            (i == 0 || !(units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF))) {
            return std::nullopt;
        }
    }
    return text::u8(units);
}

// A position as the page sent it: decimal digits only, of a size a text area can have.
std::optional<long> parsePosition(std::string_view text) {
    long value = 0;
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > kMaxPosition) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string SNXDelegateController::webScheme() {
    return "x-" + snippadIdentifier();
}

std::string SNXDelegateController::webScript(const std::string& token) {
    return "var SNXWebBase = \"" + webScheme() + "://" + token + "\";" + kScript;
}

void SNXDelegateController::webViewDidFinishLoad(WebView& view) {
    initController();
    webToken_ = freshToken();
    if (!webToken_.empty()) {
        view.evaluateJavaScript(webScript(webToken_), {});
    } else {
        SNXLogging::logger().chatty("no token for the page's kit URLs");
    }
    if (auto* next = nextWebViewDelegate()) {
        next->webViewDidFinishLoad(view);
    }
}

bool SNXDelegateController::shouldStartLoadWithRequest(WebView& view, const pf::URLRequest& request,
                                                       pf::ui::WebViewNavigationType type) {
    const pf::URL& url = request.url();
    if (url.scheme() != webScheme()) {
        auto* next = nextWebViewDelegate();
        return next ? next->shouldStartLoadWithRequest(view, request, type) : true;
    }
    // Only the script of the page shown knows the token.
    if (webToken_.empty() || url.host() != webToken_) {
        return false;
    }
    const std::string& path = url.percentEncodedPath();
    if (path.empty()) {
        return false;
    }
    std::vector<std::string_view> components;
    std::string_view rest = std::string_view(path).substr(1);
    for (size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
        components.push_back(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    components.push_back(rest);
    std::optional<std::string> key = unescapeKey(components[0]);
    if (!key) {
        return false;
    }
    if (*key == "clear") {
        clearKeyLog();
        return false;
    }
    if (!keyLog) {
        initController();
    }
    if (*key == "\b") {
        if (!keyLog->empty()) {
            dropLastCharacter(*keyLog);
        }
        return false;
    }
    // Where the key went in; checked before the key counts, so a forged position changes
    // nothing.
    std::optional<long> position =
        components.size() >= 3 ? parsePosition(components[2]) : std::nullopt;
    if (!position) {
        return false;
    }
    *keyLog += *key;
    const bool immediate =
        !valueForSetting("ExpandImmediately") || boolForSetting("ExpandImmediately");
    bool spaceTaken = false;
    if (!immediate) {
        if (*key != " ") {
            return false;
        }
        if (text::u16(*keyLog).size() > 1) {
            keyLog->pop_back();
            spaceTaken = true;
        }
    }
    SNXSnippet::Ptr snippet;
    std::optional<std::string> expansion = handleAbbreviation(*keyLog, &snippet, nullptr);
    if (!expansion || !snippet) {
        if (spaceTaken) {
            *keyLog += " ";
        }
        return false;
    }
    const size_t replaced = text::u16(snippet->abbreviation()).size() + (immediate ? 0 : 1);
    char count[32];
    std::snprintf(count, sizeof count, "%zu", replaced);
    view.evaluateJavaScript("SNXWebReplace(" + std::to_string(*position) + ", " + count + ", \"" +
                                escapeForScript(*expansion) + "\");",
                            {});
    clearKeyLog();
    playSoundIfWanted();
    return false;
}

}  // namespace snx
