// Mail transports: what hands a composed message to a mail program. The desktop one runs
// xdg-email; tests install the recording one, which scripts the result.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::ui {

// The composer's results, numbered as the platform numbers them.
enum MailComposeResult : int {
    kMailComposeResultCancelled = 0,
    kMailComposeResultSaved = 1,
    kMailComposeResultSent = 2,
    kMailComposeResultFailed = 3,
};

struct MailAttachment {
    Value::Data data;
    std::string mimeType;
    std::string fileName;
};

struct MailMessage {
    std::vector<std::string> toRecipients;
    std::string subject;
    std::string body;
    bool isHTML = false;
    std::vector<MailAttachment> attachments;
};

class MailTransport {
  public:
    // The result and, for a failure, why.
    using Completion = std::function<void(int result, const Error* error)>;
    virtual ~MailTransport() = default;
    virtual bool isAvailable() = 0;
    // Hands the message over; `completion` runs once, later, on the main queue.
    virtual void send(const MailMessage& message, Completion completion) = 0;

    // The process's transport (the desktop one unless a test installed another).
    static std::shared_ptr<MailTransport> shared();
    static void install(std::shared_ptr<MailTransport> transport);
};

// Runs xdg-email from PATH with one argument per subject, body, recipient and attachment,
// never through a shell. Each attachment is written under its name to a private file (0600,
// in a folder of its own in the container's private temporary folder), kept while this
// transport lives: the mail program may read it after xdg-email has returned. Exit status 0
// gives "saved" (the mail program has the message), anything else "failed" (status 3: no mail
// program is set up). What xdg-email and the mail program write goes nowhere: it holds the
// message's text.
class DesktopMailTransport : public MailTransport {
  public:
    DesktopMailTransport() = default;
    ~DesktopMailTransport() override;
    bool isAvailable() override;
    void send(const MailMessage& message, Completion completion) override;

    // The xdg-email that PATH names now, or nullopt.
    static std::optional<std::string> programPath();
    // The arguments after the program's name for `message` whose attachments were written to
    // `attachmentPaths`.
    static std::vector<std::string> arguments(const MailMessage& message,
                                              const std::vector<std::string>& attachmentPaths);
    // The text of an HTML body, links followed by their addresses.
    static std::string plainTextOfHTML(const std::string& html);

  private:
    std::optional<std::string> writeAttachment(const MailAttachment& attachment, Error* error);
    std::mutex mutex_;
    std::vector<std::string> folders_;
};

// For tests: records every message and answers each with the scripted result.
class RecordingMailTransport : public MailTransport {
  public:
    explicit RecordingMailTransport(int result = kMailComposeResultSent) : result_(result) {}
    bool isAvailable() override;
    void send(const MailMessage& message, Completion completion) override;

    void setAvailable(bool available);
    void setResult(int result);
    // Why a failing result failed; a scripted reason in the mail domain unless set.
    void setError(std::optional<Error> error);
    std::vector<MailMessage> messages() const;

  private:
    mutable std::mutex mutex_;
    bool available_ = true;
    int result_;
    std::optional<Error> error_;
    std::vector<MailMessage> messages_;
};

}  // namespace pf::ui
