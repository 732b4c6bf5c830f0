// Entries that other programs hand in with "vorlin://post" links, on a launched shell with the
// real editor, reader, lists and detail pane, on the phone and the tablet: each link waits its
// turn while an earlier linked entry waits for the person, so that after the person's Done on
// each entry shown every linked text has its file, and none is written before the person acts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ShellRouteScene.h"
#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "app/shell/PasscodeViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "screens/browse/DetailViewController.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryEditController.h"

namespace shelltest {
namespace {

using pf::ui::Application;
using pf::ui::WindowEvent;

enum class Case {
    SecondLinkLater,
    ThreeInARow,
    TwoAtOnce,
    DuringStartUp,
    BehindThePasscode,
    ThenAnotherRoute,
    ThenTheList,
    ThenANewEntry,
    ThenTheEditorsNewEntryButton,
    TheEditorsNewEntryButtonThenAnEntryOfTheirOwn,
    BackAfterMoreThanThreeMinutesAway,
    DoneOnAClearedLinkedEntry,
    OwnEntryWithAHashtagThenLinks,
    OwnEntryTooLargeThenALink,
    WindowClosedSaving,
    WindowClosedDiscarding,
    WindowClosedBehindThePasscode,
    SavedOnClosingTooLargeThenShortened,
    SavedOnClosingTooLargeThenDiscarded,
    SavedOnClosingTooLargeInLine,
    OwnEntryDiscardedOnClosing,
    OwnEntryDiscardedThenTheLinkedSaved,
    AnsweredOnceThePasscodeFellDue,
    ClosedAgainOnceThePasscodeFellDue,
    DatedWhenTheLinkCame,
};

struct Row {
    Case what;
    const char* name;
};

const Row kRows[] = {
    {Case::SecondLinkLater, "SecondLinkLater"},
    {Case::ThreeInARow, "ThreeInARow"},
    {Case::TwoAtOnce, "TwoAtOnce"},
    {Case::DuringStartUp, "DuringStartUp"},
    {Case::BehindThePasscode, "BehindThePasscode"},
    {Case::ThenAnotherRoute, "ThenAnotherRoute"},
    {Case::ThenTheList, "ThenTheList"},
    {Case::ThenANewEntry, "ThenANewEntry"},
    {Case::ThenTheEditorsNewEntryButton, "ThenTheEditorsNewEntryButton"},
    {Case::TheEditorsNewEntryButtonThenAnEntryOfTheirOwn,
     "TheEditorsNewEntryButtonThenAnEntryOfTheirOwn"},
    {Case::BackAfterMoreThanThreeMinutesAway, "BackAfterMoreThanThreeMinutesAway"},
    {Case::DoneOnAClearedLinkedEntry, "DoneOnAClearedLinkedEntry"},
    {Case::OwnEntryWithAHashtagThenLinks, "OwnEntryWithAHashtagThenLinks"},
    {Case::OwnEntryTooLargeThenALink, "OwnEntryTooLargeThenALink"},
    {Case::WindowClosedSaving, "WindowClosedSaving"},
    {Case::WindowClosedDiscarding, "WindowClosedDiscarding"},
    {Case::WindowClosedBehindThePasscode, "WindowClosedBehindThePasscode"},
    {Case::SavedOnClosingTooLargeThenShortened, "SavedOnClosingTooLargeThenShortened"},
    {Case::SavedOnClosingTooLargeThenDiscarded, "SavedOnClosingTooLargeThenDiscarded"},
    {Case::SavedOnClosingTooLargeInLine, "SavedOnClosingTooLargeInLine"},
    {Case::OwnEntryDiscardedOnClosing, "OwnEntryDiscardedOnClosing"},
    {Case::OwnEntryDiscardedThenTheLinkedSaved, "OwnEntryDiscardedThenTheLinkedSaved"},
    {Case::AnsweredOnceThePasscodeFellDue, "AnsweredOnceThePasscodeFellDue"},
    {Case::ClosedAgainOnceThePasscodeFellDue, "ClosedAgainOnceThePasscodeFellDue"},
    {Case::DatedWhenTheLinkCame, "DatedWhenTheLinkCame"},
};

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == ' ' ? std::string("%20") : std::string(1, c);
    }
    return out;
}

