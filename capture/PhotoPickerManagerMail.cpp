// Mailing an entry's photo.
#include <mutex>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "capture/PhotoPickerHost.h"
#include "capture/PhotoPickerManager.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"

namespace {

// Made once and shared; one use at a time.
std::string dayOf(pf::Date date) {
    // The lock covers both the first construction and the formatting, so two threads can neither
    // build the formatter twice nor use it together.
    static std::mutex mutex;
    static std::optional<pf::DateFormatter> formatter;
    std::lock_guard lock(mutex);
    if (!formatter) {
        formatter.emplace("yyyy-MM-dd");
    }
    return formatter->string(date);
}

}  // namespace

// Without an entry file this does nothing, and without a presenter it only logs. One day text
// serves twice: an entry created on 5 March 2024 gives the subject "Photo: 2024-03-05" and the
// attachment name "2024-03-05.jpg".
void PhotoPickerManager::showEmailModalView() {
    if (!entryFile_) {
        return;
    }
    pf::ui::ViewController* presenter = host_->rootPresenter();
    if (!presenter) {
        pf::log("Photos: nothing to present the mail composer from");
        return;
    }
    std::string day = dayOf(entryFile_->creationDate());
    auto composer = std::make_shared<pf::ui::MailComposeViewController>();
    composer->mailComposeDelegate = this;
    composer->navigationBarStyle = pf::ui::BarStyle::Black;
    composer->setSubject("Photo: " + day);
    composer->setMessageBody("", false);
    // An entry without a photo still gets its composer, just with no attachment.
    if (const pf::Value::Data* photo = entryFile_->contentOfAttachmentNamed(VLEntryFileTypePhoto)) {
        composer->addAttachmentData(*photo, "image/jpeg", day + ".jpg");
    }
    presenter->presentViewController(composer, true);
}

// Results below kMailComposeResultFailed close the composer without a word. The alert has fixed
// text, since the delegate's error argument is not used.
void PhotoPickerManager::mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer,
                                                        int result, const pf::Error*) {
    if (result >= pf::ui::kMailComposeResultFailed) {
        host_->displayErrorAlert(pf::Error("", 0, "Sending Failed",
                                           "Unable to send email, please check your network "
                                           "connection."));
    }
    // The composer is taken down through whatever presented it, after a failure as well as after a
    // success.
    if (pf::ui::ViewController* presenting = composer.presentingViewController()) {
        presenting->dismissViewController(true);
    }
}
