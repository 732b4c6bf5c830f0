// Mail (mailto addresses, the desktop transport with a fake xdg-email, the composer's result),
// the saved-photos album, the image picker's sources and the assets library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/ImageSource.h"
#include "platform/ui/AssetsLibrary.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

pf::Value::Data photoJPEG(int width, int height, const pf::Value::Dictionary& exif = {}) {
    auto image = pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [](int x, int y) {
        return pf::Color{uint8_t(x * 3), uint8_t(y * 5), 120, 255};
    });
    pf::Value::Data jpeg = *image->JPEGRepresentation(0.9);
    if (!exif.empty()) {
        jpeg = *pf::ExifMetadata::replacingProperties(jpeg, exif);
    }
    return jpeg;
}

std::string readAll(const std::string& path) {
    // A file that cannot be read counts as empty, so loggedArguments returns no arguments when the
    // script has not run.
    return pf::FileManager::contentsOfFile(path).value_or("");
}

// The arguments a fake xdg-email was run with, NUL-separated in its log.
std::vector<std::string> loggedArguments(const std::string& path) {
    std::vector<std::string> args;
    // An argument is complete only at its NUL, so empty arguments and ones with line breaks come
    // through whole. A tail without a NUL is left out.
    std::string all = readAll(path), current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return args;
}

// The three lists run in parallel: one entry in each per call of the delegate, with empty strings
// where there was no error.
struct Finish {
    std::vector<int> results;
    std::vector<std::string> errors;
    std::vector<std::string> reasons;  // each error's failure reason
};

class FinishLog : public pf::ui::MailComposeViewControllerDelegate {
  public:
    void mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer, int result,
                                        const pf::Error* error) override {
        heard.results.push_back(result);
        heard.errors.push_back(error ? error->localizedDescription : "");
        heard.reasons.push_back(error ? error->failureReason : "");
        // The delegate has to take the composer down itself, and compose() checks afterwards that
        // it is gone. A composer that nobody presents has nothing to dismiss.
        if (composer.presentingViewController())
            composer.presentingViewController()->dismissViewController(false);
    }
    Finish heard;
};

// Picks pile up over several presentations, so a test waits for the next size of the list. Unlike
// FinishLog, this delegate leaves the dismissal to the test.
class PickLog : public pf::ui::ImagePickerControllerDelegate {
  public:
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        pf::ui::ImagePickerController&, const pf::ui::ImagePickerInfo& info) override {
        picked.push_back(info);
    }
    void imagePickerControllerDidCancel(pf::ui::ImagePickerController&) override { ++cancels; }
    std::vector<pf::ui::ImagePickerInfo> picked;
    int cancels = 0;
};

// Sends this process's standard output and error, which the programs it starts inherit, to a
// file while it lives.
class CapturedOutput {
  public:
    explicit CapturedOutput(const std::string& path) {
        // Text still in the buffers belongs to the old output. Without the flush it would land in
        // the file later.
        std::fflush(stdout);
        std::fflush(stderr);
        // The file's own descriptor closes when a program starts. The copies that dup2 puts on
        // standard output and error do not carry that flag, so the program inherits those.
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(file, 0) << path;
        for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            saved_.push_back(::dup(stream));
            ::dup2(file, stream);
        }
        ::close(file);
    }
    ~CapturedOutput() {
        // Flushes while the streams still lead to the file, so that what was printed during the
        // capture ends up there and not in the restored output.
        std::fflush(stdout);
        std::fflush(stderr);
        // The saved descriptors are in the order standard output, standard error, whose numbers
        // follow each other, so counting up matches each to its stream.
        int stream = STDOUT_FILENO;
        for (int saved : saved_) {
            ::dup2(saved, stream++);
            ::close(saved);
        }
    }
    // A copy would restore the streams and close the saved descriptors a second time.
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

  private:
    std::vector<int> saved_;
};

