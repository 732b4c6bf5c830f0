// Sharing the gallery's shown photo: the send sheet, mailing the entry's photo file, and
// saving the photo to the saved-photos album.
#include <climits>
#include <optional>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "screens/browse/PhotoGalleryViewController.h"

namespace {

// The sheet went without a button (dismissed by code).
constexpr long kNoButton = LONG_MAX;

// Made once and shared; main thread.
std::string dayOf(pf::Date date) {
    static std::optional<pf::DateFormatter> formatter;
    if (!formatter) {
        formatter.emplace("yyyy-MM-dd");
    }
    return formatter->string(date);
}

}  // namespace

// Built anew on each call, as the email button depends on whether mail can be sent now. Without it
// the buttons after it move up one place, so didDismissWithButtonIndex goes by title, not by
// position.
void PhotoGalleryViewController::sendPicture(pf::ui::View& sender) {
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", this, "", "");
    if (pf::ui::MailComposeViewController::canSendMail()) {
        sheet->addButtonWithTitle(kEmailPhoto);
    }
    sheet->addButtonWithTitle(kSaveToCameraRoll);
    sheet->cancelButtonIndex = sheet->addButtonWithTitle(kCancel);
    // A sheet still up is closed first, with an index that picks no action, and before the new one
    // is stored, so that its dismissal is not taken for the new sheet's.
    if (currentActionSheet_) {
        currentActionSheet_->dismissWithClickedButtonIndex(kNoButton, false);
    }
    currentActionSheet_ = sheet;
    // A view's frame is in its superview's coordinates, so the sheet is anchored there; a sender
    // with no superview falls back to this screen's view.
    if (pf::ui::View* superview = sender.superview()) {
        sheet->showFromRect(sender.frame(), *superview, true);
    } else {
        sheet->showInView(view());
    }
}

void PhotoGalleryViewController::didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) {
    // A late dismissal of a replaced sheet must not drop its successor, so the pointer is cleared
    // only for this very sheet.
    if (currentActionSheet_.get() == &sheet) {
        currentActionSheet_.reset();
    }
    // Tested after the pointer is released, so a sheet closed by code is let go too. Cancel gets
    // past this test but matches neither title below, and so does nothing.
    if (index == kNoButton || index < 0 || index >= sheet.numberOfButtons() || !currentEntry()) {
        return;
    }
    const std::string title = sheet.buttonTitleAtIndex(index);
    if (title == kEmailPhoto) {
        TallyAnalytics::logEvent("Photo: Email");
        showEmailModalView();
    } else if (title == kSaveToCameraRoll) {
        TallyAnalytics::logEvent("Photo: Save to Camera Roll");
        saveToCameraRoll();
    }
}

// Goes through the journal's image cache; without an entry, a shell, a journal index or a cache it
// returns without a line in the log.
void PhotoGalleryViewController::saveToCameraRoll() {
    auto entry = currentEntry();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    auto index = shell ? shell->journalIndex() : nullptr;
    if (!entry || !index || !index->imageCache()) {
        return;
    }
    auto image = index->imageCache()->imageForEntry(*entry, std::string(VLImageTypeOriginal));
    // A photo file gone meanwhile gives nothing to save: the album gets no empty picture.
    if (!image) {
        pf::log("Gallery: the photo of %s cannot be read; nothing saved",
                entry->uuid().value_or("").c_str());
        return;
    }
    pf::ui::SavedPhotosAlbum::writeImage(image);
}

// Mails the photo's bytes as the entry's file holds them, where saveToCameraRoll takes a picture
// from the image cache.
void PhotoGalleryViewController::showEmailModalView() {
    auto entry = currentEntry();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!entry || !shell || !pf::ui::MailComposeViewController::canSendMail()) {
        return;
    }
    // Serves both the subject and the file name: 5 March 2012 gives "Photo: 2012-03-05" and
    // "2012-03-05.jpg". An entry without a creation date takes a default-made date.
    const std::string day = dayOf(entry->creationDate().value_or(pf::Date()));
    auto composer = std::make_shared<pf::ui::MailComposeViewController>();
    composer->mailComposeDelegate = this;
    composer->navigationBarStyle = pf::ui::BarStyle::Black;
    composer->setSubject("Photo: " + day);
    composer->setMessageBody("", false);
    if (entry->photoModified() && shell->journalIndex()) {
        pf::Error error;
        auto file = shell->journalIndex()->fileForEntry(*entry, &error);
        const pf::Value::Data* photo =
            file ? file->contentOfAttachmentNamed(VLEntryFileTypePhoto) : nullptr;
        // Null when the file could not be had or holds no photo; the mail then opens without an
        // attachment. An entry with photoModified unset also gets a plain mail, but with no line
        // in the log.
        if (photo) {
            composer->addAttachmentData(*photo, "image/jpeg", day + ".jpg");
        } else {
            pf::log("Gallery: the photo of %s is not attached: %s",
                    entry->uuid().value_or("").c_str(), error.debugDescription().c_str());
        }
    }
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->presentViewController(composer, true);
    } else {
        presentViewController(composer, true);
    }
}

void PhotoGalleryViewController::mailComposeControllerDidFinish(
    pf::ui::MailComposeViewController& composer, int result, const pf::Error*) {
    // Results from kMailComposeResultFailed up raise the alert, lower ones pass quietly. Without a
    // shell there is no alert, but the composer is still closed below.
    if (result >= pf::ui::kMailComposeResultFailed) {
        if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
            shell->displayErrorAlert(
                pf::Error("", 0, "Sending Failed",
                          "Unable to send email, please check your network connection."));
        }
    }
    // Asks whichever controller presented the composer, since showEmailModalView uses the
    // navigation controller when there is one and this screen otherwise.
    if (pf::ui::ViewController* presenting = composer.presentingViewController()) {
        presenting->dismissViewController(true);
    }
}
