// The share screen: a small grouped table that sends one entry out of the journal by mail
// (HTML or plain text, with its photo), as text on the general pasteboard, as a tweet, or as a
// check-in at the entry's venue. Presented in a form sheet by the reader and the shell.
#pragma once

#include <memory>
#include <string>

#include "app/shell/ShellScreens.h"
#include "platform/foundation/Date.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/TableViewController.h"

class NavButton;
class VLEntry;

class MainShareViewController : public pf::ui::TableViewController,
                                public pf::ui::MailComposeViewControllerDelegate,
                                public pf::ui::ActionSheetDelegate,
                                public pf::ui::AlertViewDelegate {
  public:
    static constexpr long kCheckInSheetTag = 22;
    // The index a sheet dismissed by code reports: no button.
    static constexpr long kNoButtonIndex = 2147483647;

    static std::shared_ptr<MainShareViewController> initWithStyle(pf::ui::TableViewStyle style,
                                                                  std::shared_ptr<VLEntry> entry);
    explicit MainShareViewController(pf::ui::TableViewStyle style);
    ~MainShareViewController() override;

    const std::shared_ptr<VLEntry>& entry() const { return entry_; }
    const std::shared_ptr<pf::ui::ActionSheet>& currentActionSheet() const {
        return currentActionSheet_;
    }
    NavButton* doneButton() const { return doneButton_.get(); }

    // "Vorlin Entry: <medium date>".
    static std::string mailSubject(pf::Date creationDate);
    // The place-and-weather suffix of the mail body; "" without a location.
    std::string getLocationWeatherIsHTML(bool isHTML) const;
    // The whole body: the HTML page when HTML is asked for and the Markdown setting is on,
    // else the raw text and the plain suffix.
    std::string mailBody(bool isHTML) const;
    // "yyyy-MM-dd" of the creation date, plus ".jpg".
    static std::string attachmentName(pf::Date creationDate);
    // The first 140 UTF-16 units of the text, never splitting a character.
    static std::string tweetText(const std::string& text);

    void showEmailModalView(bool isHTML);
    void showTwitterSheet();
    void checkinFoursquareFromPath(pf::ui::IndexPath path);
    void handleDone();
    // Dismisses the check-in sheet without a button and forgets it.
    void dismissActionSheet();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(pf::ui::InterfaceOrientation o, double d) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return 2; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

    void mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer, int result,
                                        const pf::Error* error) override;
    // The sheet's dismissal and the alert's click are answered; the other two keep the bases'.
    using pf::ui::ActionSheetDelegate::clickedButtonAtIndex;
    using pf::ui::AlertViewDelegate::didDismissWithButtonIndex;
    void didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) override;
    void clickedButtonAtIndex(pf::ui::AlertView& alert, long index) override;

  private:
    void checkIn(bool isPrivate, bool withPhoto);
    void showSignIn();
    std::shared_ptr<pf::Image> originalPhoto() const;

    std::shared_ptr<VLEntry> entry_;
    std::shared_ptr<pf::ui::ActionSheet> currentActionSheet_;
    std::shared_ptr<pf::ui::AlertView> loginAlert_;
    std::shared_ptr<NavButton> doneButton_;
};

// Binds the date editor and the share screen to the shell's factories.
void bindEntrySheets(ShellScreens::Bindings& bindings);