class MailAndPhotosTest : public vltest::ui::InterfaceTest {
  protected:
    MailAndPhotosTest() {
        // Taken before a test can change PATH. getenv returns null for an unset variable, which
        // cannot go into a string, so that case is stored as empty.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        window = std::make_shared<pf::ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        advance(1);
    }
    ~MailAndPhotosTest() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("FAKE_MAIL_LOG");
        ::unsetenv("FAKE_MAIL_STATUS");
        // The directory is static and would otherwise still point into this test's container when
        // the next test runs.
        pf::ui::SavedPhotosAlbum::setDirectory(std::nullopt);
    }

    // A fake xdg-email first on PATH: logs its arguments, and the mode and contents of each
    // attachment it could read, then exits with $FAKE_MAIL_STATUS; failing, it writes what it
    // was given to both its outputs, as xdg-email does with its mailto: line.
    std::string installFakeXdgEmail() {
        // PATH is cut down to this folder and the system's, because the script itself needs stat
        // and cat. It appends to its .args and .modes logs, so a test that runs it more than once
        // must remove them between runs; .copy is overwritten.
        std::string bin = container.rootPath() + "/bin";
        pf::FileManager::createDirectory(bin, true);
        std::string script = bin + "/xdg-email";
        // The stream is a temporary and closes at the end of this statement. A script still open
        // for writing could not be started.
        std::ofstream(script)
            << "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FAKE_MAIL_LOG.args\"; "
               "done\n"
               "prev=\n"
               "for a in \"$@\"; do\n"
               "  if [ \"$prev\" = --attach ] && [ -r \"$a\" ]; then\n"
               "    stat -c '%a' \"$a\" >> \"$FAKE_MAIL_LOG.modes\"\n"
               "    cat \"$a\" > \"$FAKE_MAIL_LOG.copy\"\n"
               "  fi\n"
               "  prev=$a\n"
               "done\n"
               "if [ \"${FAKE_MAIL_STATUS:-0}\" != 0 ]; then\n"
               "  printf 'xdg-email: no method available for opening %s\\n' \"$*\" >&2\n"
               "  printf '%s\\n' \"$*\"\n"
               "fi\n"
               "exit \"${FAKE_MAIL_STATUS:-0}\"\n";
        ::chmod(script.c_str(), 0700);
        ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
        return bin;
    }

    // Presents a composer for `message`, waits for its result.
    Finish compose(const pf::ui::MailMessage& message) {
        // The composer gets a plain pointer to the log. Declared first, the log is destroyed after
        // the local hold on the composer is released.
        FinishLog log;
        auto composer = std::make_shared<pf::ui::MailComposeViewController>();
        composer->mailComposeDelegate = &log;
        composer->setToRecipients(message.toRecipients);
        composer->setSubject(message.subject);
        composer->setMessageBody(message.body, message.isHTML);
        for (const auto& a : message.attachments)
            composer->addAttachmentData(a.data, a.mimeType, a.fileName);
        root->presentViewController(composer, false);
        // If no result comes in time, the test is marked as failed but goes on and returns empty
        // lists, so callers compare the whole list of results before they index further.
        EXPECT_TRUE(pumpUntilEvent([&] { return !log.heard.results.empty(); }));
        // Gives the dismissal begun by the delegate time to finish before the check.
        advance(1);
        EXPECT_FALSE(root->presentedViewController()) << "the delegate took it down";
        return log.heard;
    }

    vltest::TempContainer container;
    std::string savedPath;
    // Built by its initializer, before the constructor's body hands it to the window.
    std::shared_ptr<pf::ui::ViewController> root = std::make_shared<pf::ui::ViewController>();
    std::shared_ptr<pf::ui::Window> window;
};

TEST_F(MailAndPhotosTest, MailtoAddressesEscapeWhatCouldAddAField) {
    struct Case {
        std::vector<std::string> to;
        std::string subject, body, expected;
    };
    // An & in the subject becomes %26 and an = becomes %3D, so the text stays one field. In
    // recipients @ and + stay, but a comma inside one address becomes %2C, since a bare comma
    // separates addresses. A line feed becomes %0D%0A, UTF-8 is escaped byte by byte, and an empty
    // subject or body is still written.
    const Case cases[] = {
        {{}, "Photo: 2012-05-17", "", "mailto:?subject=Photo%3A%202012-05-17&body="},
        {{"help@vorlin.example"},
         "a&cc=x@evil.example",
         "b?attach=/etc/passwd#frag 100%",
         "mailto:help@vorlin.example?subject=a%26cc%3Dx%40evil.example"
         "&body=b%3Fattach%3D%2Fetc%2Fpasswd%23frag%20100%25"},
        {{"a+b@x.example", "c,d@y.example?cc=z"},
         "S",
         "line 1\nline 2",
         "mailto:a+b@x.example,c%2Cd@y.example%3Fcc%3Dz?subject=S&body=line%201%0D%0Aline%202"},
        {{}, "\xC3\xA9t\xC3\xA9", "", "mailto:?subject=%C3%A9t%C3%A9&body="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pf::ui::mailtoURL(c.to, c.subject, c.body), c.expected) << c.subject;
    }
}

