// BKUpgradeView: the body of an update offer: a status strip with the installed version, and a
// card with the offered build's icon (fetched from the service), name, version, date, release
// notes, company, size and device family, and the install button.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"

struct BKUpgradeOffer {
    std::optional<std::string> appName, version, releaseNotes, plistUrl, iconUrl, releaseDate,
        companyName, size, builtFor;
};

class BKUpgradeView : public pf::ui::ScrollView {
  public:
    // An icon body larger than this, or wider or higher than kMaximumIconSide pixels, is not
    // decoded.
    static constexpr size_t kMaximumIconBytes = 1 << 20;
    static constexpr int kMaximumIconSide = 1024;

    // Builds the card and starts the icon download; clears the kit's upgrade-in-progress flag.
    BKUpgradeView(const pf::Rect& frame, const BKUpgradeOffer& offer);
    ~BKUpgradeView() override;

    // The icon download's body: shown when it is an image, else the holder stays empty.
    void imageDownloaded(std::span<const uint8_t> body);
    // The install button: hands the install link to the desktop, once.
    void upgradePressed();
    // Set once an install link was opened, until the next card is made.
    static bool upgradeInProgress();

    pf::ui::View& card() const { return *card_; }
    pf::ui::ImageView& iconHolder() const { return *iconHolder_; }
    pf::ui::Button& installButton() const { return *installButton_; }
    pf::ui::TextView& releaseNotesView() const { return *notes_; }
    const std::shared_ptr<pf::ui::Image>& applicationIcon() const { return applicationIcon_; }

  private:
    void buildStrip();
    void buildCard(const BKUpgradeOffer& offer);
    void buildLowerPart(const BKUpgradeOffer& offer, double cardHeight);
    std::shared_ptr<pf::ui::Label> addLabel(pf::ui::View& parent, const pf::Rect& frame,
                                            const std::string& text, bool bold, double size);
    void startIconDownload(const std::optional<std::string>& iconUrl);

    std::shared_ptr<pf::ui::Image> applicationIcon_;
    std::shared_ptr<pf::ui::ImageView> iconHolder_;
    std::shared_ptr<pf::ui::ActivityIndicatorView> activity_;  // the card makes none
    std::optional<std::string> plistUrl_;
    std::shared_ptr<pf::ui::View> card_;
    std::shared_ptr<pf::ui::Button> installButton_;
    std::shared_ptr<pf::ui::TextView> notes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
