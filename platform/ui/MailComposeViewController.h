// The mail composer: a screen gathers recipients, subject, body and attachments, presents it,
// and hears the result from its delegate, which dismisses it. On the desktop the message goes
// to the user's mail program (MailTransport) once the composer is on screen; nothing is sent
// unless the user sends it there.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/MailTransport.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class MailComposeViewController;

class MailComposeViewControllerDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // `result` is a MailComposeResult; `error` is set for a failure.
    virtual void mailComposeControllerDidFinish(MailComposeViewController&, int /*result*/,
                                                const Error* /*error*/) {}
};

class MailComposeViewController : public ViewController {
  public:
    // Whether a transport can take a message now.
    static bool canSendMail();

    MailComposeViewController();

    WeakDelegate<MailComposeViewControllerDelegate> mailComposeDelegate;  // not owned
    BarStyle navigationBarStyle = BarStyle::Default;

    void setToRecipients(std::vector<std::string> recipients);
    void setSubject(std::string subject);
    void setMessageBody(std::string body, bool isHTML);
    void addAttachmentData(Value::Data data, std::string mimeType, std::string fileName);
    const MailMessage& message() const { return message_; }
    // True once the message went to the transport (it goes once).
    bool isHandedOver() const { return handedOver_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;

  private:
    void finished(int result, const Error* error);
    MailMessage message_;
    bool handedOver_ = false;
};

// The "mailto:" address of RFC 6068 for the recipients, subject and body: every character
// that could end a field or start another ("&", "=", "?", "#", "%", ",") is escaped, so the
// texts can add no header, recipient or attachment. Line breaks go as CR LF.
std::string mailtoURL(const std::vector<std::string>& recipients, const std::string& subject,
                      const std::string& body);

// A "mailto:" address from a page, rebuilt with only its recipients ("to" and "cc"), subject
// and body, escaped as above: any other header ("attach", "bcc", "from") is dropped, and so is
// any address holding a control character once decoded. The subject's control characters
// become spaces; the body keeps its line breaks. None when `url` is not a "mailto:" address.
std::optional<std::string> limitedMailtoURL(const std::string& url);

}  // namespace pf::ui