// A page's mail link keeps its recipients, subject and body and loses every other header,
// however the header's name is spelt.
TEST_F(MailAndPhotosTest, LimitedMailtoAddressesKeepOnlyRecipientsSubjectAndBody) {
    struct Case {
        std::string url;
        // Empty for an address that is not mailto at all; one that loses fields still gives an
        // address.
        std::optional<std::string> expected;
    };
    // Names are decoded and compared without regard to case, so %61ttach counts as attach and
    // goes. Repeated cc fields are joined, and of two subjects the first stays. Text after # is
    // cut off, fields without = are dropped, and an escaped & inside a subject is escaped again,
    // so it never splits the field.
    const Case cases[] = {
        {"mailto:me@x.example", "mailto:me@x.example"},
        {"MAILTO:me@x.example?attach=/etc/passwd&bcc=spy@y.example&subject=Hi",
         "mailto:me@x.example?subject=Hi"},
        {"mailto:?To=a@x.example,b@x.example&CC=c@x.example&cc=d@x.example&BODY=1%0A2",
         "mailto:a@x.example,b@x.example?cc=c@x.example,d@x.example&body=1%0D%0A2"},
        {"mailto:a@x.example?%61ttach=%2Fetc%2Fpasswd&Attachment=f&from=boss@x.example&"
         "In-Reply-To=x&subject=a%26attach%3D%2Fetc%2Fpasswd",
         "mailto:a@x.example?subject=a%26attach%3D%2Fetc%2Fpasswd"},
        {"mailto:a%2Cb@x.example?subject=one&subject=two&body=#attach=/etc/passwd",
         "mailto:a%2Cb@x.example?subject=one&body="},
        {"mailto:a@x.example?attach&=x&subject", "mailto:a@x.example"},
        {"https://x.example/?attach=/etc/passwd", std::nullopt},
        {"mail:a@x.example", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pf::ui::limitedMailtoURL(c.url), c.expected) << c.url;
    }
}

// A line break in an address may become a header of its own in the mail program: an address
// holding any control character, once decoded, is dropped; its neighbours stay.
TEST_F(MailAndPhotosTest, LimitedMailtoAddressesDropAnyAddressHoldingAControlCharacter) {
    // Escaped as a page writes them, and a raw tab.
    const char* controls[] = {"%0D%0A", "%0D", "%0A", "%00", "%09",
                              "%01",    "%1B", "%1F", "%7F", "\t"};
    for (const char* control : controls) {
        const std::string hidden = "c@example.com" + std::string(control) + "Bcc:%20h@example.com";
        // When every address of a field is dropped, the field goes as well, so no empty cc= is
        // left. Addresses in a to field move in front of the question mark, and with none left the
        // result is a bare mailto:.
        const struct {
            std::string url, expected;
        } cases[] = {
            {"mailto:a@x.example?cc=" + hidden, "mailto:a@x.example"},
            {"mailto:a@x.example?cc=ok@x.example," + hidden + "&subject=S",
             "mailto:a@x.example?cc=ok@x.example&subject=S"},
            {"mailto:" + hidden + ",b@x.example", "mailto:b@x.example"},
            {"mailto:?to=" + hidden + "&to=b@x.example&body=x", "mailto:b@x.example?body=x"},
            {"mailto:?to=" + hidden + "&cc=" + hidden, "mailto:"},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(pf::ui::limitedMailtoURL(c.url), c.expected) << c.url;
        }
    }
}

