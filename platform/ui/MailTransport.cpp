// The desktop's mail program through xdg-email, and the recording transport for tests.
#include "platform/ui/MailTransport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

extern char** environ;

namespace pf::ui {

namespace {

std::mutex gMutex;
std::shared_ptr<MailTransport> gTransport;

constexpr const char* kMailErrorDomain = "VLMailErrorDomain";
// xdg-email's status when it found no way to open the address.
constexpr int kXdgNoMethod = 3;

// A document that loads nothing: the HTML of an entry may name any file (a style sheet's
// import, an image), and reading a FIFO or a device while the mail is made would hang or
// exhaust the application.
class DetachedTextDocument : public QTextDocument {
  public:
    DetachedTextDocument() {
        setResourceProvider([](const QUrl&) { return QVariant(); });
    }

  protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// A name that stays one file inside its folder: no separators, no "." or "..", not empty.
std::string safeFileName(const std::string& name) {
    std::string safe;
    for (char c : name) {
        safe += (c == '/' || c == '\0') ? '_' : c;
    }
    if (safe.size() > 200) {
        safe = safe.substr(safe.size() - 200);
    }
    if (safe.empty() || safe == "." || safe == "..") {
        safe = "attachment";
    }
    return safe;
}

void finishOnMain(MailTransport::Completion completion, int result, std::optional<Error> error) {
    if (!completion) {
        return;
    }
    DispatchQueue::main()->async([completion = std::move(completion), result, error] {
        completion(result, error ? &*error : nullptr);
    });
}

}  // namespace

std::shared_ptr<MailTransport> MailTransport::shared() {
    std::lock_guard lock(gMutex);
    if (!gTransport) {
        gTransport = std::make_shared<DesktopMailTransport>();
    }
    return gTransport;
}

void MailTransport::install(std::shared_ptr<MailTransport> transport) {
    std::lock_guard lock(gMutex);
    gTransport = std::move(transport);
}

DesktopMailTransport::~DesktopMailTransport() {
    for (const std::string& folder : folders_) {
        FileManager::removeItem(folder);
    }
}

std::optional<std::string> DesktopMailTransport::programPath() {
    const char* path = std::getenv("PATH");
    if (!path) {
        return std::nullopt;
    }
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string dir = list.substr(start, end - start);
        // An empty entry would mean the working folder: never run a program from there.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/xdg-email";
            if (::access(candidate.c_str(), X_OK) == 0 && !FileManager::isDirectory(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool DesktopMailTransport::isAvailable() {
    return programPath().has_value();
}

std::string DesktopMailTransport::plainTextOfHTML(const std::string& html) {
    DetachedTextDocument document;
    document.setHtml(QString::fromStdString(html));
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            text += '\n';
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            QString piece = fragment.text();
            text += piece;
            QString href = fragment.charFormat().anchorHref();
            // A link's words alone would lose where it goes.
            if (!href.isEmpty() && href.trimmed() != piece.trimmed()) {
                text += " <" + href + ">";
            }
        }
    }
    text.replace(QChar::Nbsp, ' ');
    text.replace(QChar::ObjectReplacementCharacter, "");
    return text.trimmed().toStdString();
}

std::vector<std::string> DesktopMailTransport::arguments(
    const MailMessage& message, const std::vector<std::string>& attachmentPaths) {
    // Each text is the value of its own option: nothing in a subject or body is read as an
    // option, a recipient or an attachment.
    std::vector<std::string> args{"--utf8"};
    if (!message.subject.empty()) {
        args.insert(args.end(), {"--subject", message.subject});
    }
    std::string body = message.isHTML ? plainTextOfHTML(message.body) : message.body;
    if (!body.empty()) {
        args.insert(args.end(), {"--body", body});
    }
    for (const std::string& path : attachmentPaths) {
        args.insert(args.end(), {"--attach", path});
    }
    for (const std::string& recipient : message.toRecipients) {
        if (!recipient.empty()) {
            args.insert(args.end(), {"--to", recipient});
        }
    }
    return args;
}

std::optional<std::string> DesktopMailTransport::writeAttachment(const MailAttachment& attachment,
                                                                 Error* error) {
    auto base = Container::current()->privateTemporaryPath(error);
    if (!base) {
        return std::nullopt;
    }
    // A folder of its own keeps the file's name without meeting another attachment's.
    std::string pattern = *base + "/mail.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        if (error) {
            *error = Error::posix(errno, "The attachment folder could not be made.");
        }
        return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        folders_.push_back(pattern);
    }
    std::string path = pattern + "/" + safeFileName(attachment.fileName);
    std::string_view contents(reinterpret_cast<const char*>(attachment.data.data()),
                              attachment.data.size());
    if (!FileManager::writeFile(path, contents, error, 0600)) {
        return std::nullopt;
    }
    return path;
}

void DesktopMailTransport::send(const MailMessage& message, Completion completion) {
    auto program = programPath();
    if (!program) {
        finishOnMain(
            std::move(completion), kMailComposeResultFailed,
            Error(kMailErrorDomain, 1, "No mail program", "xdg-email was not found on the PATH."));
        return;
    }
    std::vector<std::string> paths;
    for (const MailAttachment& attachment : message.attachments) {
        Error error;
        auto path = writeAttachment(attachment, &error);
        if (!path) {
            pf::log("Mail: an attachment could not be written: %s",
                    error.debugDescription().c_str());
            finishOnMain(std::move(completion), kMailComposeResultFailed, error);
            return;
        }
        paths.push_back(*path);
    }
    std::vector<std::string> args{*program};
    for (std::string& arg : arguments(message, paths)) {
        args.push_back(std::move(arg));
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // xdg-email writes the whole mailto: line, the message's text with it, to its output when
    // it fails, and the mail program it starts may as well: none of it reaches a terminal or
    // the session's log. Its exit status says what went wrong.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        finishOnMain(std::move(completion), kMailComposeResultFailed,
                     Error::posix(spawned, "The mail program could not be started."));
        return;
    }
    // xdg-email may wait for the mail program: a thread of its own waits, never the caller.
    std::thread([pid, completion = std::move(completion)]() mutable {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        bool handedOver = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (handedOver) {
            finishOnMain(std::move(completion), kMailComposeResultSaved, std::nullopt);
        } else {
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pf::log("Mail: xdg-email ended with status %d", code);
            // 3: no mail program (nor any other way to open a mailto: address) is set up.
            finishOnMain(
                std::move(completion), kMailComposeResultFailed,
                Error(kMailErrorDomain, code, "Sending Failed",
                      code == kXdgNoMethod ? "No mail program is set up to take the message."
                                           : "The mail program did not take the message."));
        }
    }).detach();
}

bool RecordingMailTransport::isAvailable() {
    std::lock_guard lock(mutex_);
    return available_;
}

void RecordingMailTransport::send(const MailMessage& message, Completion completion) {
    int result;
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        result = result_;
        error = error_;
    }
    if (result < kMailComposeResultFailed) {
        error.reset();
    } else if (!error) {
        error = Error(kMailErrorDomain, result, "Sending Failed", "The scripted result.");
    }
    finishOnMain(std::move(completion), result, error);
}

void RecordingMailTransport::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void RecordingMailTransport::setResult(int result) {
    std::lock_guard lock(mutex_);
    result_ = result;
}

void RecordingMailTransport::setError(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

std::vector<MailMessage> RecordingMailTransport::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace pf::ui
