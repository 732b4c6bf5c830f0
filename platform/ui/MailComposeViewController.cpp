// The composer's screen, its hand-over to the mail program, and mailto addresses.
#include "platform/ui/MailComposeViewController.h"

#include <algorithm>
#include <cctype>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/ui/PromptView.h"
#include "platform/ui/URLOpener.h"

namespace pf::ui {

namespace {

// Shows a summary of a mail message, hands the message to the mail transport once the screen has
// appeared, and reports the result; it also builds and filters mailto addresses. The setters fill
// message_, which loadView reads once for the title and summary, so they belong before it.
// viewDidAppear hands the message over the first time only, and the transport's callback leads to
// finished, which tells the delegate or dismisses the composer. The address functions share the
// escaping helpers, and limitedMailtoURL writes a new address from decoded fields instead of
// editing the given text.
constexpr const char* kTitle = "New Message";

std::string summaryOf(const MailMessage& message) {
    std::string text;
    if (!message.toRecipients.empty()) {
        text += "To: ";
        for (size_t i = 0; i < message.toRecipients.size(); ++i) {
            text += (i ? ", " : "") + message.toRecipients[i];
        }
        text += "\n";
    }
    text += "Subject: " + message.subject + "\n";
    for (const MailAttachment& attachment : message.attachments) {
        text += "Attached: " + attachment.fileName + "\n";
    }
    text += "\nThe message opens in your mail program.";
    return text;
}

// An address keeps what RFC 6068 lets it keep, less "," which separates addresses.
constexpr std::string_view kAddressAllowed = "!$'()*+;:@";

std::string decoded(std::string_view text) {
    // Text that can't be decoded is kept as written.
    return percentDecode(text).value_or(std::string(text));
}

std::string lowered(std::string text) {
    for (char& c : text) {
        // std::tolower is undefined for negative values other than EOF, which a plain char can
        // hold for bytes above 0x7F.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool isControl(char c) {
    // Without the cast, bytes of multi-byte UTF-8 characters could be negative and count as
    // control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// A line break in an address becomes a header of its own in some mail programs; no address
// has any C0 control character or DEL.
bool holdsControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), isControl);
}

// Each address of a comma-separated list, decoded; empty ones and any holding a control
// character dropped.
void appendAddresses(std::string_view list, std::vector<std::string>& into) {
    size_t start = 0;
    // The test includes the end so that the text after the last comma is handled too. Empty pieces
    // cost nothing: "a,,b," gives "a" and "b".
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        // Splitting comes before decoding, so an escaped comma stays inside its address:
        // "one%2Ctwo,three" gives "one,two" and "three".
        std::string address = decoded(list.substr(start, comma - start));
        // The control test needs the decoded text, since a line break may arrive as "%0A".
        if (!address.empty() && !holdsControl(address)) {
            into.push_back(std::move(address));
        }
        start = comma + 1;
    }
}

// A page's subject is one header line: a line break in it would start a header of its own,
// so every control character becomes a space.
std::string oneLine(std::string text) {
    std::replace_if(text.begin(), text.end(), isControl, ' ');
    return text;
}

std::string addressList(const std::vector<std::string>& addresses) {
    std::string list;
    for (const std::string& address : addresses) {
        // The comma is not among the characters kept, so a bare comma in the result is always a
        // separator.
        list += (list.empty() ? "" : ",") + percentEncode(address, kAddressAllowed);
    }
    return list;
}

std::string withCRLF(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a line feed without a carriage return before it gets one: "a\nb\r\nc" becomes
        // "a\r\nb\r\nc". The look back is at the input, so existing pairs aren't doubled.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

}  // namespace

bool MailComposeViewController::canSendMail() {
    auto transport = MailTransport::shared();
    return transport && transport->isAvailable();
}

MailComposeViewController::MailComposeViewController() {
    setTitle(kTitle);
}

void MailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
    message_.toRecipients = std::move(recipients);
}

void MailComposeViewController::setSubject(std::string subject) {
    message_.subject = std::move(subject);
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    message_.body = std::move(body);
    message_.isHTML = isHTML;
}

