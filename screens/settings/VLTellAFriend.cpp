// The tell-a-friend instance: identifier and cache, the store lookup on its own thread, and the
// composer with its delegate.
#include "screens/settings/VLTellAFriend.h"

#include <array>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UTF16.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "screens/settings/AboutSettings.h"

namespace {

// Gathers the store's facts about the application and hands out the mail composer that uses them.
// Setting the store identifier builds a key from identifier and version; a matching key in the
// user defaults fills the facts from there, otherwise a new thread asks the store. That thread
// copies its inputs on the main queue, fetches without touching the fields, then sets each missing
// fact back on the main queue and saves it. Until a name has arrived one way or the other,
// canTellAFriend() refuses.
std::string bundleVersion() {
    pf::Bundle bundle = pf::Bundle::main();
    std::string version = bundle.shortVersionString();
    return version.empty() ? bundle.version() : version;
}

std::optional<std::string> fetchLookup(const std::string& address) {
    std::optional<pf::URL> url = pf::URL::parse(address);
    if (!url) {
        return std::nullopt;
    }
    // The local cache is bypassed, so the answer comes from the network. The call blocks until it
    // ends, which is why it belongs on the lookup thread.
    pf::URLRequest request(*url);
    request.setCachePolicy(pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    std::optional<pf::HTTPURLResponse> response;
    pf::Error error;
    std::optional<std::string> body =
        pf::URLConnection::sendSynchronousRequest(request, &response, &error);
    // An error page is no answer: nothing of it may be kept as the store's facts.
    if (!body || !response || response->statusCode() < 200 || response->statusCode() > 299) {
        return std::nullopt;
    }
    return body;
}

}  // namespace

std::shared_ptr<VLTellAFriend> VLTellAFriend::sharedInstance() {
    static std::mutex classLock;
    static std::shared_ptr<VLTellAFriend> shared;
    // Guards the check and the creation together, so two first callers get the same instance.
    std::lock_guard<std::mutex> lock(classLock);
    if (!shared) {
        shared = std::make_shared<VLTellAFriend>();
    }
    return shared;
}

VLTellAFriend::VLTellAFriend()
    : appStoreCountry_(pf::Locale::current().countryCode()), applicationVersion_(bundleVersion()) {}

VLTellAFriend::~VLTellAFriend() = default;

void VLTellAFriend::setAppStoreID(uint64_t appStoreID) {
    appStoreID_ = appStoreID;
    // Unsigned, as the identifier is: a large one must not turn negative in the key.
    applicationKey_ = std::to_string(appStoreID) + "-" + applicationVersion_;
    auto defaults = pf::UserDefaults::standard();
    // Identifier 42 with version 1.5 gives the key "42-1.5". After an update to 1.6 the stored key
    // no longer matches, and the facts are looked up again.
    if (defaults->stringForKey(kAppKey) == applicationKey_) {
        applicationName_ = defaults->stringForKey(kAppNameKey);
        applicationGenreName_ = defaults->stringForKey(kAppGenreNameKey);
        appStoreIconImage_ = defaults->stringForKey(kAppStoreIconImageKey);
        applicationSellerName_ = defaults->stringForKey(kAppSellerNameKey);
        return;
    }
    promptIfNetworkAvailable();
}

std::string VLTellAFriend::messageTitle() const {
    return messageTitle_ ? *messageTitle_ : "Check out " + applicationName_.value_or("");
}

std::string VLTellAFriend::message() const {
    return message_ ? *message_ : "Check out this application on the App Store:";
}

std::string VLTellAFriend::appStoreURL() const {
    if (appStoreURL_) {
        return *appStoreURL_;
    }
    // For identifier 42 the path is "/us/app/app/id42?mt=8&ls=1"; the country in it is fixed and
    // does not follow appStoreCountry_.
    return AboutSettings::storeProductURL() + "/us/app/app/id" + std::to_string(appStoreID_) +
           "?mt=8&ls=1";
}

bool VLTellAFriend::canTellAFriend() const {
    return pf::ui::MailComposeViewController::canSendMail() && applicationName_.has_value();
}

std::shared_ptr<pf::ui::MailComposeViewController> VLTellAFriend::tellAFriendController() {
    auto composer = std::make_shared<pf::ui::MailComposeViewController>();
    composer->mailComposeDelegate = this;
    composer->setSubject(messageTitle());
    // The flag true marks the body as HTML.
    composer->setMessageBody(messageBody(), true);
    return composer;
}

void VLTellAFriend::mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer, int,
                                                   const pf::Error*) {
    composer.dismissViewController(true);
}

