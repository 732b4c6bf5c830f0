// The fake web login page: checks the app key and secret digest a link sends, and answers with
// a form that hands the account's token, secret and user id back to the app, and nothing else,
// as the service does.
#include "tests/fakes/WebLoginPage.h"

#include <map>

namespace vltest {

namespace {

// Serves a login page and a help page through scripts that the constructor registers on the
// fixture. A login load has its query split by queryOf, is checked in loginPage against the stored
// key and digest, and gets HTML assembled by page, with the account values passed through escaped.
// Those values sit in hidden form fields, so they reach the app when the browser submits the form
// to the app's own URL scheme. hold_ is read as each login answer is made, which is how holdLogins
// acts on loads still to come.
std::map<std::string, std::string> queryOf(const std::string& target) {
    std::map<std::string, std::string> params;
    size_t mark = target.find('?');
    if (mark == std::string::npos) {
        return params;
    }
    std::string query = target.substr(mark + 1);
    size_t start = 0;
    // For "k=a&s=b" the first pass takes "k=a" and moves start to 4; the second finds no '&',
    // takes the rest and stops. A trailing '&' leaves start at the end, so it adds no entry.
    while (start < query.size()) {
        size_t end = query.find('&', start);
        std::string part = query.substr(start, end == std::string::npos ? end : end - start);
        size_t eq = part.find('=');
        // Values stay as sent, with no percent-decoding. A part without '=' becomes a name with an
        // empty value, and a repeated name keeps its last value.
        params[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return params;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Title and body go into the HTML as they are, so a caller must escape any variable text first.
Answer page(int status, const std::string& title, const std::string& body) {
    Answer answer;
    answer.status = status;
    answer.contentType = "text/html; charset=utf-8";
    answer.body =
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + title +
        "</title><meta name='viewport' content='width=device-width'><style>"
        "body{margin:0;padding:24px 20px;font:16px sans-serif;background:#f1f9ff;color:#1d2b3a}"
        "h1{font-size:22px;margin:0 0 18px}input{display:block;box-sizing:border-box;"
        "width:100%;height:40px;margin:0 0 10px;padding:0 10px;font-size:16px;"
        "border:1px solid #9fb4c8;border-radius:4px;background:#fff}"
        "button{width:100%;height:44px;font-size:17px;font-weight:bold;color:#fff;"
        "background:#1f75c4;border:0;border-radius:4px}"
        "a{display:block;margin:16px 0 0;color:#1f75c4;text-decoration:none}"
        "</style></head><body>" +
        body + "</body></html>";
    return answer;
}

}  // namespace

WebLoginPage::WebLoginPage(std::string appKey, std::string secretDigest, Account account, int port)
    : appKey_(std::move(appKey)),
      secretDigest_(std::move(secretDigest)),
      account_(std::move(account)),
      fixture_(HttpFixture::Mode::Plain, HttpFixture::Connections::OnePerRequest, port) {
    // The script captures this, so the object must stay at one address while the fixture serves.
    fixture_.answer(kLoginPath, [this](const RecordedRequest& request) {
        Answer answer = loginPage(request);
        answer.hold = hold_;
        return answer;
    });
    fixture_.answer(kHelpPath, [](const RecordedRequest&) {
        return page(200, "Help",
                    "<h1>Forgot your password?</h1><p>Ask for a new one on the service's "
                    "web site.</p>");
    });
}

void WebLoginPage::holdLogins(bool hold) {
    // The flag is cleared before the release, so a load arriving after the release is not held
    // again with nobody left to free it.
    hold_ = hold;
    if (!hold) {
        fixture_.release(kLoginPath);
    }
}

Answer WebLoginPage::loginPage(const RecordedRequest& request) const {
    std::map<std::string, std::string> params = queryOf(request.target);
    // Tested before the credentials, so a dropped connection can be asked for with any key.
    // Indexing a missing name yields an empty string, which simply fails the comparison.
    if (params["fail"] == "1") {
        Answer answer;
        answer.closeWithoutAnswer = true;
        return answer;
    }
    if (params["k"] != appKey_ || params["s"] != secretDigest_ || params["easl"] != "1") {
        return page(400, "Error", "<h1>This app is not allowed to link.</h1>");
    }
    std::string scheme = "db-" + appKey_;
    Answer answer = page(200, "Dropbox",
                         "<h1>Sign in to link Vorlin</h1>"
                         // Without names the typed fields never leave the page.
                         "<input id='email' type='email' placeholder='Email'>"
                         "<input id='password' type='password' placeholder='Password'>"
                         "<form id='login' method='get' action='" +
                             scheme +
                             "://1/connect'>"
                             "<input type='hidden' name='oauth_token' value='" +
                             escaped(account_.token) +
                             "'>"
                             "<input type='hidden' name='oauth_token_secret' value='" +
                             escaped(account_.tokenSecret) +
                             "'>"
                             "<input type='hidden' name='uid' value='" +
                             escaped(account_.uid) +
                             "'>"
                             "<button id='signin' type='submit'>Sign in</button></form>"
                             "<a id='help' href='" +
                             std::string(kHelpPath) +
                             "?embed_title=Help'>Forgot your password?</a>"
                             "<a id='cancel' href='" +
                             scheme +
                             "://1/cancel'>Cancel</a>"
                             "<script>try{localStorage.setItem('remember','" +
                             kStoredValue + "')}catch(e){}</script>");
    // Max-Age makes this a persistent cookie rather than a session one, so a browser may write it
    // to disk, where a test can look for it.
    answer.headers.emplace_back(
        "Set-Cookie", std::string("login=") + kCookieValue + "; Max-Age=31536000; Path=/");
    return answer;
}

}  // namespace vltest