// A page's subject is one header line: a line break or any other control character in it
// becomes a space, so it cannot start a header of its own. The body keeps its line breaks.
TEST_F(MailAndPhotosTest, LimitedMailtoSubjectIsOneLineAndTheBodyKeepsItsLineBreaks) {
    // Each control character gives one space, so %0D%0A leaves two and %0D one. In the body a lone
    // line feed and a full CR LF pair both come out as one %0D%0A; the pair is not doubled.
    const struct {
        std::string url, expected;
    } cases[] = {
        {"mailto:a@example.com?subject=x%0dBcc:%20h@example.com",
         "mailto:a@example.com?subject=x%20Bcc%3A%20h%40example.com"},
        {"mailto:a@example.com?subject=x%0D%0ABcc:%20h@example.com",
         "mailto:a@example.com?subject=x%20%20Bcc%3A%20h%40example.com"},
        {"mailto:a@example.com?subject=x%0aBcc:%20h@example.com",
         "mailto:a@example.com?subject=x%20Bcc%3A%20h%40example.com"},
        {"mailto:?subject=%00a%01b%09c%1Bd%1Fe%7Ff", "mailto:?subject=%20a%20b%20c%20d%20e%20f"},
        {"mailto:?subject=a\tb", "mailto:?subject=a%20b"},
        {"mailto:?subject=%C3%A9t%C3%A9%0D&body=line%201%0D%0Aline%202%0Aline%203",
         "mailto:?subject=%C3%A9t%C3%A9%20&body=line%201%0D%0Aline%202%0D%0Aline%203"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pf::ui::limitedMailtoURL(c.url), c.expected) << c.url;
    }
    // The program's own mail links keep the line breaks it writes.
    EXPECT_EQ(pf::ui::mailtoURL({}, "a\nb", "c\nd"), "mailto:?subject=a%0D%0Ab&body=c%0D%0Ad");
}

TEST_F(MailAndPhotosTest, XdgEmailGetsOneArgumentPerFieldAndAPrivateAttachment) {
    // Replaces the recording transport that the other tests use, so that the composer really
    // starts a program.
    pf::ui::MailTransport::install(std::make_shared<pf::ui::DesktopMailTransport>());
    ::setenv("PATH", (container.rootPath() + "/nothing-here").c_str(), 1);
    // PATH is searched at each call: the answer here is no, and after the script is installed it
    // is yes within the same process.
    EXPECT_FALSE(pf::ui::MailComposeViewController::canSendMail()) << "no xdg-email on PATH";

    installFakeXdgEmail();
    std::string log = container.rootPath() + "/mail";
    ::setenv("FAKE_MAIL_LOG", log.c_str(), 1);
    EXPECT_TRUE(pf::ui::MailComposeViewController::canSendMail());

    const pf::Value::Data photo = photoJPEG(16, 12);
    pf::ui::MailMessage message;
    // The recipient looks like an option, and the subject and body hold option names, spaces and a
    // line break. Each must arrive as one argument, exactly as written.
    message.toRecipients = {"--attach=/etc/passwd"};
    message.subject = "Photo: x&attach=/etc/shadow --attach /etc/passwd";
    message.body = "--to\nevil@example.com";
    message.attachments = {{photo, "image/jpeg", "2012-05-17.jpg"}};

    struct Exit {
        const char* status;
        int result;
    };
    // A zero exit is reported as saved rather than sent, and a status of 1 as failed. The
    // arguments must be the same either way.
    for (Exit exit : {Exit{"0", pf::ui::kMailComposeResultSaved},
                      Exit{"1", pf::ui::kMailComposeResultFailed}}) {
        SCOPED_TRACE(exit.status);
        // The script appends to these logs, so without this the second round would find 18
        // arguments and two modes.
        std::filesystem::remove(log + ".args");
        std::filesystem::remove(log + ".modes");
        ::setenv("FAKE_MAIL_STATUS", exit.status, 1);
        Finish finish = compose(message);
        ASSERT_EQ(finish.results, std::vector<int>{exit.result});

        std::vector<std::string> args = loggedArguments(log + ".args");
        // --utf8 alone, then four pairs of a name and its value: subject, body, attachment and
        // recipient.
        ASSERT_EQ(args.size(), 9u);
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
                  (std::vector<std::string>{"--utf8", "--subject", message.subject, "--body",
                                            message.body}));
        EXPECT_EQ(args[5], "--attach");
        // The copy on disk keeps the attachment's own file name; only its folder is chosen by the
        // transport.
        EXPECT_EQ(std::filesystem::path(args[6]).filename().string(), "2012-05-17.jpg");
        EXPECT_EQ(args[7], "--to");
        EXPECT_EQ(args[8], "--attach=/etc/passwd");
        // Under the container's private temporary folder, readable by the user alone.
        auto privateTmp = container->privateTemporaryPath();
        ASSERT_TRUE(privateTmp);
        // The slash makes the whole folder name match, so a neighbour whose name merely begins the
        // same way would not pass.
        EXPECT_TRUE(args[6].starts_with(*privateTmp + "/")) << args[6];
        EXPECT_EQ(readAll(log + ".modes"), "600\n");
        // The script took this copy while it ran, so the check does not depend on the attachment
        // still being there afterwards.
        std::string copy = readAll(log + ".copy");
        EXPECT_EQ(copy, std::string(photo.begin(), photo.end()));
    }
}

