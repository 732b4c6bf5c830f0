// HelpViewController: the product web site's two help pages and a row that writes to support,
// through the mail composer when a mail program can take the message, else as a "mailto:"
// address handed to the desktop. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/TableViewController.h"

class NavButton;

class HelpViewController : public pf::ui::TableViewController,
                           public pf::ui::MailComposeViewControllerDelegate {
    struct Token {};

  public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr const char* kSubject = "Vorlin";
    // The support address is a setting; the page paths below the product web site are fixed.
    static constexpr const char* kSupportAddressKey = "VLSupportEmailAddress";
    static constexpr const char* kDefaultSupportAddress = "support@vorlin.app";
    static constexpr const char* kFAQPath = "/ios/faq.html";
    static constexpr const char* kInstructionsPath = "/ios/instructions.html";
    enum Section : size_t { kPagesSection = 0, kEmailSection = 1 };

    static std::shared_ptr<HelpViewController> initWithStyle(pf::ui::TableViewStyle style);
    HelpViewController(Token, pf::ui::TableViewStyle style);

    static std::string supportAddress();

    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }
    const std::shared_ptr<NavButton>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void handleBack();
    void handleDone();
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;

    // Writes to support: the composer when mail can be sent, else the "mailto:" address.
    void showEmailModalView();
    // MailComposeViewControllerDelegate
    void mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer, int result,
                                        const pf::Error* error) override;

    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    void construct();

    std::shared_ptr<NavButton> backButton_;
    std::shared_ptr<NavButton> doneButton_;
};