void MailComposeViewController::addAttachmentData(Value::Data data, std::string mimeType,
                                                  std::string fileName) {
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

void MailComposeViewController::loadView() {
    auto item =
        std::make_shared<NavigationItem>(message_.subject.empty() ? kTitle : message_.subject);
    auto root = std::make_shared<PromptView>(presentedFrame(), item, summaryOf(message_));
    root->bar().setBarStyle(navigationBarStyle);
    setView(root);
}

void MailComposeViewController::viewDidAppear(bool) {
    if (handedOver_) {
        return;
    }
    // Set before the send, so the message isn't handed over again if the view reappears or the
    // transport answers at once.
    handedOver_ = true;
    // The answer may come after the composer is gone. A weak pointer lets it go unheard without
    // keeping the screen alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto transport = MailTransport::shared();
    auto done = [weak](int result, const Error* error) {
        if (auto self = weak.lock()) {
            static_cast<MailComposeViewController*>(self.get())->finished(result, error);
        }
    };
    if (!transport) {
        Error error("VLMailErrorDomain", 1, "No mail program", "");
        // Queued, so that the delegate isn't called from inside viewDidAppear. The closure holds
        // its own copy of the error, which keeps the pointer valid while done runs.
        DispatchQueue::main()->async([done, error] { done(kMailComposeResultFailed, &error); });
        return;
    }
    transport->send(message_, done);
}

void MailComposeViewController::finished(int result, const Error* error) {
    // The delegate usually dismisses the composer, which may release its last owner; this
    // reference keeps the object alive until the method returns.
    auto keep = shared_from_this();
    if (auto* delegate = mailComposeDelegate.get()) {
        delegate->mailComposeControllerDidFinish(*this, result, error);
        return;
    }
    // No one left to take it down: the composer goes by itself.
    if (presentingViewController()) {
        dismissViewController(true);
    }
}

std::string mailtoURL(const std::vector<std::string>& recipients, const std::string& subject,
                      const std::string& body) {
    std::string url = "mailto:" + addressList(recipients);
    // Line breaks are made CR LF before escaping, so each becomes "%0D%0A". Both fields are
    // written even when empty.
    url += "?subject=" + percentEncode(withCRLF(subject), kURLUnreservedOnly);
    url += "&body=" + percentEncode(withCRLF(body), kURLUnreservedOnly);
    return url;
}

std::optional<std::string> limitedMailtoURL(const std::string& url) {
    if (urlScheme(url) != "mailto") {
        return std::nullopt;
    }
    std::string_view rest(url);
    rest.remove_prefix(rest.find(':') + 1);
    // The fragment is cut before the question mark is looked for, so nothing after "#" is read as
    // a field.
    rest = rest.substr(0, rest.find('#'));
    size_t question = rest.find('?');
    std::vector<std::string> to, cc;
    std::optional<std::string> subject, body;
    // Without a question mark the whole rest is the recipient list.
    appendAddresses(rest.substr(0, question), to);
    std::string_view query =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    size_t start = 0;
    while (start < query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) {
            amp = query.size();
        }
        std::string_view field = query.substr(start, amp - start);
        // Advanced before the field is examined, so that skipping a field without "=" still moves
        // the loop on.
        start = amp + 1;
        size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // Names are compared after decoding and lowering, so "CC" and "%63c" both count as "cc".
        std::string name = lowered(decoded(field.substr(0, equals)));
        std::string_view value = field.substr(equals + 1);
        if (name == "to") {
            appendAddresses(value, to);
        } else if (name == "cc") {
            appendAddresses(value, cc);
        } else if (name == "subject" && !subject) {
            // The first subject and the first body win; repeats match no branch and are dropped.
            // Recipients add up instead, those from the path before those from "to" fields.
            subject = decoded(value);
        } else if (name == "body" && !body) {
            body = decoded(value);
        }
    }
    std::string limited = "mailto:" + addressList(to);
    // The first field written takes "?" and later ones "&", whichever fields are present: a body
    // alone gives "?body=".
    char separator = '?';
    auto add = [&](const char* name, const std::string& value) {
        limited += separator + std::string(name) + "=" + value;
        separator = '&';
    };
    if (!cc.empty()) {
        add("cc", addressList(cc));
    }
    if (subject) {
        add("subject", percentEncode(oneLine(*subject), kURLUnreservedOnly));
    }
    if (body) {
        add("body", percentEncode(withCRLF(*body), kURLUnreservedOnly));
    }
    return limited;
}

}  // namespace pf::ui