// xdg-email's status 3 means that nothing is set up to open a mailto: address; what it writes
// holds the message's text and goes nowhere.
TEST_F(MailAndPhotosTest, AFailedHandOverSaysWhyAndKeepsTheTextOutOfTheOutput) {
    pf::ui::MailTransport::install(std::make_shared<pf::ui::DesktopMailTransport>());
    installFakeXdgEmail();
    const std::string log = container.rootPath() + "/mail";
    const std::string output = container.rootPath() + "/output";
    ::setenv("FAKE_MAIL_LOG", log.c_str(), 1);
    pf::ui::MailMessage message;
    message.subject = "Diary";
    message.body = "Dear diary, a secret only I know";
    struct Case {
        const char* status;
        const char* reason;
    };
    // Both statuses give the same result and the same error title. Only the failure reason tells a
    // missing mail program from one that refused.
    for (Case c : {Case{"3", "No mail program is set up to take the message."},
                   Case{"4", "The mail program did not take the message."}}) {
        SCOPED_TRACE(c.status);
        std::filesystem::remove(log + ".args");
        ::setenv("FAKE_MAIL_STATUS", c.status, 1);
        Finish finish;
        {
            // The scope ends before the file is read, so everything buffered has been written to
            // it and later test messages go to the usual output again.
            CapturedOutput captured(output);
            finish = compose(message);
        }
        EXPECT_EQ(finish.results, std::vector<int>{pf::ui::kMailComposeResultFailed});
        EXPECT_EQ(finish.errors, std::vector<std::string>{"Sending Failed"});
        EXPECT_EQ(finish.reasons, std::vector<std::string>{c.reason});
        std::vector<std::string> args = loggedArguments(log + ".args");
        // Needed for the next check to mean anything: a failing script prints its arguments to
        // both outputs, so it must have had the text for its absence there to count.
        EXPECT_NE(std::find(args.begin(), args.end(), message.body), args.end())
            << "xdg-email was given the text";
        EXPECT_EQ(readAll(output).find("a secret only I know"), std::string::npos)
            << readAll(output);
    }
}

TEST_F(MailAndPhotosTest, AnHTMLBodyGoesAsItsTextAndAnEmptySubjectIsLeftOut) {
    pf::ui::MailMessage message;
    message.isHTML = true;
    message.body =
        "<html><body><p>Try <a href=\"https://vorlin.example/app\">Vorlin</a>!</p><p>Bye</p>"
        "</body></html>";
    // Builds the arguments without starting a program. The link keeps its target in angle brackets
    // after its text, each paragraph gets its own line, and the fields left empty add no
    // arguments.
    std::vector<std::string> args = pf::ui::DesktopMailTransport::arguments(message, {});
    EXPECT_EQ(args, (std::vector<std::string>{"--utf8", "--body",
                                              "Try Vorlin <https://vorlin.example/app>!\nBye"}));
}

