// VLTellAFriend: the HTML mail that recommends the application, built from the store's facts
// about it (name, genre, artwork, seller). The facts are looked up once per store identifier
// and version on a thread of their own and kept in the user defaults; the mail composer is
// offered only once the name is known. Everything but the lookup runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/shell/ShellScreens.h"
#include "platform/ui/MailComposeViewController.h"

namespace pf {
class Thread;
}

class VLTellAFriend : public pf::ui::MailComposeViewControllerDelegate,
                      public std::enable_shared_from_this<VLTellAFriend> {
  public:
    using Text = std::optional<std::string>;

    static constexpr const char* kAppKey = "VLTellAFriendAppKey";
    static constexpr const char* kAppNameKey = "VLTellAFriendAppNameKey";
    static constexpr const char* kAppGenreNameKey = "VLTellAFriendAppGenreNameKey";
    static constexpr const char* kAppStoreIconImageKey = "VLTellAFriendAppStoreIconImageKey";
    static constexpr const char* kAppSellerNameKey = "VLTellAFriendAppSellerNameKey";

    // The one instance, made on first use.
    static std::shared_ptr<VLTellAFriend> sharedInstance();
    // A fresh instance (the shared one is one of these): country from the current locale,
    // version from the main bundle.
    VLTellAFriend();
    ~VLTellAFriend() override;
    VLTellAFriend(const VLTellAFriend&) = delete;
    VLTellAFriend& operator=(const VLTellAFriend&) = delete;

    uint64_t appStoreID() const { return appStoreID_; }
    // Keeps the identifier and its key; loads the cache when it belongs to that key, else
    // starts the lookup.
    void setAppStoreID(uint64_t appStoreID);

    const std::string& appStoreCountry() const { return appStoreCountry_; }
    void setAppStoreCountry(std::string country) { appStoreCountry_ = std::move(country); }
    const std::string& applicationVersion() const { return applicationVersion_; }
    void setApplicationVersion(std::string version) { applicationVersion_ = std::move(version); }
    const std::string& applicationKey() const { return applicationKey_; }

    // The store's facts; nil until the cache or the lookup set them.
    const Text& applicationName() const { return applicationName_; }
    void setApplicationName(Text name) { applicationName_ = std::move(name); }
    const Text& applicationGenreName() const { return applicationGenreName_; }
    void setApplicationGenreName(Text genre) { applicationGenreName_ = std::move(genre); }
    const Text& applicationSellerName() const { return applicationSellerName_; }
    void setApplicationSellerName(Text seller) { applicationSellerName_ = std::move(seller); }
    const Text& appStoreIconImage() const { return appStoreIconImage_; }
    void setAppStoreIconImage(Text address) { appStoreIconImage_ = std::move(address); }

    // "Check out <name>", unless a title was set.
    std::string messageTitle() const;
    void setMessageTitle(Text title) { messageTitle_ = std::move(title); }
    // The first paragraph, unless one was set.
    std::string message() const;
    void setMessage(Text message) { message_ = std::move(message); }
    // The store's product page, unless one was set.
    std::string appStoreURL() const;
    void setAppStoreURL(Text address) { appStoreURL_ = std::move(address); }
    // The HTML of the mail. Every store fact is escaped where it goes; the artwork is shown
    // only from an https address.
    std::string messageBody() const;

    // A mail program takes messages and the store's name for the application is known.
    bool canTellAFriend() const;
    // A new composer with this instance as its delegate, the subject and the HTML body.
    std::shared_ptr<pf::ui::MailComposeViewController> tellAFriendController();
    // Takes the composer down, whatever its result.
    void mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer, int result,
                                        const pf::Error* error) override;

    // Starts the lookup on a thread of its own.
    void promptIfNetworkAvailable();
    // The lookup itself, holding this instance's lock for the whole run. Not on the main
    // thread: each fact is set there while this waits.
    void checkForConnectivityInBackground();
    // The lookup thread started last, while it runs or after.
    std::shared_ptr<pf::Thread> lookupThread() const;

    // The value of `key` in the lookup's answer, by a plain text search; nil when the key, its
    // colon or a comma after the value is missing.
    static Text valueForKey(const std::string& key, const Text& json);

  private:
    uint64_t appStoreID_ = 0;
    std::string appStoreCountry_;
    std::string applicationVersion_;
    std::string applicationKey_;
    Text applicationName_, applicationGenreName_, applicationSellerName_, appStoreIconImage_;
    Text messageTitle_, message_, appStoreURL_;

    std::mutex lookupMutex_;
    mutable std::mutex threadMutex_;
    std::shared_ptr<pf::Thread> lookupThread_;
};

// The launch's hand-over of the store identifier (the setting shared with the rating prompt)
// to the shared instance; without the setting nothing is handed over and nothing asked.
void tellAFriendAtLaunch();
// Binds tellAFriendAtLaunch to the shell's launch.
void bindTellAFriend(ShellScreens::Bindings& bindings);
