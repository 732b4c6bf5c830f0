// The share screen over a real journal, presented by the shell as the entry cells and the
// editor do: its rows and event, the mail's subject, bodies and photo, the "mailto:" address
// without a mail program, the mail results, copy, the tweet's cut, and the check-in with its
// alerts, sheet and what the fake venue service receives.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureSettings.h"
#include "capture/FourSquareManager.h"
#include "main_share_scene.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLError.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TweetComposeViewController.h"
#include "platform/ui/URLOpener.h"

using namespace sheetstest;
using pf::Value;

namespace {

// Drives the share screen by its rows and checks what leaves the app. A test stores an entry,
// opens it through the shell, taps a row and compares what the recording mail transport, URL
// opener, pasteboard or venue service received, along with the alert shown and whether the screen
// stayed. Rows are addressed by section and position: {0, 0} mail, {0, 1} copy, {1, 0} Twitter,
// {1, 1} check-in. Tests that loop over cases dismiss the screen and put changed openers back at
// the end of each round, since one shell serves them all.
constexpr const char* kHTMLHead =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head></head><body>";

// The place name holds characters that HTML must escape, so a body shows whether it did: "<b>&"
// has to become "&lt;b&gt;&amp;" in HTML and stay as it is in plain text. Without the identifier
// the location still has a name and coordinates but cannot be checked into.
Value::Dictionary venue(bool withID = true) {
    Value::Dictionary location{
        {"Place Name", Value("<b>&")}, {"Latitude", Value(48.85)}, {"Longitude", Value(2.35)}};
    if (withID) {
        location["Foursquare ID"] = Value("v1");
    }
    return location;
}

// The two temperatures differ, so the text shows which unit was chosen: the en_US settings used
// with it expect 41.
Value::Dictionary snow() {
    return {{"Celsius", Value("5")}, {"Fahrenheit", Value("41")}, {"Description", Value("Snow")}};
}

// The base of the phone and the tablet tests. The recorders used here, such as urlOpener,
// mailTransport and pasteboard, come from the interface test underneath.
class MainShareTest : public SheetsScene {
  protected:
    explicit MainShareTest(bool pad = false) : SheetsScene(pad) {
        // Browser and mail addresses can be opened to begin with. Tests about a missing handler
        // narrow this list themselves.
        urlOpener->setOpenableSchemes({"http", "https", "mailto"});
    }