// The text of an HTML body never reads what the HTML names: a FIFO nobody writes would block
// the reader for good, /dev/zero never ends, and the plain file must not even be opened.
TEST_F(MailAndPhotosTest, AnHTMLBodyReadsNoFileItNames) {
    const std::string fifo = container.rootPath() + "/fifo";
    const std::string plain = container.rootPath() + "/sheet.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The stream closes within this statement, before the watch is set, so the test's own writing
    // raises no event.
    std::ofstream(plain) << "p { color: red; }";
    // Non-blocking, because the good outcome is that no event ever comes; a blocking read at the
    // end would then wait for good.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, plain.c_str(), IN_OPEN | IN_ACCESS), 0);

    const std::vector<std::string> forms = {
        "<style>@import url(PATH);</style>",
        "<style>@import \"PATH\";</style>",
        "<link rel=\"stylesheet\" href=\"PATH\">",
        "<img src=\"PATH\">",
        "<style>p { background-image: url(PATH) }</style>",
    };
    // The last entry names the plain file again as a file URL, so both ways of naming it are
    // tried.
    for (const std::string& path : {fifo, std::string("/dev/zero"), plain, "file://" + plain}) {
        for (const std::string& form : forms) {
            std::string html = form;
            html.replace(html.find("PATH"), 4, path);
            SCOPED_TRACE(html);
            // Each form stands in the head and again in the middle of a paragraph. It must add
            // nothing to the text in either place, and the paragraph after it must still come
            // through.
            std::string text = pf::ui::DesktopMailTransport::plainTextOfHTML(
                "<html><head>" + html + "</head><body><p>Before" + html +
                "</p><p>After</p></body></html>");
            EXPECT_EQ(text, "Before\nAfter");
        }
    }
    char events[4096];
    // Events queue up on the watch, so one read after all the rounds covers each of them. With an
    // empty queue it returns -1.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the plain file was opened";
    ::close(watch);
}

TEST_F(MailAndPhotosTest, TheRecordingTransportScriptsEachResult) {
    EXPECT_TRUE(pf::ui::MailComposeViewController::canSendMail());
    pf::ui::MailMessage message;
    message.subject = "Hello";
    // Of the four results, only 3 comes with an error. The transport records the message whatever
    // the result, hence four messages at the end.
    for (int result : {0, 1, 2, 3}) {
        mailTransport->setResult(result);
        Finish finish = compose(message);
        EXPECT_EQ(finish.results, std::vector<int>{result});
        EXPECT_EQ(finish.errors[0], result == 3 ? "Sending Failed" : "");
    }
    EXPECT_EQ(mailTransport->messages().size(), 4u);
    mailTransport->setAvailable(false);
    EXPECT_FALSE(pf::ui::MailComposeViewController::canSendMail());
}

TEST_F(MailAndPhotosTest, TheAlbumWritesANewFileForEveryPhoto) {
    std::string album = container.rootPath() + "/Pictures";
    pf::ui::SavedPhotosAlbum::setDirectory(album);
    EXPECT_EQ(pf::ui::SavedPhotosAlbum::directory(), album);
    ASSERT_TRUE(pf::FileManager::createDirectory(album, true));
    // A file that was in the folder before. It must keep its contents, and it is the fourth entry
    // in the final count.
    std::string theirs = album + "/theirs.jpg";
    ASSERT_TRUE(pf::FileManager::writeFile(theirs, "their photo"));

    std::vector<std::string> written;
    auto done = [&](const std::optional<std::string>& path, const pf::Error* error) {
        EXPECT_TRUE(path) << (error ? error->debugDescription() : "");
        // A failed write adds an empty path, so the list still reaches three entries and the wait
        // below ends.
        written.push_back(path.value_or(""));
    };
    const pf::Value::Data photo = photoJPEG(20, 10);
    // Two writes of the same bytes must give two files. The third call takes a decoded image,
    // which is encoded anew, so only its width is compared and not its bytes. The checks take the
    // paths in the order of the calls.
    pf::ui::SavedPhotosAlbum::writeImageData(photo, done);
    pf::ui::SavedPhotosAlbum::writeImageData(photo, done);
    pf::ui::SavedPhotosAlbum::writeImage(pf::Image::imageWithData(photo), done);
    ASSERT_TRUE(pumpUntilEvent([&] { return written.size() == 3; }));

    EXPECT_NE(written[0], written[1]);
    EXPECT_NE(written[1], written[2]);
    EXPECT_EQ(readAll(written[0]), std::string(photo.begin(), photo.end()));
    EXPECT_EQ(readAll(written[1]), std::string(photo.begin(), photo.end()));
    auto reencoded = pf::Image::imageWithContentsOfFile(written[2]);
    ASSERT_TRUE(reencoded);
    EXPECT_EQ(reencoded->pixelWidth(), 20);
    EXPECT_EQ(readAll(theirs), "their photo");
    EXPECT_EQ(pf::FileManager::contentsOfDirectory(album)->size(), 4u) << "no temporary left";
}

