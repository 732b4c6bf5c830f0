// The composer's screen, its hand-over to the mail program, and mailto addresses.
#include "platform/ui/MailComposeViewController.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/ui/PromptView.h"

namespace pf::ui {

namespace {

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

std::string withCRLF(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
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
    handedOver_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto transport = MailTransport::shared();
    auto done = [weak](int result, const Error* error) {
        if (auto self = weak.lock()) {
            static_cast<MailComposeViewController*>(self.get())->finished(result, error);
        }
    };
    if (!transport) {
        Error error("VLMailErrorDomain", 1, "No mail program", "");
        DispatchQueue::main()->async([done, error] { done(kMailComposeResultFailed, &error); });
        return;
    }
    transport->send(message_, done);
}

void MailComposeViewController::finished(int result, const Error* error) {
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
    // An address keeps what RFC 6068 lets it keep, less "," which separates addresses.
    constexpr std::string_view kAddressAllowed = "!$'()*+;:@";
    std::string url = "mailto:";
    bool first = true;
    for (const std::string& recipient : recipients) {
        if (recipient.empty()) {
            continue;
        }
        url += (first ? "" : ",") + percentEncode(recipient, kAddressAllowed);
        first = false;
    }
    url += "?subject=" + percentEncode(withCRLF(subject), kURLUnreservedOnly);
    url += "&body=" + percentEncode(withCRLF(body), kURLUnreservedOnly);
    return url;
}

}  // namespace pf::ui