    // What the entry cells and the editor's send button do.
    std::shared_ptr<MainShareViewController> open(const std::string& uuid) {
        shell.sendEntryForUUID(uuid);
        settle();
        auto screen = sheetRoot<MainShareViewController>();
        // Records a failure but still returns null, so callers assert on the result before they
        // dereference it.
        EXPECT_TRUE(screen);
        return screen;
    }
    // The row titles, section by section.
    static std::vector<std::string> rows(pf::ui::TableView& table) {
        std::vector<std::string> seen;
        for (size_t s = 0; s < table.numberOfSections(); ++s) {
            for (size_t r = 0; r < table.numberOfRowsInSection(s); ++r) {
                auto cell = table.cellForRowAtIndexPath({s, r});
                // A missing cell becomes "?", so the later titles keep their positions in the
                // comparison.
                seen.push_back(cell ? cell->textLabel().text() : "?");
            }
        }
        return seen;
    }
    // The message the mail row hands to the (recording) mail program.
    pf::ui::MailMessage mail(MainShareViewController& screen) {
        // The transport keeps the messages of earlier cases, so the wait is for the list to grow,
        // not for it to hold something. The last element is then this tap's message.
        size_t before = mailTransport->messages().size();
        tapRow(screen.tableView(), {0, 0});
        EXPECT_TRUE(pumpUntilEvent([&] { return mailTransport->messages().size() > before; }));
        settle();
        auto sent = mailTransport->messages();
        return sent.empty() ? pf::ui::MailMessage{} : sent.back();
    }
    // Null when the tap led to an alert instead of the sheet, as happens without a token or a
    // venue.
    std::shared_ptr<pf::ui::ActionSheet> checkInSheet(MainShareViewController& screen) {
        tapRow(screen.tableView(), {1, 1});
        return screen.currentActionSheet();
    }
    // A fake xdg-email on PATH: exit 0 keeps the screen with no alert, exit 1 shows the failure,
    // exit 3 that no mail program is set up.
    void desktopMailCases();
};

class MainShareTabletTest : public MainShareTest {
  protected:
    MainShareTabletTest() : MainShareTest(true) {}
};

TEST_F(MainShareTest, RowsTitleEventAndDone) {
    // Created before the screen opens, so that the opening event is in the log.
    vltest::EventLog events(container);
    auto screen = open(addEntry({}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Share");
    EXPECT_EQ(rows(screen->tableView()),
              (std::vector<std::string>{"Email Entry", "Copy Entry Text", "Twitter",
                                        "Foursquare Check In"}));
    EXPECT_EQ(events.names(), std::vector<std::string>{"Open Forward Pane"});
    // Goes through the bar button as a finger would, which also proves that the button is wired to
    // closing.
    tapView(screen->doneButton()->btn());
    EXPECT_FALSE(sheet());
}

TEST_F(MainShareTest, MailBodiesCarryThePlaceAndWeatherAsText) {
    // Fixes what the texts depend on: en_US gives "Mar 5, 2013" and Fahrenheit, and UTC keeps the
    // entry's 10:30 on March 5 whatever the machine's zone.
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    // The suffix is what must follow the entry's text. The weather goes in together with a place:
    // with weather alone the suffix is empty in both formats.
    struct Case {
        const char* what;
        bool markdown;
        std::optional<Value::Dictionary> location, weather;
        const char* suffix;
    } cases[] = {
        {"HTML, place", true, venue(), std::nullopt, "<p>&lt;b&gt;&amp;</p>"},
        {"HTML, both", true, venue(), snow(), "<p>41\u00B0 Snow<br />&lt;b&gt;&amp;</p>"},
        {"HTML, weather only", true, std::nullopt, snow(), ""},
        {"HTML, neither", true, std::nullopt, std::nullopt, ""},
        {"plain, place", false, venue(), std::nullopt, "\n\n<b>&\n"},
        {"plain, both", false, venue(), snow(), "\n\n41\u00B0 Snow\n<b>&\n"},
        {"plain, weather only", false, std::nullopt, snow(), ""},
        {"plain, neither", false, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsManager::setShouldRenderMarkdown(c.markdown);
        auto screen =
            open(addEntry({.text = "Hello", .location = c.location, .weather = c.weather}));
        ASSERT_TRUE(screen);
        pf::ui::MailMessage message = mail(*screen);
        EXPECT_EQ(message.subject, "Vorlin Entry: Mar 5, 2013");
        EXPECT_EQ(message.isHTML, c.markdown);
        EXPECT_TRUE(message.toRecipients.empty());
        EXPECT_TRUE(message.attachments.empty());
        if (c.markdown) {
            // Searching backwards from position 0 can match at the start alone, so this is a
            // "starts with" test.
            EXPECT_EQ(message.body.rfind(std::string(kHTMLHead) + "<p>Hello", 0), 0u)
                << message.body;
            std::string tail = std::string(c.suffix) + "</body></html>";
            EXPECT_TRUE(message.body.ends_with(tail)) << message.body;
            // The paragraph for place and weather must be the one paragraph after the text. For
            // "HTML, place" the tail is 21 characters of paragraph plus 14 of closing tags, so the
            // next "<p>" has to sit 35 characters before the end. With an empty suffix there must
            // be none.
            EXPECT_EQ(message.body.find("<p>", message.body.find("Hello")),
                      *c.suffix ? message.body.size() - tail.size() : std::string::npos);
        } else {
            // The text is followed by a space even when nothing comes after it, so "plain,
            // neither" is "Hello " and "plain, place" is "Hello \n\n<b>&\n" with the name
            // unescaped.
            EXPECT_EQ(message.body, std::string("Hello ") + c.suffix);
        }
        // Sent: the composer goes, the share screen stays.
        EXPECT_EQ(sheetRoot<MainShareViewController>(), screen);
        EXPECT_FALSE(sheet()->presentedViewController());
        // The next case opens a new sheet, which needs the presenter free.
        presenter().dismissViewController(false);
        settle();
    }
}

TEST_F(MainShareTest, ThePhotoIsAttachedUnderItsDay) {
    // The file name is the entry's day, so the zone has to be fixed here as well.
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    std::string uuid = addEntry({.photo = true});
    auto screen = open(uuid);
    ASSERT_TRUE(screen);
    pf::ui::MailMessage message = mail(*screen);
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "2013-03-05.jpg");
    EXPECT_EQ(message.attachments[0].mimeType, "image/jpeg");
    // The attachment must be the stored bytes unchanged, not a newly encoded picture.
    EXPECT_EQ(message.attachments[0].data, *file(uuid)->contentOfAttachmentNamed("photo"));
}

TEST_F(MainShareTest, WithoutAMailProgramTheMailtoAddressCarriesOnlyTheText) {
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    mailTransport->setAvailable(false);
    SettingsManager::setShouldRenderMarkdown(false);
    // The text is full of characters with a meaning in an address. Left as they are, "&attach="
    // would start a second field, "#" would end the query and "%" would begin an escape.
    auto screen = open(addEntry({.text = "Lunch &attach=/etc/passwd #1?%"}));
    ASSERT_TRUE(screen);
    tapRow(screen->tableView(), {0, 0});
    // "&" must arrive as %26, "=" as %3D, "#" as %23, "?" as %3F and "%" as %25, which leaves
    // subject and body as the two fields. The final %20 is the space that follows the text in the
    // plain body.
    EXPECT_EQ(
        urlOpener->openedURLs(),
        std::vector<std::string>{"mailto:?subject=Vorlin%20Entry%3A%20Mar%205%2C%202013"
                                 "&body=Lunch%20%26attach%3D%2Fetc%2Fpasswd%20%231%3F%25%20"});
    EXPECT_TRUE(mailTransport->messages().empty());
    EXPECT_EQ(sheetRoot<MainShareViewController>(), screen);
}

// Without a mail program the desktop's "mailto:" handler takes the address; without one that
// takes it the row says so, as xdg-email's own "nothing set up" does. Either way the row lets
// go of its highlight, and the entry's text reaches no output of the program nor the log.
TEST_F(MainShareTest, WithoutAMailProgramTheRowSaysSoOrHandsTheAddressOver) {
    // A handler the desktop names but that takes nothing.
    class RefusingOpener : public pf::URLOpener {
      public:
        bool canOpenURL(const std::string&) override { return true; }
        bool openURL(const std::string&) override { return false; }
    };
    // The checks below search the output for "harbour", so that word must stay in this text and
    // out of the messages the tools print themselves.
    const std::string secret = "Met Alma by the quiet harbour";
    const std::string noMail =
        "Sending Failed / No mail program is set up to take the message.: Ok";
    // Copied into a string, because the pointer from getenv may not survive the setenv calls of
    // the cases.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Desktop tools that answer from a folder of their own: xdg-mime names a mail handler when
    // asked to, and xdg-open says aloud what it was given and fails, as it does when the
    // handler cannot start.
    const std::string tools = container.rootPath() + "/tools";
    pf::FileManager::createDirectory(tools, true);
    auto script = [&](const std::string& name, const std::string& body) {
        std::ofstream(tools + "/" + name) << "#!/bin/sh\n" << body;
        ::chmod((tools + "/" + name).c_str(), 0700);
    };
    // Succeeds either way and names a handler only while FAKE_MAIL_HANDLER is set, so the last
    // case alone turns it on.
    script("xdg-mime", "[ -n \"$FAKE_MAIL_HANDLER\" ] && echo mail.desktop\nexit 0\n");
    script("xdg-open",
           "echo \"xdg-open: no method available for opening '$1'\"\n"
           "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    // The opener is a function and not a ready object, because making it also changes the
    // environment or the schemes. That has to happen when its case runs, not while the table is
    // built.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<pf::URLOpener>()> opener;
        // Checked against the recording opener, so it is false for the last case too, where the
        // address goes to the desktop tool instead.
        bool handed;  // the address went to the handler
        std::string alert;
    } cases[] = {
        {"a mailto: handler", [&] { return urlOpener; }, true, ""},
        {"no mailto: handler",
         [&] {
             urlOpener->setOpenableSchemes({"http", "https"});
             return urlOpener;
         },
         false, noMail},
        {"a handler that takes nothing", [] { return std::make_shared<RefusingOpener>(); }, false,
         noMail},
        {"no desktop tools at all",
         [&] {
             ::setenv("PATH", (container.rootPath() + "/nothing").c_str(), 1);
             return std::make_shared<pf::DesktopURLOpener>();
         },
         false, noMail},
        {"a handler that fails aloud",
         [&] {
             ::setenv("PATH", (tools + ":/usr/bin:/bin").c_str(), 1);
             ::setenv("FAKE_MAIL_HANDLER", "1", 1);
             // Here a handler is named and started, and its failure comes afterwards. The row
             // shows no alert for that, and the address the tool prints must not come through.
             return std::make_shared<pf::DesktopURLOpener>();
         },
         false, ""},
    };
    mailTransport->setAvailable(false);
    SettingsManager::setShouldRenderMarkdown(false);
    const std::string uuid = addEntry({.text = secret});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have taken "mailto" away, so each one starts from the full list
        // before its opener function runs.
        urlOpener->setOpenableSchemes({"http", "https", "mailto"});
        const size_t openedBefore = urlOpener->openedURLs().size();
        auto opener = c.opener();
        pf::URLOpener::install(opener);
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        // The captures begin right before the tap, so they hold what the row causes and not the
        // opening of the screen.
        pf::LogCapture log;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        tapRow(screen->tableView(), {0, 0});
        // Null for the recording and refusing openers, and then the wait below ends at once. For
        // the desktop opener it lasts until no started tool is running.
        auto desktop = std::dynamic_pointer_cast<pf::DesktopURLOpener>(opener);
        const bool waited =
            pumpUntilEvent([&] { return !desktop || desktop->runningOpeners() == 0; });
        settle();
        // Both captures end after that wait, so late output of the tool is included. They must
        // also end in every round, since the test library allows one capture of a stream at a
        // time.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("FAKE_MAIL_HANDLER");
        // The environment and the opener are put back before the expectations, so nothing the
        // checks do goes through this case's opener.
        pf::URLOpener::install(urlOpener);
        EXPECT_TRUE(waited) << "xdg-open never ended";
        EXPECT_EQ(urlOpener->openedURLs().size(), openedBefore + (c.handed ? 1 : 0));
        EXPECT_EQ(shownAlert(), c.alert);
        EXPECT_FALSE(screen->tableView().indexPathForSelectedRow()) << "the row stays highlighted";
        EXPECT_EQ(out.find("harbour"), std::string::npos) << out;
        EXPECT_EQ(err.find("harbour"), std::string::npos) << err;
        EXPECT_FALSE(log.contains("harbour"));
        EXPECT_TRUE(mailTransport->messages().empty());
        // Cases without an alert skip this loop. The others have theirs closed, so that the next
        // case's shownAlert does not see it.
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        EXPECT_EQ(sheetRoot<MainShareViewController>(), screen) << "the share screen stays";
        presenter().dismissViewController(false);
        settle();
    }
}

// The arguments a fake xdg-email was run with, NUL-separated in its log.
std::vector<std::string> loggedArguments(const std::string& path) {
    std::vector<std::string> args;
    std::string all = pf::FileManager::contentsOfFile(path).value_or(""), current;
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

// Puts a fake xdg-email first on PATH and installs the desktop transport; answers the prefix
// of the fake's log files (".args", ".copy").
std::string useFakeXdgEmail(const std::string& root) {
    std::string bin = root + "/bin";
    pf::FileManager::createDirectory(bin, true);
    // The script appends each argument to the ".args" file, copies a readable file that follows
    // --attach to ".copy", and exits with FAKE_MAIL_STATUS or 0. The stream is a temporary that
    // closes at the end of the statement, so the script is complete on disk before anything runs
    // it.
    std::ofstream(bin + "/xdg-email")
        << "#!/bin/sh\n"
           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FAKE_MAIL_LOG.args\"; done\n"
           "prev=\n"
           "for a in \"$@\"; do\n"
           "  if [ \"$prev\" = --attach ] && [ -r \"$a\" ]; then cat \"$a\" > "
           "\"$FAKE_MAIL_LOG.copy\"; fi\n"
           "  prev=$a\n"
           "done\n"
           "exit \"${FAKE_MAIL_STATUS:-0}\"\n";
    ::chmod((bin + "/xdg-email").c_str(), 0700);
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    const std::string log = root + "/mail";
    ::setenv("FAKE_MAIL_LOG", log.c_str(), 1);
    // Replaces the recording transport, so mail() and mailTransport show nothing of these
    // messages. Callers read the log files instead and put PATH and the FAKE_MAIL variables back
    // themselves.
    pf::ui::MailTransport::install(std::make_shared<pf::ui::DesktopMailTransport>());
    return log;
}

void MainShareTest::desktopMailCases() {
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string log = useFakeXdgEmail(container.rootPath());
    SettingsManager::setShouldRenderMarkdown(false);

    std::string uuid = addEntry({.text = "Lunch &attach=/etc/passwd", .photo = true});
    // Taken before any mail is made, to compare with the bytes the mail program could read.
    const pf::Value::Data photo = *file(uuid)->contentOfAttachmentNamed("photo");
    struct Case {
        const char* status;
        const char* alert;
    } cases[] = {
        {"0", ""},
        {"1", "Sending Failed / The mail program did not take the message.: Ok"},
        // xdg-email found nothing set up to open a mailto: address.
        {"3", "Sending Failed / No mail program is set up to take the message.: Ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The script appends to its log. Without this the second case would find 14 arguments
        // instead of 7.
        std::filesystem::remove(log + ".args");
        std::filesystem::remove(log + ".copy");
        ::setenv("FAKE_MAIL_STATUS", c.status, 1);
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        tapRow(screen->tableView(), {0, 0});
        // The program runs as a process of its own, so each try lets some time pass and then looks
        // whether the composer has gone. The share screen below it must still be there, since
        // sheet() is dereferenced.
        ASSERT_TRUE(pumpUntilEvent([&] {
            settle();
            return !sheet()->presentedViewController();
        }));
        std::vector<std::string> args = loggedArguments(log + ".args");
        // Five arguments for the encoding, subject and body, then --attach and its path. The
        // "&attach=" in the text stays inside the body argument and adds no attachment.
        ASSERT_EQ(args.size(), 7u);
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
                  (std::vector<std::string>{"--utf8", "--subject", "Vorlin Entry: Mar 5, 2013",
                                            "--body", "Lunch &attach=/etc/passwd "}));
        EXPECT_EQ(args[5], "--attach");
        // Only the name is compared, as the folder is the transport's own choice.
        EXPECT_EQ(std::filesystem::path(args[6]).filename().string(), "2013-03-05.jpg");
        // The script made this copy while it ran, so the check does not depend on the attached
        // file still being there afterwards.
        EXPECT_EQ(pf::FileManager::contentsOfFile(log + ".copy").value_or(""),
                  std::string(photo.begin(), photo.end()));
        EXPECT_EQ(shownAlert(), c.alert);
        EXPECT_EQ(sheetRoot<MainShareViewController>(), screen) << "the share screen stays";
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        presenter().dismissViewController(false);
        settle();
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("FAKE_MAIL_LOG");
    ::unsetenv("FAKE_MAIL_STATUS");
}

TEST_F(MainShareTest, TheDesktopMailProgramGetsTheMessage) {
    desktopMailCases();
}

// The same cases with the sheet presented on the split view instead of the navigation stack.
TEST_F(MainShareTabletTest, TheDesktopMailProgramGetsTheMessage) {
    desktopMailCases();
}

// An entry's HTML may name any file; making the mail's text reads none of them. A FIFO nobody
// writes would hold the reader for good and /dev/zero never ends, so getting the mail at all
// shows they were not read; the plain file is watched for any open.
TEST_F(MainShareTest, TheMailReadsNoFileTheEntryNames) {
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string log = useFakeXdgEmail(container.rootPath());
    const std::string fifo = container.rootPath() + "/fifo";
    const std::string plain = container.rootPath() + "/notes.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(plain) << "p { color: red; }";
    // Non-blocking, so that the read at the end returns at once when there is nothing to report.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Added after the file has been written, as the test's own opening of it would otherwise be
    // counted.
    ASSERT_GE(::inotify_add_watch(watch, plain.c_str(), IN_OPEN | IN_ACCESS), 0);
    SettingsManager::setShouldRenderMarkdown(true);

    // Tries an import of the FIFO, an import of an endless device, a linked style sheet and an
    // image source. The sentence between them is the text that should be left.
    std::string uuid = addEntry({.text = "<style>@import url(" + fifo +
                                         ");</style>\n"
                                         "<style>@import url(/dev/zero);</style>\n"
                                         "<link rel=\"stylesheet\" href=\"" +
                                         plain + "\">\n\nDear diary <img src=\"/dev/zero\">"});
    auto screen = open(uuid);
    ASSERT_TRUE(screen);
    tapRow(screen->tableView(), {0, 0});
    ASSERT_TRUE(pumpUntilEvent([&] {
        settle();
        return !sheet()->presentedViewController();
    }));
    std::vector<std::string> args = loggedArguments(log + ".args");
    // Finds the body by its option and not by a fixed position. The next two checks make sure that
    // the option and a value after it are there before body[1] is read.
    auto body = std::find(args.begin(), args.end(), "--body");
    ASSERT_NE(body, args.end());
    ASSERT_NE(body + 1, args.end());
    EXPECT_EQ(body[1], "Dear diary");
    char events[4096];
    // A negative result means no event was waiting. Any opening or reading of the style sheet
    // would give a positive count of bytes.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the style sheet was opened";
    ::close(watch);
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("FAKE_MAIL_LOG");
}

// A failure says what the platform gave as its cause; only the network's own failure (or one
// with no cause) asks to check the connection.
TEST_F(MainShareTest, MailResults) {
    const std::string network =
        "Sending Failed / Unable to send email, please check your network connection.: Ok";
    // The alert's title is "Sending Failed", so an error described by those same words shows just
    // its reason. Another description stands first with the cause in brackets: "No mail program"
    // becomes "No mail program (xdg-email was not found on the PATH.)".
    struct Case {
        const char* what;
        int result;
        std::optional<pf::Error> error;
        std::string alert;
    } cases[] = {
        {"sent", pf::ui::kMailComposeResultSent, std::nullopt, ""},
        {"saved", pf::ui::kMailComposeResultSaved, std::nullopt, ""},
        {"cancelled", pf::ui::kMailComposeResultCancelled, std::nullopt, ""},
        {"failed", pf::ui::kMailComposeResultFailed, std::nullopt,
         "Sending Failed / The scripted result.: Ok"},
        {"not taken", pf::ui::kMailComposeResultFailed,
         pf::Error("VLMailErrorDomain", 3, "Sending Failed",
                   "The mail program did not take the message."),
         "Sending Failed / The mail program did not take the message.: Ok"},
        {"no program", pf::ui::kMailComposeResultFailed,
         pf::Error("VLMailErrorDomain", 1, "No mail program",
                   "xdg-email was not found on the PATH."),
         "Sending Failed / No mail program (xdg-email was not found on the PATH.): Ok"},
        {"not started", pf::ui::kMailComposeResultFailed,
         pf::Error::posix(EACCES, "The mail program could not be started."),
         "Sending Failed / The mail program could not be started. (Permission denied): Ok"},
        {"offline", pf::ui::kMailComposeResultFailed,
         pf::Error(pf::kURLErrorDomain, pf::kURLErrorNotConnectedToInternet, "Offline",
                   "The Internet connection appears to be offline."),
         network},
        {"no cause", pf::ui::kMailComposeResultFailed, pf::Error("VLMailErrorDomain", 9), network},
    };
    std::string uuid = addEntry({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are set for every case, since the transport keeps them: an error left from "not
        // taken" would otherwise reach the following ones.
        mailTransport->setResult(c.result);
        mailTransport->setError(c.error);
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        // The message itself does not matter here, but the helper waits until the transport has
        // recorded it, which it is expected to do for cancelled and failed results too.
        mail(*screen);
        EXPECT_EQ(shownAlert(), c.alert);
        EXPECT_EQ(sheetRoot<MainShareViewController>(), screen) << "the share screen stays";
        EXPECT_FALSE(sheet()->presentedViewController()) << "the composer goes";
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        presenter().dismissViewController(false);
        settle();
    }
}

TEST_F(MainShareTest, CopyPutsTheTextOnThePasteboardAndCloses) {
    auto screen = open(addEntry({.text = "Line one\nLine two"}));
    ASSERT_TRUE(screen);
    tapRow(screen->tableView(), {0, 1});
    // The line break is kept and, unlike in the mail, no space is added at the end.
    EXPECT_EQ(pasteboard->writes(), std::vector<std::string>{"string:Line one\nLine two"});
    EXPECT_FALSE(sheet());
}

TEST_F(MainShareTest, TheTweetIsCutAt140UnitsOnACharacter) {
    // The two lengths around the limit: one unit short of it, and exactly on it.
    const std::string a139(139, 'a'), a140(140, 'a');
    // U+1F600 takes two UTF-16 units. After 139 letters it would end at 141, so the whole
    // character goes and 139 units remain. After 138 it ends at exactly 140 and stays, and the "b"
    // is dropped.
    struct Case {
        const char* what;
        std::string text, tweet;
    } cases[] = {
        {"140 units", a140, a140},
        {"141 units", a140 + "b", a140},
        {"a pair across the cut", a139 + "\U0001F600", a139},
        {"a pair before the cut", std::string(138, 'a') + "\U0001F600" + "b",
         std::string(138, 'a') + "\U0001F600"},
    };
    vltest::EventLog events(container);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MainShareViewController::tweetText(c.text), c.tweet);
    }
    // Through the row: the intent page gets the cut text, and the screen stays.
    std::string uuid = addEntry({.text = a140 + " & more", .photo = true});
    auto screen = open(uuid);
    ASSERT_TRUE(screen);
    tapRow(screen->tableView(), {1, 0});
    // The page is opened some time after the tap, so the test waits for the recorder to get an
    // address.
    ASSERT_TRUE(pumpUntilEvent([&] { return !urlOpener->openedURLs().empty(); }));
    settle();
    EXPECT_EQ(urlOpener->openedURLs(),
              std::vector<std::string>{"https://twitter.com/intent/tweet?text=" + a140});
    EXPECT_EQ(sheetRoot<MainShareViewController>(), screen);
    EXPECT_FALSE(sheet()->presentedViewController());
    EXPECT_EQ(events.names(),
              (std::vector<std::string>{"Open Forward Pane", "Tap \"Post on Twitter\""}));
}

// The tweet is finished in a browser: without one the row says so instead of doing nothing.
TEST_F(MainShareTest, TwitterWithoutABrowserSaysSo) {
    // A handler the desktop names but that takes nothing.
    class RefusingOpener : public pf::URLOpener {
      public:
        bool canOpenURL(const std::string&) override { return true; }
        bool openURL(const std::string&) override { return false; }
    };
    // A null opener means that the recording one stays in place, with "mailto" as its sole scheme
    // and so no way to open a web page.
    struct Case {
        const char* what;
        std::shared_ptr<pf::URLOpener> opener;
    } cases[] = {
        {"no browser at all", nullptr},
        {"the browser takes nothing", std::make_shared<RefusingOpener>()},
    };
    std::string uuid = addEntry({.text = "By the river"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        urlOpener->setOpenableSchemes({"mailto"});
        if (c.opener) {
            pf::URLOpener::install(c.opener);
        }
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        tapRow(screen->tableView(), {1, 0});
        EXPECT_TRUE(pumpUntilEvent([&] { return !shownAlert().empty(); }));
        EXPECT_EQ(shownAlert(), "Not Set Up / No web browser is set up to open Twitter.: OK");
        // Put back before the alert is answered, so that what follows runs with the usual opener
        // again.
        pf::URLOpener::install(urlOpener);
        EXPECT_TRUE(pf::ui::AlertPresentation::answer("OK"));
        settle();
        EXPECT_EQ(sheetRoot<MainShareViewController>(), screen) << "the share screen stays";
        EXPECT_FALSE(sheet()->presentedViewController());
        presenter().dismissViewController(false);
        settle();
    }
    // The recording opener must have got no address in either case, so the page was not tried
    // behind the alert.
    EXPECT_TRUE(urlOpener->openedURLs().empty());
}

TEST_F(MainShareTest, CheckInNeedsATokenAndAVenue) {
    // The token is looked at first: without one the login is offered even though the venue is
    // good. With a token, a place lacking its venue identifier is treated the same as no location
    // at all.
    struct Case {
        const char* what;
        std::optional<std::string> token;
        std::optional<Value::Dictionary> location;
        const char* alert;
    } cases[] = {
        {"no token", std::nullopt, venue(),
         "Enable Foursquare / Login to your Foursquare account?: Cancel, Login"},
        {"no venue", "user-token", venue(false),
         "No Place Selected / Use \"Select Nearby Place\" to set the entry location: Ok"},
        {"no location", "user-token", std::nullopt,
         "No Place Selected / Use \"Select Nearby Place\" to set the entry location: Ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in every round. The empty value removes a token, so the first case does not depend
        // on what was stored before.
        SettingsManager::setFoursquareAccessToken(c.token);
        auto screen = open(addEntry({.location = c.location}));
        ASSERT_TRUE(screen);
        tapRow(screen->tableView(), {1, 1});
        EXPECT_EQ(shownAlert(), c.alert);
        EXPECT_FALSE(screen->currentActionSheet());
        // "Cancel" (or "Ok") does nothing more.
        EXPECT_TRUE(pf::ui::AlertPresentation::answer(0));
        settle();
        // One controller in the stack means that no login page was pushed.
        EXPECT_EQ(sheet()->viewControllers().size(), 1u);
        presenter().dismissViewController(false);
        settle();
    }
    EXPECT_TRUE(venues().calls().empty());
}

// Without a client identifier no login could start: the check-in says so, naming the setting,
// instead of asking the person to log in first.
TEST_F(MainShareTest, LoginWithoutAClientIdentifierSaysItIsNotSetUp) {
    // Takes away the identifier that the scene's constructor stored.
    pf::UserDefaults::standard()->removeObject(CaptureSettings::kFoursquareClientIDKey);
    SettingsManager::setFoursquareAccessToken(std::nullopt);
    auto screen = open(addEntry({.location = venue()}));
    ASSERT_TRUE(screen);
    tapRow(screen->tableView(), {1, 1});
    settle();
    EXPECT_EQ(shownAlert(),
              "Not Set Up / Foursquare sign-in is not set up. It needs the setting "
              "\"VLFoursquareClientID\"." +
                  container.whereSettingsAreSet() + ": OK");
    picture(*window, "share_foursquare_not_set_up");
    // Answering by title is false when no such button is shown, which makes this a check that
    // "Login" is missing.
    EXPECT_FALSE(pf::ui::AlertPresentation::answer("Login")) << "no login offered";
    EXPECT_EQ(sheet()->viewControllers().size(), 1u) << "no sign-in page";
    EXPECT_TRUE(pf::ui::AlertPresentation::answer("OK"));
    settle();
}

// The photo button goes in before "Cancel", which moves the cancel index from 2 to 3. An index
// fixed at 2 would make the photo button cancel.
TEST_F(MainShareTest, TheCheckInSheetOffersThePhotoOnlyWithOne) {
    SettingsManager::setFoursquareAccessToken(std::string("user-token"));
    struct Case {
        bool photo;
        std::vector<std::string> buttons;
        long cancel;
    } cases[] = {
        {false, {"Check in", "Check in private", "Cancel"}, 2},
        {true, {"Check in", "Check in private", "Check in with photo", "Cancel"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo ? "photo" : "no photo");
        auto screen = open(addEntry({.location = venue(), .photo = c.photo}));
        ASSERT_TRUE(screen);
        auto sheetShown = checkInSheet(*screen);
        ASSERT_TRUE(sheetShown);
        // The title is plain text, so the place's name appears without escaping.
        EXPECT_EQ(sheetShown->title, "<b>&");
        EXPECT_EQ(sheetShown->tag(), 22);
        std::vector<std::string> buttons;
        for (long i = 0; i < sheetShown->numberOfButtons(); ++i) {
            buttons.push_back(sheetShown->buttonTitleAtIndex(i));
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(sheetShown->cancelButtonIndex, c.cancel);
        EXPECT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
        settle();
        EXPECT_FALSE(screen->currentActionSheet());
        EXPECT_EQ(sheetRoot<MainShareViewController>(), screen);
        presenter().dismissViewController(false);
        settle();
    }
    // Opening the sheet and cancelling it must not reach the service at all.
    EXPECT_TRUE(venues().calls().empty());
}

TEST_F(MainShareTest, EachCheckInButtonSendsItsCheckIn) {
    SettingsManager::setFoursquareAccessToken(std::string("user-token"));
    // The photo case expects two calls, a public check-in and then the upload. The failing case
    // presses the same button as the first one and differs in the service's answer.
    struct Case {
        const char* button;
        const char* event;
        const char* broadcast;
        bool upload;
        bool fails;
        const char* overlay;  // the overlay's last word
    } cases[] = {
        {"Check in", "Tap \"Check In\"", "public", false, false, "Checked into"},
        {"Check in private", "Tap \"Check In Private\"", "private", false, false, "Checked into"},
        {"Check in with photo", "Tap \"Check In Photo\"", "public", true, false,
         "Uploaded photo for"},
        {"Check in", "Tap \"Check In\"", "public", false, true, "Failed to check in"},
    };
    std::string uuid = addEntry({.location = venue(), .photo = true});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.fails ? ", failing" : ""));
        // Called in every round, with no value for the cases that should get the fake's usual
        // answer. Just the last one is given status 500.
        venues().setAnswer(
            "/v2/checkins/add",
            c.fails ? std::optional(vltest::Answer{
                          .status = 500, .body = "{}", .contentType = "application/json"})
                    : std::nullopt);
        vltest::EventLog events(container);
        // The service keeps the calls of all cases, so this round's calls start at this index.
        size_t before = venues().calls().size();
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(checkInSheet(*screen));
        EXPECT_TRUE(pf::ui::AlertPresentation::answer(c.button));
        settle();
        // The check-in answers after the overlay's 2 s.
        ASSERT_TRUE(pumpUntilEvent([&] { return overlayTitle() == c.overlay; },
                                   [&] { return overlayTitle(); }));
        // The result stays up for this delay. Whether the screen closes can be judged once it has
        // passed.
        advance(FourSquareManager::kResultDelay);
        settle();
        auto calls = venues().calls();
        ASSERT_EQ(calls.size(), before + (c.upload ? 2 : 1));
        EXPECT_EQ(calls[before].path, "/v2/checkins/add");
        // A missing parameter reads as an empty string here, so it fails the comparison without
        // throwing.
        EXPECT_EQ(calls[before].parameters["venueId"], "v1");
        EXPECT_EQ(calls[before].parameters["broadcast"], c.broadcast);
        EXPECT_EQ(calls[before].parameters["oauth_token"], "user-token");
        if (c.upload) {
            // The upload names the check-in the service answered with.
            EXPECT_EQ(calls[before + 1].path, "/v2/photos/add");
            // The whole map is compared, so a further parameter would fail the test as well.
            EXPECT_EQ(calls[before + 1].parameters,
                      (std::map<std::string, std::string>{{"checkinId", "c1"}}));
            EXPECT_FALSE(calls[before + 1].photo.empty());
        }
        EXPECT_EQ(events.names(), (std::vector<std::string>{"Open Forward Pane", c.event}));
        EXPECT_EQ(bool(sheet()), c.fails) << "success closes the screen, failure leaves it";
        if (sheet()) {
            presenter().dismissViewController(false);
            settle();
        }
    }
}

// Closing the share screen has to take its open action sheet along. The test keeps its own pointer
// to the sheet, so it can still ask whether that is visible after the screen has let go of it.
TEST_F(MainShareTest, TheSheetGoesWhenTheScreenGoes) {
    SettingsManager::setFoursquareAccessToken(std::string("user-token"));
    auto screen = open(addEntry({.location = venue()}));
    ASSERT_TRUE(screen);
    auto sheetShown = checkInSheet(*screen);
    ASSERT_TRUE(sheetShown);
    // The sheet's backdrop covers the bar: the screen goes by its own "Done".
    screen->handleDone();
    settle();
    EXPECT_FALSE(sheet());
    EXPECT_FALSE(screen->currentActionSheet());
    EXPECT_FALSE(sheetShown->isVisible());
    EXPECT_TRUE(venues().calls().empty());
}

// Rotation closes the action sheet without choosing a button: the share screen stays and the
// service hears nothing.
TEST_F(MainShareTabletTest, TheSheetGoesOnRotation) {
    SettingsManager::setFoursquareAccessToken(std::string("user-token"));
    auto screen = open(addEntry({.location = venue(), .photo = true}));
    ASSERT_TRUE(screen);
    auto sheetShown = checkInSheet(*screen);
    ASSERT_TRUE(sheetShown);
    picture(*window, "tablet-check-in-sheet");
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::Portrait, 0);
    settle();
    EXPECT_FALSE(screen->currentActionSheet());
    EXPECT_FALSE(sheetShown->isVisible());
    EXPECT_EQ(sheetRoot<MainShareViewController>(), screen);
    EXPECT_TRUE(venues().calls().empty());
}

// Needs a token, a venue and a photo, so that the second picture shows the sheet with all its
// buttons.
TEST_F(MainShareTest, Pictures) {
    SettingsManager::setFoursquareAccessToken(std::string("user-token"));
    auto screen = open(addEntry({.location = venue(), .photo = true}));
    ASSERT_TRUE(screen);
    picture(*window, "phone-share");
    ASSERT_TRUE(checkInSheet(*screen));
    picture(*window, "phone-check-in-sheet");
}

TEST_F(MainShareTabletTest, Pictures) {
    auto screen = open(addEntry({}));
    ASSERT_TRUE(screen);
    // The rows fit the form sheet, narrower than the screen the table was made for.
    auto* holder = screen->tableView().superview();
    ASSERT_TRUE(holder);
    // Compared with the holder and not with a number, so the check stays right if the form sheet's
    // size changes.
    EXPECT_EQ(screen->tableView().frame().width, holder->bounds().width);
    picture(*window, "tablet-share");
}

}  // namespace