TEST_F(MailAndPhotosTest, ThePickerGetsAFileOrAPictureOnceOnScreen) {
    std::string good = container.writeFile("Pictures/good.jpg", "");
    const pf::Value::Data jpeg = photoJPEG(30, 20);
    // Puts the JPEG's bytes into the empty file just made. The length is passed along with the
    // string, so zero bytes in the picture are kept.
    ASSERT_TRUE(pf::FileManager::writeFile(good, std::string(jpeg.begin(), jpeg.end())));
    std::string bad = container.writeFile("Pictures/bad.jpg", "not a picture");

    EXPECT_TRUE(pf::ui::ImagePickerController::isSourceTypeAvailable(
        pf::ui::ImagePickerSourceType::PhotoLibrary));
    // No camera source is installed yet. The same question is answered with yes further down,
    // after installCameraSource.
    EXPECT_FALSE(pf::ui::ImagePickerController::isSourceTypeAvailable(
        pf::ui::ImagePickerSourceType::Camera));
    fileChooser->available = false;
    EXPECT_FALSE(pf::ui::ImagePickerController::isSourceTypeAvailable(
        pf::ui::ImagePickerSourceType::PhotoLibrary));
    fileChooser->available = true;

    PickLog log;
    // One picker is presented again and again, so it must be dismissed between rounds, and it
    // keeps its delegate throughout.
    auto picker = std::make_shared<pf::ui::ImagePickerController>();
    picker->delegate = &log;
    auto present = [&] {
        root->presentViewController(picker, false);
        advance(1);
    };
    auto dismiss = [&] {
        root->dismissViewController(false);
        advance(1);
    };

    // The answer has to be ready before the picker appears, because the picker asks as soon as it
    // is on screen.
    fileChooser->script(good);
    EXPECT_EQ(fileChooser->questions(), 0) << "nothing is asked before the picker shows";
    present();
    ASSERT_TRUE(pumpUntilEvent([&] { return log.picked.size() == 1; }));
    dismiss();
    // A reference into the log's vector, which the next pick may move elsewhere. It is used only
    // until then.
    const pf::ui::ImagePickerInfo& fromFile = log.picked[0];
    EXPECT_EQ(fromFile.referenceURL(), pf::URL::fileURL(good));
    EXPECT_FALSE(fromFile.mediaMetadata());
    auto image = fromFile.originalImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 30);
    // Nothing was edited, so the same image object comes back, not an equal copy.
    EXPECT_EQ(fromFile.editedImage(), image);

    // Choosing a file that is no picture still counts as a pick. The failure shows only when the
    // image is asked for, and it fills in the error.
    fileChooser->script(bad);
    present();
    ASSERT_TRUE(pumpUntilEvent([&] { return log.picked.size() == 2; }));
    dismiss();
    pf::Error error;
    EXPECT_FALSE(log.picked[1].originalImage(&error));
    EXPECT_FALSE(error.localizedDescription.empty());

    // An empty answer stands for closing the file chooser without a choice, which reaches the
    // delegate as a cancel and not as a pick.
    fileChooser->script(std::nullopt);
    present();
    ASSERT_TRUE(pumpUntilEvent([&] { return log.cancels == 1; }));
    dismiss();

    // Dismissed while asking: the late answer is dropped.
    present();
    EXPECT_TRUE(fileChooser->isAsking());
    dismiss();
    // Returns false because the dismissal withdrew the question, and the list of picks stays at
    // two.
    EXPECT_FALSE(fileChooser->answerNext(good));
    pump();
    EXPECT_EQ(log.picked.size(), 2u);

    auto camera = std::make_shared<pf::ui::ScriptedCameraSource>();
    pf::ui::ImagePickerController::installCameraSource(camera);
    EXPECT_TRUE(pf::ui::ImagePickerController::isSourceTypeAvailable(
        pf::ui::ImagePickerSourceType::Camera));
    const pf::Value::Dictionary metadata = {
        {pf::kImagePropertyExifDictionary,
         pf::Value(pf::Value::Dictionary{{"DateTimeOriginal", "2011:01:02 03:04:05"}})}};
    camera->script(pf::Image::imageWithData(jpeg), metadata);
    // The source must be changed while the picker is off screen; presenting it then asks the
    // camera instead of the file chooser. A camera picture brings its metadata but has no file to
    // refer to.
    picker->sourceType = pf::ui::ImagePickerSourceType::Camera;
    present();
    ASSERT_TRUE(pumpUntilEvent([&] { return log.picked.size() == 3; }));
    dismiss();
    EXPECT_EQ(log.picked[2].mediaMetadata(), metadata);
    EXPECT_FALSE(log.picked[2].referenceURL());
    ASSERT_TRUE(log.picked[2].originalImage());
}