class LinkedEntriesTest : public ShellRouteTest,
                          public ::testing::WithParamInterface<std::tuple<bool, Row>> {
  protected:
    LinkedEntriesTest() {
        // The reader's web view starts the engine, whose sandbox refuses to run as root; only
        // tests (run as root on CI) turn it off.
        if (::geteuid() == 0) {
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        }
        Application::shared().reset();
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
        // As after a completed launch of this version: no slides over the screens.
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        info["CFBundleShortVersionString"] = pf::Value("2.1.3");
        info["CFBundleVersion"] = pf::Value("213");
        pf::Bundle::setMainInfoDictionary(std::move(info));
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject("PreviousBundleString", pf::Value("2.1.3"));
        defaults->setObject("PreviousBundleVersion", pf::Value("213"));

        ShellScreens::Bindings& b = shell.screens().bindings();
        bindEntryEditor(b);
        bindEntryReader(b);
        b.entriesList = [](std::optional<int> year, std::optional<std::string> tag, bool starred) {
            return EntriesViewController::initWithYear(year, std::move(tag), starred);
        };
        b.detailPane = [] { return std::make_shared<DetailViewController>(); };
        b.isDetailPane = [](const ViewController& c) {
            return typeid(c) == typeid(DetailViewController);
        };
    }
    ~LinkedEntriesTest() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        if (navigation) {
            navigation->popToRootViewController(false);
        }
        settle();
        Application::shared().reset();
        pf::Bundle::setMainInfoDictionary(pf::Bundle::builtInInfoDictionary());
    }

    bool pad() const { return std::get<0>(GetParam()); }
    Case what() const { return std::get<1>(GetParam()).what; }

    // The first start, with `url` on its command line when given.
    void launch(const std::string& url = "") {
        pf::ui::Device::setUserInterfaceIdiom(pad() ? pf::ui::UserInterfaceIdiom::Pad
                                                    : pf::ui::UserInterfaceIdiom::Phone);
        std::vector<std::string> arguments{"vorlin", "--container", container.rootPath()};
        if (!url.empty()) {
            arguments.push_back(url);
        }
        Application::shared().launch(arguments);
        navigation = pad() ? nullptr : shell.navigationController();
        split = shell.splitViewController();
        window = shell.window();
        ASSERT_TRUE(shell.journalIndex());
        package = shell.journalFile();
        if (pad()) {
            ASSERT_TRUE(split);
            navigation = std::dynamic_pointer_cast<pf::ui::NavigationController>(
                split->viewControllers()[0]);
            detail = std::dynamic_pointer_cast<DetailViewController>(split->viewControllers()[1]);
            ASSERT_TRUE(detail);
        }
    }
    void activate() {
        Application::shared().windowEvent(WindowEvent::FocusGained);
        settle();
    }
    // Another program's link, as a second start hands it over.
    void link(const std::string& text) {
        EXPECT_TRUE(Application::shared().handleOpenURL("vorlin://post?entry=" + escaped(text)));
    }

    // The editor the person sees, or null.
    EntryEditController* shownEditor() {
        if (pad()) {
            return detail && detail->isEditing() ? &detail->editController() : nullptr;
        }
        auto top = navigation ? navigation->topViewController() : nullptr;
        return dynamic_cast<EntryEditController*>(top);
    }
    std::string shownText() {
        EntryEditController* editor = shownEditor();
        return editor && editor->getJournalEntryFile() ? editor->getJournalEntryFile()->string()
                                                       : "(no editor)";
    }
    // Each entry file on disk, read.
    void forEachWrittenFile(const std::function<void(EntryFilePtr)>& visit) {
        std::error_code error;
        for (const auto& item :
             std::filesystem::directory_iterator(package->entriesFolderURL().path(), error)) {
            if (item.path().extension() != ".vlentry") {
                continue;
            }
            if (auto file = VLJournalEntryFile::journalEntryByReadingEntry(
                    item.path().stem().string(), package)) {
                visit(file);
            }
        }
    }
    // The texts of the entry files on disk.
    std::multiset<std::string> written() {
        std::multiset<std::string> texts;
        forEachWrittenFile([&](EntryFilePtr file) { texts.insert(file->string()); });
        return texts;
    }
    bool isWritten(const std::string& text) { return written().count(text) > 0; }
    // The entry files on disk by text: their dates and tags.
    std::map<std::string, EntryFilePtr> writtenFiles() {
        std::map<std::string, EntryFilePtr> files;
        forEachWrittenFile([&](EntryFilePtr file) { files[file->string()] = file; });
        return files;
    }
    // With a passcode of a minute: unlocked, `texts` linked, the window's close asked about
    // them, then the window away until the passcode falls due.
    void askedUnlockedThenLockFallsDue(const std::vector<std::string>& texts) {
        ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
        ASSERT_TRUE(SettingsManager::setLockTimeout(60));
        launch();
        activate();
        typeText("1357");
        advance(PasscodeViewController::kCheckDelay);
        settle();
        ASSERT_FALSE(rootPresenter()->presentedViewController()) << "unlocked";
        for (const std::string& text : texts) {
            link(text);
        }
        settle();
        ASSERT_FALSE(Application::shared().windowShouldClose());
        ASSERT_TRUE(closeQuestion());
        Application::shared().windowEvent(WindowEvent::Minimised);
        advance(61);
    }
    // The close question on screen, or null.
    std::shared_ptr<pf::ui::AlertView> closeQuestion() {
        auto shown = pf::ui::AlertPresentation::shown();
        auto alert =
            shown.empty() ? nullptr : std::dynamic_pointer_cast<pf::ui::AlertView>(shown.back());
        return alert && alert->title.starts_with("Unsaved Entr") ? alert : nullptr;
    }
    // The close questions on screen.
    size_t closeQuestions() {
        size_t count = 0;
        for (const auto& shown : pf::ui::AlertPresentation::shown()) {
            auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shown);
            count += alert && alert->title.starts_with("Unsaved Entr") ? 1 : 0;
        }
        return count;
    }
    // "Save and Close" answered while an entry cannot be written: the window stays and the
    // one question on screen says why, offering the same choices again.
    void saveAndCloseRefused(const std::string& tooLarge) {
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kSaveAndClose));
        settle();
        EXPECT_EQ(Application::shared().applicationState(), pf::ui::ApplicationState::Active)
            << "the window closed";
        EXPECT_FALSE(isWritten(tooLarge));
        auto told = closeQuestion();
        ASSERT_TRUE(told) << "the failure was not told";
        EXPECT_TRUE(told->message.starts_with("This entry could not be saved: ")) << told->message;
        EXPECT_NE(told->message.find("3000 bytes"), std::string::npos) << told->message;
        EXPECT_NE(told->message.find(". It is still here"), std::string::npos) << told->message;
        EXPECT_EQ(buttonTitles(*told),
                  (std::vector<std::string>{"Cancel", VorlinAppDelegate::kSaveAndClose,
                                            VorlinAppDelegate::kDiscardAndClose}));
        EXPECT_EQ(closeQuestions(), 1u) << "asked once";
        // Time passes with the question up: nothing asks again by itself.
        advance(30);
        settle();
        EXPECT_EQ(closeQuestions(), 1u);
    }
    // The end of the run as the program ends it: the window is gone, then the data model.
    void endOfRun() {
        shell.tearDownDataModel();
        settle();
    }
    // Answers the alerts that told of a failed save with "Ok".
    void dismissToldFailures() {
        while (pf::ui::AlertPresentation::answer("Ok")) {
            settle();
        }
    }
    std::vector<std::string> buttonTitles(const pf::ui::AlertView& alert) {
        std::vector<std::string> titles;
        for (long i = 0; i < alert.numberOfButtons(); ++i) {
            titles.push_back(alert.buttonTitleAtIndex(i));
        }
        return titles;
    }
    // A tap on the editor's own new-entry button.
    void tapEditorsNewEntryButton() {
        ASSERT_TRUE(shownEditor());
        shownEditor()->editNewBtn->sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        settle();
    }
    // The moment, as an entry made then is dated (whole seconds).
    static double asDated(pf::Date date) {
        return std::floor(date.timeIntervalSinceReferenceDate());
    }
    // The person's "Done" on the entry shown.
    void done() {
        if (pad()) {
            detail->doneEditing();
        } else {
            ASSERT_TRUE(shownEditor());
            shownEditor()->showEntryDisplay();
        }
        settle();
    }
    // The person's Done on each linked entry in turn: each is shown in the order the links
    // came and is on disk only after its Done.
    void doneOnEach(const std::vector<std::string>& texts) {
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            ASSERT_EQ(shownText(), texts[i]);
            for (size_t j = i; j < texts.size(); ++j) {
                EXPECT_FALSE(isWritten(texts[j])) << texts[j] << " written before the person acted";
            }
            // Time passes before the person acts: nothing is written meanwhile.
            advance(5);
            EXPECT_FALSE(isWritten(texts[i]));
            done();
            EXPECT_TRUE(isWritten(texts[i]));
        }
        EXPECT_EQ(shownEditor(), nullptr) << "the last Done shows the entry to read";
    }

    std::shared_ptr<DetailViewController> detail;
};

