// The help screen: its rows, look and events, and writing to support through the composer,
// the desktop's mail program or, with none, the "mailto:" address.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/MailTransport.h"
#include "screens/settings/HelpViewController.h"
#include "screens/settings/SettingsLook.h"
#include "tests/screens/settings/SettingsPagesScene.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

// Opens the help screen on a navigation stack and taps its rows, with the mail transport, the
// address opener and the event log standing where the test can read them. The scene's transport
// returns whatever result a test chooses and records the messages. Two tests swap it for the
// desktop transport, which depends on the xdg-email program found on PATH. For that reason the
// fixture saves PATH before each test and puts it back afterwards, and its destructor reinstalls
// the scene's transport.
class HelpScreenTest : public settingspages::SettingsPagesScene<vltest::ui::InterfaceTest> {
  protected:
    // The installed transport is global, so one swapped in by a test would otherwise stay for
    // later tests. The base class's members still exist while this body runs.
    ~HelpScreenTest() override { pf::ui::MailTransport::install(mailTransport); }

    std::shared_ptr<HelpViewController> openHelp() {
        auto help = HelpViewController::initWithStyle(pf::ui::TableViewStyle::Grouped);
        push(help);
        return help;
    }
    // Counts over the whole event log, so callers compare it with an earlier count and not with a
    // fixed number.
    size_t helpPageViews() const {
        size_t count = 0;
        for (const std::string& name : events.names()) {
            count += name == "View Help Page" ? 1 : 0;
        }
        return count;
    }
    // The composer appeared (its bar style noted) and was taken down again.
    ::testing::AssertionResult composerCameAndWent(pf::ui::BarStyle* barStyle = nullptr) {
        // Nothing is presented before the composer appears either, so its absence counts as the
        // end only once it has been seen. Time moves in steps of 0.05 so that a composer which
        // closes by itself is still caught.
        bool came = false;
        return pumpUntilEvent([&] {
            advance(0.05);
            if (auto* composer = dynamic_cast<pf::ui::MailComposeViewController*>(
                    navigation->presentedViewController())) {
                came = true;
                if (barStyle) {
                    *barStyle = composer->navigationBarStyle;
                }
            }
            return came && navigation->presentedViewController() == nullptr;
        });
    }
    // A stand-in for the desktop's xdg-email that exits with `status`, alone on PATH.
    void fakeMailProgram(std::optional<int> status) {
        // PATH is replaced and not extended, so an xdg-email installed on the machine can't be
        // picked up. The script still runs because it names its shell by absolute path.
        const std::string bin = container.rootPath() + "/bin";
        std::filesystem::create_directories(bin);
        // An earlier call may have left a program here. Removing it first is what makes a call
        // without a status mean that there is none.
        std::filesystem::remove(bin + "/xdg-email");
        if (status) {
            // The temporary stream is closed at the end of this statement, so the script is
            // complete before it is made executable. A status of 1 gives a script whose only
            // command is "exit 1".
            std::ofstream(bin + "/xdg-email", std::ios::trunc)
                << "#!/bin/sh\nexit " << *status << "\n";
            ::chmod((bin + "/xdg-email").c_str(), 0700);
        }
        ::setenv("PATH", bin.c_str(), 1);
    }
    void SetUp() override {
        const char* path = std::getenv("PATH");
        // Copied into a string because a later setenv may invalidate the pointer that getenv
        // returned.
        savedPath_ = path ? path : "";
    }
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    // Title and message joined by " | ", the form in which alertTexts() is compared.
    const std::string kFailure =
        "Sending Failed | Unable to send email, please check your network connection.";

  private:
    std::string savedPath_;
};

TEST_F(HelpScreenTest, RowsLookAndTheViewEventOncePerLoad) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        // Taken anew in each pass. If the phone pass starts at 0 it ends at 2, and the tablet pass
        // then expects 3 and 4.
        size_t views = helpPageViews();
        auto help = openHelp();
        EXPECT_EQ(help->title(), "Help");
        EXPECT_EQ(help->backButton()->title(), "  Settings");
        EXPECT_EQ(help->doneButton()->title(), "Done");
        pf::ui::TableView& table = help->tableView();
        EXPECT_EQ(table.style(), pf::ui::TableViewStyle::Grouped);
        EXPECT_EQ(table.separatorColor, SettingsLook::separatorColor());
        EXPECT_FALSE(table.backgroundView());
        struct Row {
            size_t section, row;
            const char* label;
            std::string detail;
        } rows[] = {
            {0, 0, "FAQ", ""},
            {0, 1, "Instructions", ""},
            {1, 0, "Email", HelpViewController::kDefaultSupportAddress},
        };
        for (const Row& r : rows) {
            auto cell = cellAt(table, r.section, r.row);
            ASSERT_TRUE(cell) << r.label;
            EXPECT_EQ(cell->reuseIdentifier(), "Cell");
            EXPECT_EQ(cell->textLabel().text(), r.label);
            // The label must exist even in rows whose value is empty, since it shows which cell
            // style was used.
            ASSERT_TRUE(cell->detailTextLabel()) << "the style with a value on the right";
            EXPECT_EQ(cell->detailTextLabel()->text(), r.detail);
            EXPECT_EQ(cell->accessoryType(),
                      pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        EXPECT_FALSE(help->shouldAutorotateToInterfaceOrientation(
            pf::ui::InterfaceOrientation::PortraitUpsideDown));
        EXPECT_TRUE(help->shouldAutorotateToInterfaceOrientation(
            pf::ui::InterfaceOrientation::LandscapeRight));
        window->update();
        picture(*window, "help-" + idiomName(pad));

        // Appearing again is not loading again; a new screen is.
        auto above = std::make_shared<settingspages::SettingsRoot>();
        // Covers the help screen and uncovers it again, so it appears a second time without being
        // loaded a second time.
        push(above);
        navigation->popViewController(true);
        advance(1);
        EXPECT_EQ(helpPageViews(), views + 1);
        navigation->popToRootViewController(false);
        // This makes a new screen object, which loads its view and so logs the event once more.
        openHelp();
        EXPECT_EQ(helpPageViews(), views + 2);
        navigation->popToRootViewController(false);
        advance(1);
    }
}