TEST_F(MailAndPhotosTest, AssetsCarryTheirPlaceAndDate) {
    // EXIF stores latitude and longitude without a sign and gives the half of the globe as a
    // letter. South and west must therefore come out negative: -33.45 and -70.66.
    const pf::Value::Dictionary exif = {
        {pf::kImagePropertyGPSDictionary, pf::Value(pf::Value::Dictionary{{"Latitude", 33.45},
                                                                          {"LatitudeRef", "S"},
                                                                          {"Longitude", 70.66},
                                                                          {"LongitudeRef", "W"}})},
        {pf::kImagePropertyExifDictionary,
         pf::Value(pf::Value::Dictionary{{"DateTimeOriginal", "2012:05:17 14:03:22"}})}};
    auto write = [&](const std::string& name, const pf::Value::Data& data) {
        std::string path = container.writeFile("Pictures/" + name, "");
        EXPECT_TRUE(pf::FileManager::writeFile(path, std::string(data.begin(), data.end())));
        return pf::URL::fileURL(path);
    };
    pf::URL placed = write("placed.jpg", photoJPEG(8, 8, exif));
    pf::URL plain = write("plain.jpg", photoJPEG(8, 8));
    const pf::Date modified(350000000);
    // Set after the file is written, since writing would move the date to the present.
    ASSERT_TRUE(pf::FileManager::setModificationDate(plain.path(), modified));

    pf::ui::AssetsLibrary library;
    std::vector<pf::ui::Asset> found;
    std::vector<pf::Error> failed;
    // The third file does not exist and must reach the failure callback. Each request ends in
    // exactly one of the two lists.
    for (const pf::URL& url :
         {placed, plain, pf::URL::fileURL(container.rootPath() + "/gone.jpg")}) {
        library.assetForURL(
            url, [&](const pf::ui::Asset& asset) { found.push_back(asset); },
            [&](const pf::Error& error) { failed.push_back(error); });
    }
    // Waits for the sum, so an unexpected failure ends the wait too and shows up in the counts
    // below.
    ASSERT_TRUE(pumpUntilEvent([&] { return found.size() + failed.size() == 3; }));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(failed.size(), 1u);
    for (const pf::ui::Asset& asset : found) {
        // Assets are told apart by their address, so the checks do not depend on the order in
        // which the answers came.
        if (asset.url == placed) {
            ASSERT_TRUE(asset.location);
            EXPECT_NEAR(asset.location->latitude, -33.45, 1e-4);
            EXPECT_NEAR(asset.location->longitude, -70.66, 1e-4);
            EXPECT_TRUE(asset.dateIsCaptureDate);
            // The EXIF date names no time zone, so it is formatted back and compared digit by
            // digit rather than as a point in time.
            pf::DateFormatter f("yyyy:MM:dd HH:mm:ss");
            ASSERT_TRUE(asset.date);
            EXPECT_EQ(f.string(*asset.date), "2012:05:17 14:03:22");
        } else {
            EXPECT_FALSE(asset.location);
            EXPECT_FALSE(asset.dateIsCaptureDate);
            ASSERT_TRUE(asset.date);
            // Without EXIF data the date is the file's modification date, and dateIsCaptureDate
            // tells the two kinds apart.
            EXPECT_NEAR(asset.date->timeIntervalSinceReferenceDate(), 350000000, 1e-3);
        }
    }
}

}  // namespace
