// The share screen's mail: subject, body with the place and weather, the photo attached, and
// the "mailto:" address when no mail program takes messages, or the alert when nothing does.
#include <mutex>
#include <string>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Text/VLTextRenderer.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/LocationManager.h"
#include "capture/WeatherManager.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLError.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "screens/entry/MainShareViewController.h"

namespace {

// A formatter made once and made again only when the process's locale or zone changes.
class CachedFormatter {
  public:
    explicit CachedFormatter(std::function<pf::DateFormatter()> make) : make_(std::move(make)) {}
    // Takes no lock itself: callers must hold formatterMutex(), because a call may replace the
    // formatter and its key. The key joins both identifiers, as in "en_US|Europe/Paris", so a
    // change of either one rebuilds the formatter. The first call builds it as well, since
    // formatter_ starts out empty.
    std::string string(pf::Date date) {
        std::string key =
            pf::Locale::current().identifier() + "|" + pf::TimeZone::current().identifier();
        if (!formatter_ || key != key_) {
            formatter_ = make_();
            key_ = key;
        }
        return formatter_->string(date);
    }

  private:
    std::function<pf::DateFormatter()> make_;
    std::optional<pf::DateFormatter> formatter_;
    std::string key_;
};

// One mutex serves both date functions. Being a local static, it is created on first use, without
// depending on the order in which globals are set up.
std::mutex& formatterMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string mediumDate(pf::Date date) {
    static CachedFormatter formatter([] {
        return pf::DateFormatter(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None);
    });
    // The language already makes the creation of the static formatter thread-safe; this lock
    // covers its use, including a rebuild.
    std::lock_guard lock(formatterMutex());
    return formatter.string(date);
}

// The fixed pattern keeps the order of year, month and day the same in every locale, unlike
// mediumDate. 5 March 2024 becomes 2024-03-05 in the Gregorian calendar.
std::string dayName(pf::Date date) {
    static CachedFormatter formatter([] { return pf::DateFormatter(std::string("yyyy-MM-dd")); });
    std::lock_guard lock(formatterMutex());
    return formatter.string(date);
}

VLTextRenderer& markdownRenderer() {
    // Created on first use and never deleted, so no destructor runs at exit while something could
    // still be rendering.
    static auto* renderer = new VLTextRenderer(VLTextRenderer::Markdown);
    return *renderer;
}

// Place and weather are the entry's own texts, shown as text, never as markup.
std::string escapedHTML(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the source text, so the ampersand that begins an emitted entity is not escaped
    // a second time. Bytes of multi-byte UTF-8 characters never equal these ASCII signs and go
    // through unchanged.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Also compared with the platform's description in sendingFailure, which drops a description equal
// to this title.
constexpr const char* kSendingFailed = "Sending Failed";
constexpr const char* kNoMailProgram = "No mail program is set up to take the message.";

// What the failure alert says: the platform's cause, unless the network failed or no cause
// is known.
std::string sendingFailure(const pf::Error* error) {
    // Stays empty for a null error and for one from the URL domain, which leads to the network
    // advice at the end.
    std::string cause;
    if (error && error->domain != pf::kURLErrorDomain) {
        // A description that only repeats the alert's title says nothing more.
        if (error->localizedDescription != kSendingFailed) {
            cause = error->localizedDescription;
        }
        if (!error->failureReason.empty()) {
            // A reason stands alone when there is no description and goes in brackets after one:
            // "Mailbox full" with the reason "Quota reached" gives "Mailbox full (Quota reached)".
            cause += cause.empty() ? error->failureReason : " (" + error->failureReason + ")";
        }
    }
    return cause.empty() ? "Unable to send email, please check your network connection." : cause;
}

}  // namespace

// The date follows the current locale and time zone, so the same entry can get a different subject
// on another system.
std::string MainShareViewController::mailSubject(pf::Date creationDate) {
    return "Vorlin Entry: " + mediumDate(creationDate);
}

std::string MainShareViewController::attachmentName(pf::Date creationDate) {
    return dayName(creationDate) + ".jpg";
}

// The location decides whether there is a suffix: weather without a location gives "". Weather
// comes before the place, so "Sunny" and "Rome" become one paragraph with a line break in HTML,
// and two lines after a blank one in plain text. Without weather the place stands alone.
std::string MainShareViewController::getLocationWeatherIsHTML(bool isHTML) const {
    if (!entry_) {
        return "";
    }
    pf::Value location = entry_->location();
    if (!location.dictionary()) {
        return "";
    }
    std::string place = LocationManager::placeName(location);
    pf::Value weatherValue = entry_->weather();
    std::optional<std::string> weather;
    if (weatherValue.dictionary()) {
        weather = WeatherManager::getWeatherString(weatherValue);
    }
    if (isHTML) {
        // Both texts are escaped here, whereas the plain form below uses them as they are.
        return weather ? "<p>" + escapedHTML(*weather) + "<br />" + escapedHTML(place) + "</p>"
                       : "<p>" + escapedHTML(place) + "</p>";
    }
    return weather ? "\n\n" + *weather + "\n" + place + "\n" : "\n\n" + place + "\n";
}

// Asking for HTML is not enough: with the Markdown setting off, the plain form is returned even
// when isHTML is true. That form puts a space before the suffix, so the text "Hi" without a
// location becomes "Hi " with a trailing space.
std::string MainShareViewController::mailBody(bool isHTML) const {
    std::string text = entry_ ? entry_->entryText().value_or("") : "";
    if (isHTML && SettingsManager::shouldRenderMarkdown()) {
        return "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head></head><body>" +
               markdownRenderer().renderToHTML(text).value_or("") + getLocationWeatherIsHTML(true) +
               "</body></html>";
    }
    return text + " " + getLocationWeatherIsHTML(false);
}

void MainShareViewController::showEmailModalView(bool isHTML) {
    if (!entry_) {
        return;
    }
    // An entry without a creation date uses a default-made date for both the subject and the
    // attachment's name.
    pf::Date created = entry_->creationDate().value_or(pf::Date());
    std::string subject = mailSubject(created);
    // The same condition as in mailBody. The two must stay in step, or the composer would be told
    // the wrong format for the body it gets.
    bool html = isHTML && SettingsManager::shouldRenderMarkdown();
    std::string body = mailBody(isHTML);
    if (!pf::ui::MailComposeViewController::canSendMail()) {
        // No composer covers the row, so it lets go of its highlight here.
        if (auto selected = tableView().indexPathForSelectedRow()) {
            tableView().deselectRowAtIndexPath(*selected, true);
        }
        // The desktop's mail handler takes over; the address escapes every field separator.
        // Without one nothing would happen at all: say so, as xdg-email's own answer does.
        pf::ui::Application& application = pf::ui::Application::shared();
        const std::string url = pf::ui::mailtoURL({}, subject, body);
        // openURL is tried just when the address can be opened. A refusal at either step leads to
        // the same alert.
        if (!application.canOpenURL(url) || !application.openURL(url)) {
            if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
                shell->displayErrorAlert(pf::Error("", 0, kSendingFailed, kNoMailProgram));
            }
        }
        return;
    }
    auto composer = std::make_shared<pf::ui::MailComposeViewController>();
    // Set before the composer is presented, since its result comes back through
    // mailComposeControllerDidFinish, which also closes it.
    composer->mailComposeDelegate = this;
    composer->navigationBarStyle = pf::ui::BarStyle::Black;
    composer->setSubject(subject);
    composer->setMessageBody(body, html);
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    // The photo is read from the entry's file through the shell's index, and without either of
    // them the mail opens with no attachment and no log line.
    if (entry_->photoModified() && shell && shell->journalIndex()) {
        pf::Error error;
        auto file = shell->journalIndex()->fileForEntry(*entry_, &error);
        const pf::Value::Data* photo =
            file ? file->contentOfAttachmentNamed(VLEntryFileTypePhoto) : nullptr;
        // A photo that cannot be read does not stop the mail: the reason is logged with the
        // entry's uuid and the composer still opens.
        if (photo) {
            composer->addAttachmentData(*photo, "image/jpeg", attachmentName(created));
        } else {
            pf::log("Share: the photo of %s is not attached: %s",
                    entry_->uuid().value_or("").c_str(), error.debugDescription().c_str());
        }
    }
    pf::ui::ViewController* presenter = navigationController();
    (presenter ? presenter : this)->presentViewController(composer, true);
}

// A failure raises an alert, while the composer is dismissed whatever the result was. The share
// screen itself stays, so another way of sending can be chosen.
void MainShareViewController::mailComposeControllerDidFinish(
    pf::ui::MailComposeViewController& composer, int result, const pf::Error* error) {
    // Keeps the screen alive to the end of the method, in case the dismissal releases its other
    // owners.
    auto keep = shared_from_this();
    if (result == pf::ui::kMailComposeResultFailed) {
        if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
            shell->displayErrorAlert(pf::Error("", 0, kSendingFailed, sendingFailure(error)));
        }
    }
    // The composer's own presenter is asked, because that may be the navigation controller rather
    // than this screen.
    if (pf::ui::ViewController* presenting = composer.presentingViewController()) {
        presenting->dismissViewController(true);
    }
}