TEST_F(HelpScreenTest, TheComposerCarriesTheSupportMessageAndOnlyAFailureAlerts) {
    show(false);
    auto help = openHelp();
    struct Case {
        int result;
        bool alert;
    } cases[] = {
        {pf::ui::kMailComposeResultCancelled, false},
        {pf::ui::kMailComposeResultSaved, false},
        {pf::ui::kMailComposeResultSent, false},
        {pf::ui::kMailComposeResultFailed, true},
    };
    // Every result leaves a message with the transport, a cancelled one included, so the count
    // must go from 1 to 4 over the cases.
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        mailTransport->setResult(c.result);
        tapRow(help->tableView(), 1, 0);
        pf::ui::BarStyle bar = pf::ui::BarStyle::Default;
        // The bar style is copied while the composer is still up, because by the time this returns
        // it has been dismissed.
        ASSERT_TRUE(composerCameAndWent(&bar));
        EXPECT_EQ(bar, pf::ui::BarStyle::Black);
        ASSERT_EQ(mailTransport->messages().size(), ++sent);
        const pf::ui::MailMessage message = mailTransport->messages().back();
        EXPECT_EQ(message.toRecipients,
                  std::vector<std::string>{HelpViewController::kDefaultSupportAddress});
        EXPECT_EQ(message.subject, "Vorlin");
        EXPECT_EQ(message.body, "");
        EXPECT_FALSE(message.isHTML);
        EXPECT_TRUE(message.attachments.empty());
        EXPECT_EQ(alertTexts(),
                  c.alert ? std::vector<std::string>{kFailure} : std::vector<std::string>{});
        if (c.alert) {
            // The alert is answered inside its own case, so the rows don't depend on the failure
            // coming last.
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(0));
            advance(1);
        }
        EXPECT_EQ(navigation->topViewController(), help.get()) << "the help screen stays";
    }
    EXPECT_TRUE(urlOpener->openedURLs().empty());
}

TEST_F(HelpScreenTest, TheDesktopMailProgramsExitStatusDecidesTheAlert) {
    show(false);
    auto help = openHelp();
    // From here on the result comes from a real child process and not from a value set by the
    // test.
    pf::ui::MailTransport::install(std::make_shared<pf::ui::DesktopMailTransport>());
    for (int status : {0, 1}) {
        SCOPED_TRACE(status);
        fakeMailProgram(status);
        tapRow(help->tableView(), 1, 0);
        ASSERT_TRUE(composerCameAndWent());
        EXPECT_EQ(alertTexts(),
                  status == 0 ? std::vector<std::string>{} : std::vector<std::string>{kFailure});
        // With status 0 there is no alert, and the loop ends at its first call.
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
    }
    EXPECT_TRUE(urlOpener->openedURLs().empty());
}

TEST_F(HelpScreenTest, WithoutAMailProgramTheMailtoAddressGoesToTheDesktop) {
    show(false);
    auto help = openHelp();
    pf::ui::MailTransport::install(std::make_shared<pf::ui::DesktopMailTransport>());
    // Leaves PATH pointing at a directory without the program, which is what sends the message
    // down the address route.
    fakeMailProgram(std::nullopt);
    // The opener has to accept the scheme. The address then carries the same recipient, subject
    // and empty body as the composer would.
    urlOpener->setOpenableSchemes({"mailto"});
    tapRow(help->tableView(), 1, 0);
    advance(1);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(urlOpener->openedURLs(),
              std::vector<std::string>{std::string("mailto:") +
                                       HelpViewController::kDefaultSupportAddress +
                                       "?subject=Vorlin&body="});
    EXPECT_TRUE(alertTexts().empty());
}

}  // namespace