TEST_P(LinkedEntriesTest, EveryLinkedTextIsWrittenOnlyOnceThePersonActsOnIt) {
    const std::string a = "Link one", b = "Link two", c = "Link three";
    switch (what()) {
        case Case::SecondLinkLater:
            launch();
            activate();
            link(a);
            settle();
            ASSERT_EQ(shownText(), a);
            advance(3);
            link(b);
            settle();
            doneOnEach({a, b});
            break;
        case Case::ThreeInARow:
            launch();
            activate();
            for (const std::string& text : {a, b, c}) {
                link(text);
                advance(1);
            }
            settle();
            doneOnEach({a, b, c});
            break;
        case Case::TwoAtOnce:
            launch();
            activate();
            link(a);
            link(b);
            settle();
            doneOnEach({a, b});
            break;
        case Case::DuringStartUp:
            launch("vorlin://post?entry=" + escaped(a));
            link(b);
            link(c);
            activate();
            doneOnEach({a, b, c});
            break;
        case Case::BehindThePasscode: {
            ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
            ASSERT_TRUE(SettingsManager::setLockTimeout(60));
            launch("vorlin://post?entry=" + escaped(a));
            link(b);
            activate();
            link(c);
            settle();
            auto* lock =
                dynamic_cast<PasscodeViewController*>(rootPresenter()->presentedViewController());
            ASSERT_TRUE(lock) << "the passcode is due at launch";
            EXPECT_TRUE(written().empty());
            typeText("1357");
            advance(PasscodeViewController::kCheckDelay);
            settle();
            ASSERT_FALSE(rootPresenter()->presentedViewController());
            doneOnEach({a, b, c});
            break;
        }
        case Case::ThenAnotherRoute: {
            launch();
            activate();
            link(a);
            settle();
            EXPECT_TRUE(Application::shared().handleOpenURL("vorlin://entries"));
            settle();
            // The route waits: the linked entry stays, unwritten.
            ASSERT_EQ(shownText(), a);
            EXPECT_FALSE(isWritten(a));
            done();
            EXPECT_TRUE(isWritten(a));
            // Then the route is taken.
            auto* list = dynamic_cast<EntriesViewController*>(navigation->topViewController());
            ASSERT_TRUE(list) << "the entries list after the Done";
            EXPECT_EQ(navigation->viewControllers().size(), 2u);
            break;
        }
        case Case::ThenTheList: {
            launch();
            activate();
            link(a);
            settle();
            link(b);
            settle();
            ASSERT_EQ(shownText(), a);
            if (pad()) {
                // The person picks an entry in the list: the linked one is theirs, written.
                const std::string other = writeEntry("An entry of the person's", 2);
                detail->setEntry(shell.journalIndex()->entryWithUuid(other));
            } else {
                // The phone's way to the list is Back.
                shownEditor()->handleBack();
            }
            settle();
            EXPECT_TRUE(isWritten(a));
            doneOnEach({b});
            break;
        }
        case Case::ThenANewEntry:
            launch();
            activate();
            link(a);
            settle();
            link(b);
            settle();
            ASSERT_EQ(shownText(), a);
            // The person starts a new entry of their own: the linked one is written, and the
            // next link follows.
            if (pad()) {
                detail->newEntryFile();
            } else {
                shell.addEntry(std::nullopt);
            }
            settle();
            EXPECT_TRUE(isWritten(a));
            doneOnEach({b});
            break;
        case Case::ThenTheEditorsNewEntryButton:
            launch();
            activate();
            link(a);
            settle();
            link(b);
            settle();
            ASSERT_EQ(shownText(), a);
            advance(5);
            EXPECT_TRUE(written().empty());
            // The editor's own button is the person going on from the linked entry: it is
            // written, and the next link follows.
            tapEditorsNewEntryButton();
            EXPECT_TRUE(isWritten(a));
            doneOnEach({b});
            break;
        case Case::TheEditorsNewEntryButtonThenAnEntryOfTheirOwn: {
            const std::string own = "An entry of my own";
            launch();
            activate();
            link(a);
            settle();
            ASSERT_EQ(shownText(), a);
            advance(5);
            EXPECT_TRUE(written().empty()) << "nothing before the person's first tap";
            tapEditorsNewEntryButton();
            ASSERT_TRUE(shownEditor());
            EXPECT_EQ(shownText(), "");
            EXPECT_TRUE(shownEditor()->isNewEntry());
            typeText(own);
            done();
            EXPECT_EQ(written(), (std::multiset<std::string>{a, own}));
            break;
        }
        case Case::BackAfterMoreThanThreeMinutesAway:
            // A start screen of its own comes back after three minutes away, on the phone.
            SettingsManager::setStartValue("starttimeline");
            launch();
            activate();
            link(a);
            settle();
            link(b);
            settle();
            ASSERT_EQ(shownText(), a);
            Application::shared().windowEvent(WindowEvent::Minimised);
            advance(181);
            Application::shared().windowEvent(WindowEvent::Restored);
            activate();
            // The linked entry is what the person comes back to, still unwritten.
            EXPECT_TRUE(written().empty());
            doneOnEach({a, b});
            break;
        case Case::DoneOnAClearedLinkedEntry:
            launch();
            activate();
            link(a);
            link(b);
            settle();
            ASSERT_EQ(shownText(), a);
            // The person clears the linked text and takes "Done": whatever that keeps of the
            // blank entry, the next linked entry is shown and waits for the person.
            shownEditor()->entryField->selectAll();
            shownEditor()->entryField->deleteBackward();
            done();
            settle();
            ASSERT_EQ(shownText(), b);
            advance(5);
            settle();
            EXPECT_FALSE(isWritten(b)) << "written before the person saw it";
            ASSERT_EQ(shownText(), b) << "the pane left the editor by itself";
            done();
            EXPECT_TRUE(isWritten(b));
            EXPECT_FALSE(isWritten(a));
            break;
        case Case::OwnEntryWithAHashtagThenLinks: {
            SettingsManager::setShouldConvertHashtags(true);
            const std::string own = "Out to the #harbour";
            launch();
            activate();
            shell.addEntry(std::nullopt);
            settle();
            ASSERT_TRUE(shownEditor());
            shownEditor()->entryField->becomeFirstResponder();
            typeText(own);
            settle();
            link(a);
            link(b);
            settle();
            // As "Done" would: the question about the person's entry, asked while it shows.
            auto shown = pf::ui::AlertPresentation::shown();
            auto question = shown.empty()
                                ? nullptr
                                : std::dynamic_pointer_cast<pf::ui::AlertView>(shown.back());
            ASSERT_TRUE(question) << "no hashtag question";
            EXPECT_EQ(question->title, "New Hashtags Detected");
            EXPECT_EQ(shownText(), own);
            EXPECT_FALSE(isWritten(a));
            ASSERT_TRUE(pf::ui::AlertPresentation::answer("Create Tags"));
            settle();
            std::map<std::string, EntryFilePtr> files = writtenFiles();
            ASSERT_TRUE(files.count(own));
            EXPECT_EQ(files[own]->tags(), std::vector<std::string>{"harbour"});
            doneOnEach({a, b});
            break;
        }
        case Case::OwnEntryTooLargeThenALink: {
            // The person's entry has grown past what the journal reads when a link comes: it
            // stays on screen with all its text, told once, and the link waits for it.
            launch();
            activate();
            pf::UserDefaults::standard()->setInteger(VLEntryFileSizeLimitKey, 3000);
            shell.addEntry(std::nullopt);
            settle();
            ASSERT_TRUE(shownEditor());
            shownEditor()->entryField->becomeFirstResponder();
            const std::string own = "Mine. " + std::string(4000, 'm');
            typeText(own);
            settle();
            link(a);
            settle();
            // The start's own notice may be up as well; the error is told once.
            const auto tooLarge = [] {
                size_t count = 0;
                for (const auto& shown : pf::ui::AlertPresentation::shown()) {
                    auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shown);
                    count += alert && alert->title == "Entry too large to save" ? 1 : 0;
                }
                return count;
            };
            ASSERT_EQ(tooLarge(), 1u);
            ASSERT_TRUE(pf::ui::AlertPresentation::answer("Ok"));
            advance(5);
            settle();
            EXPECT_EQ(tooLarge(), 0u) << "told once";
            EXPECT_EQ(shownText(), own);
            EXPECT_TRUE(written().empty());

            // Closing the window asks about the entry that cannot be saved, then about the
            // linked one still waiting: neither is dropped unasked.
            ASSERT_FALSE(Application::shared().windowShouldClose());
            auto unsaved = closeQuestion();
            ASSERT_TRUE(unsaved);
            EXPECT_TRUE(unsaved->message.starts_with("This entry could not be saved: "))
                << unsaved->message;
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kDiscardAndClose));
            settle();
            auto linked = closeQuestion();
            ASSERT_TRUE(linked);
            EXPECT_EQ(linked->title, "Unsaved Entry");
            EXPECT_NE(linked->message.find("another program sent"), std::string::npos)
                << linked->message;
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(linked->cancelButtonIndex));
            settle();
            EXPECT_EQ(Application::shared().applicationState(), pf::ui::ApplicationState::Active);
            EXPECT_EQ(shownText(), own);

            // Shortened and kept: then the linked entry is shown, waiting for the person.
            shownEditor()->entryField->selectAll();
            typeText("Mine, shortened.");
            done();
            EXPECT_EQ(tooLarge(), 0u);
            EXPECT_TRUE(isWritten("Mine, shortened."));
            pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
            doneOnEach({a});
            break;
        }
        case Case::WindowClosedBehindThePasscode: {
            ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
            ASSERT_TRUE(SettingsManager::setLockTimeout(60));
            launch("vorlin://post?entry=" + escaped(a));
            link(b);
            activate();
            ASSERT_TRUE(
                dynamic_cast<PasscodeViewController*>(rootPresenter()->presentedViewController()))
                << "the passcode is due at launch";
            ASSERT_FALSE(Application::shared().windowShouldClose());
            auto alert = closeQuestion();
            ASSERT_TRUE(alert);
            EXPECT_NE(alert->message.find("2 entries"), std::string::npos) << alert->message;
            EXPECT_NE(alert->message.find("locked"), std::string::npos) << alert->message;
            // Nothing offers to write into the locked journal.
            EXPECT_EQ(buttonTitles(*alert),
                      (std::vector<std::string>{"Cancel", VorlinAppDelegate::kDiscardAndClose}));
            // A link that comes while it is asked is counted in a new question.
            link(c);
            settle();
            alert = closeQuestion();
            ASSERT_TRUE(alert);
            EXPECT_NE(alert->message.find("3 entries"), std::string::npos) << alert->message;
            EXPECT_EQ(pf::ui::AlertPresentation::shown().size(), 1u) << "one question at a time";
            EXPECT_FALSE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kSaveAndClose))
                << "saving offered behind the passcode";
            settle();
            EXPECT_TRUE(written().empty());
            ASSERT_TRUE(closeQuestion());
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kDiscardAndClose));
            settle();
            EXPECT_EQ(Application::shared().applicationState(),
                      pf::ui::ApplicationState::Background)
                << "the window closed";
            EXPECT_TRUE(written().empty());
            break;
        }
        case Case::SavedOnClosingTooLargeThenShortened:
        case Case::SavedOnClosingTooLargeThenDiscarded: {
            // Another program sends an entry larger than the journal reads, at the start.
            pf::UserDefaults::standard()->setInteger(VLEntryFileSizeLimitKey, 3000);
            const std::string big = "Big. " + std::string(4000, 'b');
            launch("vorlin://post?entry=" + escaped(big));
            activate();
            ASSERT_EQ(shownText(), big);
            ASSERT_FALSE(Application::shared().windowShouldClose());
            ASSERT_TRUE(closeQuestion());
            EXPECT_NE(closeQuestion()->message.find("another program sent"), std::string::npos);
            saveAndCloseRefused(big);
            if (HasFatalFailure()) {
                return;
            }
            EXPECT_EQ(shownText(), big) << "the editor lost the text";
            // The same answer again fails the same way, and asks once more, not twice.
            saveAndCloseRefused(big);
            if (HasFatalFailure()) {
                return;
            }
            EXPECT_EQ(shownText(), big);
            if (what() == Case::SavedOnClosingTooLargeThenDiscarded) {
                // The entry could be written again by the time the person discards it: nothing
                // writes it, neither the close nor the end of the run.
                pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
                ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kDiscardAndClose));
                settle();
                EXPECT_EQ(Application::shared().applicationState(),
                          pf::ui::ApplicationState::Background)
                    << "the window stayed";
                EXPECT_TRUE(written().empty());
                endOfRun();
                EXPECT_TRUE(written().empty()) << "the discarded entry was written";
                break;
            }
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(closeQuestion()->cancelButtonIndex));
            settle();
            EXPECT_EQ(closeQuestions(), 0u);
            EXPECT_EQ(shownText(), big);
            // Shortened, the entry is written as the window closes, and nothing is asked.
            shownEditor()->entryField->becomeFirstResponder();
            shownEditor()->entryField->selectAll();
            typeText("Big, shortened.");
            EXPECT_TRUE(Application::shared().windowShouldClose());
            EXPECT_EQ(closeQuestions(), 0u);
            EXPECT_EQ(written(), (std::multiset<std::string>{"Big, shortened."}));
            pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
            break;
        }
        case Case::SavedOnClosingTooLargeInLine: {
            pf::UserDefaults::standard()->setInteger(VLEntryFileSizeLimitKey, 3000);
            const std::string big = "Big. " + std::string(4000, 'b');
            launch();
            activate();
            link(a);
            link(big);
            link(b);
            settle();
            ASSERT_EQ(shownText(), a);
            ASSERT_FALSE(Application::shared().windowShouldClose());
            ASSERT_TRUE(closeQuestion());
            EXPECT_NE(closeQuestion()->message.find("3 entries"), std::string::npos);
            // What can be written is; the one too large stays in line.
            saveAndCloseRefused(big);
            if (HasFatalFailure()) {
                return;
            }
            EXPECT_EQ(written(), (std::multiset<std::string>{a, b}));
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(closeQuestion()->cancelButtonIndex));
            settle();
            // With the limit raised, the next close asks about the one still in line and
            // writes it: none was written twice.
            pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
            ASSERT_FALSE(Application::shared().windowShouldClose());
            auto again = closeQuestion();
            ASSERT_TRUE(again);
            EXPECT_EQ(again->title, "Unsaved Entry");
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kSaveAndClose));
            settle();
            EXPECT_EQ(Application::shared().applicationState(),
                      pf::ui::ApplicationState::Background)
                << "the window stayed";
            EXPECT_EQ(written(), (std::multiset<std::string>{a, big, b}));
            break;
        }
        case Case::OwnEntryDiscardedOnClosing:
        case Case::OwnEntryDiscardedThenTheLinkedSaved: {
            // The person's entry, replaced by a text too large to save; the window closes and
            // the entry is discarded once it could be written again.
            const bool withLink = what() == Case::OwnEntryDiscardedThenTheLinkedSaved;
            launch();
            activate();
            const std::string kept = "Kept as written.";
            const std::string id = writeEntry(kept, 2);
            pf::UserDefaults::standard()->setInteger(VLEntryFileSizeLimitKey, 3000);
            shell.addEntryFile(shell.journalIndex()->fileForUuid(id), std::nullopt, false, false);
            settle();
            ASSERT_EQ(shownText(), kept);
            shownEditor()->entryField->becomeFirstResponder();
            shownEditor()->entryField->selectAll();
            const std::string junk = "JUNK " + std::string(4000, 'j');
            typeText(junk);
            advance(5);
            settle();
            if (withLink) {
                link(a);
                settle();
            }
            dismissToldFailures();
            ASSERT_EQ(shownText(), junk);
            ASSERT_FALSE(Application::shared().windowShouldClose());
            auto unsaved = closeQuestion();
            ASSERT_TRUE(unsaved);
            EXPECT_TRUE(unsaved->message.starts_with("This entry could not be saved: "))
                << unsaved->message;
            EXPECT_NE(unsaved->message.find("bytes to save it. Close without saving it"),
                      std::string::npos)
                << unsaved->message;
            pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kDiscardAndClose));
            settle();
            if (withLink) {
                // Asked about the linked entry next, and it is saved: the discarded one is not.
                auto linked = closeQuestion();
                ASSERT_TRUE(linked);
                EXPECT_NE(linked->message.find("another program sent"), std::string::npos)
                    << linked->message;
                ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kSaveAndClose));
                settle();
            }
            EXPECT_EQ(Application::shared().applicationState(),
                      pf::ui::ApplicationState::Background)
                << "the window stayed";
            endOfRun();
            const std::multiset<std::string> expected =
                withLink ? std::multiset<std::string>{kept, a} : std::multiset<std::string>{kept};
            EXPECT_EQ(written(), expected) << "the discarded text was written";
            break;
        }
        case Case::AnsweredOnceThePasscodeFellDue: {
            // Asked while the journal is open; answered by whoever finds the window after the
            // passcode fell due.
            askedUnlockedThenLockFallsDue({a, b});
            if (HasFatalFailure()) {
                return;
            }
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kSaveAndClose));
            settle();
            EXPECT_TRUE(written().empty());
            EXPECT_NE(Application::shared().applicationState(), pf::ui::ApplicationState::Active);
            auto alert = closeQuestion();
            ASSERT_TRUE(alert) << "asked again, behind the passcode";
            EXPECT_EQ(buttonTitles(*alert),
                      (std::vector<std::string>{"Cancel", VorlinAppDelegate::kDiscardAndClose}));
            break;
        }
        case Case::ClosedAgainOnceThePasscodeFellDue: {
            // Asked while the journal is open and left up; the person comes back to the
            // passcode screen and closes the window again.
            askedUnlockedThenLockFallsDue({a});
            if (HasFatalFailure()) {
                return;
            }
            activate();
            ASSERT_TRUE(
                dynamic_cast<PasscodeViewController*>(rootPresenter()->presentedViewController()))
                << "the passcode fell due";
            ASSERT_FALSE(Application::shared().windowShouldClose());
            settle();
            auto alert = closeQuestion();
            ASSERT_TRUE(alert) << "the close request did nothing";
            size_t questions = 0;
            for (const auto& shown : pf::ui::AlertPresentation::shown()) {
                auto asked = std::dynamic_pointer_cast<pf::ui::AlertView>(shown);
                questions += asked && asked->title.starts_with("Unsaved Entr") ? 1 : 0;
            }
            EXPECT_EQ(questions, 1u) << "the question asked before the lock is still up";
            EXPECT_NE(alert->message.find("locked"), std::string::npos) << alert->message;
            EXPECT_EQ(buttonTitles(*alert),
                      (std::vector<std::string>{"Cancel", VorlinAppDelegate::kDiscardAndClose}));
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kDiscardAndClose));
            settle();
            EXPECT_EQ(Application::shared().applicationState(),
                      pf::ui::ApplicationState::Background)
                << "the window closed";
            EXPECT_TRUE(written().empty());
            break;
        }
        case Case::DatedWhenTheLinkCame: {
            launch();
            activate();
            const double atA = asDated(pf::Date::now());
            link(a);
            settle();
            advance(600);
            const double atB = asDated(pf::Date::now());
            link(b);
            advance(600);
            const double atC = asDated(pf::Date::now());
            link(c);
            settle();
            // Hours before the person gets to them.
            advance(7200);
            done();
            ASSERT_EQ(shownText(), b);
            EXPECT_EQ(asDated(shownEditor()->getJournalEntryFile()->creationDate()), atB);
            advance(3600);
            // The last is still in line as the window closes, and kept.
            ASSERT_FALSE(Application::shared().windowShouldClose());
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(VorlinAppDelegate::kSaveAndClose));
            settle();
            std::map<std::string, EntryFilePtr> files = writtenFiles();
            ASSERT_EQ(files.size(), 3u);
            EXPECT_EQ(asDated(files[a]->creationDate()), atA);
            EXPECT_EQ(asDated(files[b]->creationDate()), atB);
            EXPECT_EQ(asDated(files[c]->creationDate()), atC);
            break;
        }
        case Case::WindowClosedSaving:
        case Case::WindowClosedDiscarding: {
            const bool saving = what() == Case::WindowClosedSaving;
            launch();
            activate();
            link(a);
            link(b);
            settle();
            ASSERT_EQ(shownText(), a);
            // Asked, not closed; "Cancel" keeps everything as it was.
            const size_t alertsBefore = pf::ui::AlertPresentation::shown().size();
            ASSERT_FALSE(Application::shared().windowShouldClose());
            auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(
                pf::ui::AlertPresentation::shown().back());
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title, "Unsaved Entries");
            EXPECT_NE(alert->message.find("2 entries"), std::string::npos) << alert->message;
            EXPECT_FALSE(Application::shared().windowShouldClose()) << "one question at a time";
            EXPECT_EQ(pf::ui::AlertPresentation::shown().size(), alertsBefore + 1);
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(alert->cancelButtonIndex));
            settle();
            EXPECT_EQ(shownText(), a);
            EXPECT_TRUE(written().empty());
            EXPECT_EQ(Application::shared().applicationState(), pf::ui::ApplicationState::Active);

            EXPECT_FALSE(Application::shared().windowShouldClose());
            ASSERT_TRUE(closeQuestion());
            EXPECT_EQ(buttonTitles(*closeQuestion()),
                      (std::vector<std::string>{"Cancel", VorlinAppDelegate::kSaveAndClose,
                                                VorlinAppDelegate::kDiscardAndClose}));
            // A link that comes while it is asked is counted, and kept or dropped with the rest.
            link(c);
            settle();
            alert = closeQuestion();
            ASSERT_TRUE(alert);
            EXPECT_NE(alert->message.find("3 entries"), std::string::npos) << alert->message;
            EXPECT_EQ(pf::ui::AlertPresentation::shown().size(), alertsBefore + 1);
            long answer = -1;
            for (long i = 0; i < 3; ++i) {
                if (alert->buttonTitleAtIndex(i) == (saving
                                                         ? VorlinAppDelegate::kSaveAndClose
                                                         : VorlinAppDelegate::kDiscardAndClose)) {
                    answer = i;
                }
            }
            ASSERT_GE(answer, 0);
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(answer));
            settle();
            EXPECT_EQ(Application::shared().applicationState(),
                      pf::ui::ApplicationState::Background)
                << "the window closed";
            if (saving) {
                EXPECT_EQ(written(), (std::multiset<std::string>{a, b, c}));
            } else {
                EXPECT_TRUE(written().empty());
            }
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, LinkedEntriesTest,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kRows)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Row>>& info) {
                             return std::string(std::get<0>(info.param) ? "Tablet_" : "Phone_") +
                                    std::get<1>(info.param).name;
                         });

// Nothing waits: closing the window asks nothing.
TEST_F(ShellRouteTest, TheWindowClosesWithoutAQuestionWhenNoLinkedEntryWaits) {
    phone();
    EXPECT_TRUE(Application::shared().windowShouldClose());
    EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
}

}  // namespace
}  // namespace shelltest