void VLTellAFriend::promptIfNetworkAvailable() {
    // The thread's closure holds this pointer, keeping the instance alive until the lookup ends.
    // The instance must already be owned by a shared_ptr, or shared_from_this() throws.
    std::shared_ptr<VLTellAFriend> self = shared_from_this();
    auto thread = pf::Thread::create("VLTellAFriend lookup",
                                     [self] { self->checkForConnectivityInBackground(); });
    {
        // A lock apart from lookupMutex_, which is held through the network request:
        // lookupThread() can answer without waiting for that.
        std::lock_guard<std::mutex> lock(threadMutex_);
        lookupThread_ = thread;
    }
    thread->start();
}

std::shared_ptr<pf::Thread> VLTellAFriend::lookupThread() const {
    std::lock_guard<std::mutex> lock(threadMutex_);
    return lookupThread_;
}

void VLTellAFriend::checkForConnectivityInBackground() {
    // Lookups on one instance run one after another, so a second one takes its snapshot after the
    // first has set its facts and skips those.
    std::lock_guard<std::mutex> lock(lookupMutex_);
    // What the main thread holds now; the lookup never reads the fields itself.
    std::string country, key;
    uint64_t id = 0;
    std::array<bool, 4> missing{};
    // The block writes to these locals by reference, which works because sync returns only after
    // it has run.
    pf::DispatchQueue::main()->sync([&] {
        country = appStoreCountry_;
        key = applicationKey_;
        id = appStoreID_;
        // Same order as the fields table below: genre, artwork, name, seller. The two are matched
        // by index and must change together.
        missing = {!applicationGenreName_, !appStoreIconImage_, !applicationName_,
                   !applicationSellerName_};
    });
    std::optional<std::string> answer =
        fetchLookup(AboutSettings::storeLookupURL() +
                    "/lookup?country=" + pf::percentEncode(country, pf::kURLUnreservedOnly) +
                    "&id=" + std::to_string(id));
    // Leaving before kAppKey is written keeps the stored key as it was, so a later launch with
    // this key asks again.
    if (!answer) {
        return;
    }
    // Invalid UTF-8 counts as no text: valueForKey then gives nil for each key, and the facts
    // still missing are removed from the defaults.
    Text text = pf::UTF16::isValidUTF8(*answer) ? Text(std::move(*answer)) : std::nullopt;
    struct Field {
        const char* jsonKey;
        const char* defaultsKey;
        void (VLTellAFriend::*setter)(Text);
    };
    const std::array<Field, 4> fields{{
        {"primaryGenreName", kAppGenreNameKey, &VLTellAFriend::setApplicationGenreName},
        {"artworkUrl100", kAppStoreIconImageKey, &VLTellAFriend::setAppStoreIconImage},
        {"trackName", kAppNameKey, &VLTellAFriend::setApplicationName},
        {"sellerName", kAppSellerNameKey, &VLTellAFriend::setApplicationSellerName},
    }};
    auto defaults = pf::UserDefaults::standard();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!missing[i]) {
            continue;
        }
        const Field& field = fields[i];
        Text value = valueForKey(field.jsonKey, text);
        // Main-thread readers never meet a half-assigned string, because the assignment runs on
        // their thread while this one waits.
        pf::DispatchQueue::main()->sync([&] { (this->*field.setter)(value); });
        if (value) {
            defaults->setObject(field.defaultsKey, pf::Value(*value));
        } else {
            // Clears what an earlier key may have left, so that an old value is not loaded under
            // the new key.
            defaults->removeObject(field.defaultsKey);
        }
    }
    // Written after the facts, so a run cut short before this point does not mark a partly saved
    // set as belonging to the key.
    defaults->setObject(kAppKey, pf::Value(key));
}

void tellAFriendAtLaunch() {
    // Without a product number of its own the application asks the store nothing.
    if (std::optional<uint64_t> id = AboutSettings::appStoreID()) {
        VLTellAFriend::sharedInstance()->setAppStoreID(*id);
    }
}

void bindTellAFriend(ShellScreens::Bindings& bindings) {
    bindings.tellAFriend = [] { tellAFriendAtLaunch(); };
}
