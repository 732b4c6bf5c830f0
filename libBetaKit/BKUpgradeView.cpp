// BKUpgradeView: the card's layout, the room for the release notes, the icon and the install
// button.
#include "libBetaKit/BKUpgradeView.h"

#include <cmath>

#include "libBetaKit/BKApplicationInformation.h"
#include "libBetaKit/BKCommonView.h"
#include "libBetaKit/BKFeedbackViewController.h"
#include "libBetaKit/BKIconImage.h"
#include "libBetaKit/BKKitImages.h"
#include "libBetaKit/BKLabel.h"
#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLOpener.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// Lays out the card that offers a new build and runs its two actions, fetching the icon and
// opening the install link. The constructor builds the strip, then sizes the card to the release
// notes and places the lower rows from the final height. The icon arrives later through the
// network manager, and the holder stays without it if the download fails. This flag is shared by
// all cards: it blocks further presses once a link has been opened, and constructing a new card
// clears it.
bool gUpgradeInProgress = false;

const Color kStripColor = Color::white(25 / 255.0);
const Color kCardColor = Color::white(0.81);
const Color kCardTextColor = Color::white(70 / 255.0);
const Color kRuleColor = Color::white(0.77);
const Color kUpdateColor = Color::rgba(223 / 255.0, 70 / 255.0, 26 / 255.0);
// Height of the card's fixed upper and lower parts around the release notes.
constexpr double kFixedParts = 185;
constexpr double kGrowthAllowance = 137;

}  // namespace

BKUpgradeView::BKUpgradeView(const Rect& frame, const BKUpgradeOffer& offer) : ScrollView(frame) {
    gUpgradeInProgress = false;
    BKEnsureKitArtwork();
    plistUrl_ = offer.plistUrl;
    BKApplyBodyBackground(*this);
    // The starting state for short notes. buildCard() turns scrolling on and enlarges the content
    // when the notes need it, so these two calls must come before it.
    setScrollEnabled(false);
    setContentSize({frame.width, frame.height});
    buildStrip();
    buildCard(offer);
    // Only remembered here: the download needs shared_from_this(), which works once a shared
    // pointer owns the view, so make() starts it.
    iconUrl_ = offer.iconUrl;
}

BKUpgradeView::~BKUpgradeView() {
    *alive_ = false;
}

bool BKUpgradeView::upgradeInProgress() {
    return gUpgradeInProgress;
}

// Gives each label the card's colours and returns it, so that a caller can change them afterwards,
// as the strip does.
std::shared_ptr<Label> BKUpgradeView::addLabel(View& parent, const Rect& frame,
                                               const std::string& text, bool bold, double size) {
    auto label = std::make_shared<BKLabel>(frame);
    label->setText(text);
    label->setFont(Font::fontWithName(bold ? "Helvetica-Bold" : "Helvetica", size));
    label->setTextColor(kCardTextColor);
    label->setBackgroundColor(kCardColor);
    parent.addSubview(label);
    return label;
}

void BKUpgradeView::buildStrip() {
    double width = frame().width;
    auto strip = std::make_shared<View>(Rect{0, 0, width, 20});
    strip->setBackgroundColor(kStripColor);
    auto appIcon = std::make_shared<ImageView>(Rect{5, 5, 10, 10});
    appIcon->setImage(Image::imageNamed("Icon"));
    strip->addSubview(appIcon);
    auto installed = addLabel(
        *strip, {25, 5, width - 67, 10},
        "Installed Version: " + BKApplicationInformation::getApplicationVersion(), false, 10);
    installed->setTextColor(Color::whiteColor());
    installed->setBackgroundColor(kStripColor);
    // Placed from the right edge: at width 320 the icon spans 265 to 275 and the "Update" label
    // 280 to 315.
    auto alert = std::make_shared<ImageView>(Rect{width - 55, 5, 10, 10});
    alert->setImage(BKKitImage("icon_updatealert", "png"));
    strip->addSubview(alert);
    auto update = addLabel(*strip, {width - 40, 5, 35, 10}, "Update", false, 10);
    update->setTextColor(kUpdateColor);
    update->setBackgroundColor(kStripColor);
    addSubview(strip);
}

void BKUpgradeView::buildCard(const BKUpgradeOffer& offer) {
    // The top is the 20-point strip plus a margin of 15; the 50 taken off the height is that 35
    // plus 15 below.
    Rect cardFrame{15, 35, frame().width - 30, frame().height - 50};
    double cardWidth = cardFrame.width;
    Font notesFont = Font::fontWithName("Helvetica", 10);
    const std::string notes = offer.releaseNotes.value_or("");
    // The huge height leaves only the width to limit the text, so the result is the full wrapped
    // height. The font must stay the one given to the notes view, or the measure no longer fits.
    double notesHeight = sizeWithFont(notes, notesFont, {cardWidth - 48, 1e7}).height;
    double room = cardFrame.height - kFixedParts;
    double notesViewHeight = room;
    if (notesHeight > room) {
        // Card and scroll content grow by the same amount, which keeps the bottom margin. In a
        // frame 480 high the card is 430 and the room 245; notes of 300 give a growth of 163, a
        // card of 593 and content of 643.
        double growth = std::floor(notesHeight - kGrowthAllowance);
        cardFrame.height += growth;
        setScrollEnabled(true);
        setContentSize({frame().width, frame().height + growth});
        notesViewHeight = notesHeight;
    }
    // Created only now, when the height is final.
    card_ = std::make_shared<View>(cardFrame);
    card_->setBackgroundColor(kCardColor);
    card_->setCornerRadius(15);
    addSubview(card_);

    iconHolder_ = std::make_shared<ImageView>(Rect{12, 10, 60, 60});
    card_->addSubview(iconHolder_);
    addLabel(*card_, {82, 10, cardWidth - 100, 20}, offer.appName.value_or(""), true, 15);
    addLabel(*card_, {82, 40, 41, 15}, "Version:", true, 10);
    addLabel(*card_, {123, 40, 80, 15}, offer.version.value_or(""), false, 10);
    addLabel(*card_, {82, 55, 48, 15}, "Released:", true, 10);
    addLabel(*card_, {130, 55, 80, 15}, offer.releaseDate.value_or(""), false, 10);
    installButton_ = std::make_shared<Button>(Rect{200, 45, 80, 25});
    installButton_->setImage(BKKitImage("button_install", "png"));
    // Captures a bare pointer: a shared one, stored in the view's own button, would keep the view
    // alive through itself.
    installButton_->addTarget(
        this, [this](Control&, unsigned) { upgradePressed(); }, kControlEventTouchUpInside);
    card_->addSubview(installButton_);
    auto rule = std::make_shared<View>(Rect{0, 79, cardWidth, 2});
    rule->setBackgroundColor(kRuleColor);
    card_->addSubview(rule);
    addLabel(*card_, {12, 90, 80, 10}, "Release Notes:", true, 10);

    notes_ = std::make_shared<TextView>(Rect{4, 98, cardWidth - 24, notesViewHeight});
    notes_->setFont(notesFont);
    notes_->setText(notes);
    notes_->setTextColor(kCardTextColor);
    notes_->setBackgroundColor(Color::clear());  // the caption above may reach into it
    notes_->setEditable(false);
    // The notes get their full height, and the outer view does the scrolling.
    notes_->setScrollEnabled(false);
    BKRemoveTextPadding(*notes_, false);
    card_->addSubview(notes_);
    buildLowerPart(offer, cardFrame.height);
}

// Measures from the card's bottom edge, so the rows keep their place when the notes make the card
// grow. At height 430 the rule is at 355 and the rows at 367, 382 and 397.
void BKUpgradeView::buildLowerPart(const BKUpgradeOffer& offer, double cardHeight) {
    double cardWidth = card_->frame().width;
    auto rule = std::make_shared<View>(Rect{0, cardHeight - 75, cardWidth, 2});
    rule->setBackgroundColor(kRuleColor);
    card_->addSubview(rule);
    struct Row {
        const char* caption;
        double fromBottom;
        // A reference into the offer, valid because the rows do not outlive this call.
        const std::optional<std::string>& value;
    } rows[] = {{"Company:", 63, offer.companyName},
                {"Size:", 48, offer.size},
                {"Built For:", 33, offer.builtFor}};
    for (const auto& row : rows) {
        double y = cardHeight - row.fromBottom;
        addLabel(*card_, {40, y, 50, 10}, row.caption, true, 10)
            ->setTextAlignment(TextAlignment::Right);
        addLabel(*card_, {95, y, cardWidth - 95, 10}, row.value.value_or(""), false, 10);
    }
}

// Passes a limit on bytes and one on side length along with the data, whose size the server
// decides.
void BKUpgradeView::imageDownloaded(std::span<const uint8_t> body) {
    applicationIcon_ = BKIconImage(body, kMaximumIconBytes, kMaximumIconSide);
    iconHolder_->setImage(applicationIcon_);
}

// Announces the upgrade, opens the link and takes the announcement back if the link is refused.
// Presses that come while an upgrade is in progress do nothing.
void BKUpgradeView::upgradePressed() {
    if (gUpgradeInProgress)
        return;
    // The link comes from the network: only a verified https link goes to the desktop.
    const std::string url = plistUrl_.value_or("");
    // A missing link has become an empty string by now and is turned away here too.
    if (pf::urlScheme(url) != "https") {
        BKFeedbackViewController::logMessage(
            "BetaKit: The install link is not an https URL; it was not opened");
        return;
    }
    // Sent before the link is opened, so the session is already marked when the desktop takes
    // over. An unset callback is passed over.
    if (auto& set = BKFeedbackViewController::callbacks().setUpgrading)
        set(true);
    if (activity_)
        activity_->startAnimating();
    // The answer becomes the flag, so a refused link leaves the button usable for another try.
    gUpgradeInProgress = Application::shared().openURL(url);
    // A refused link installs nothing: the session is not held open for it.
    if (!gUpgradeInProgress)
        if (auto& set = BKFeedbackViewController::callbacks().setUpgrading)
            set(false);
}

// Gives up silently on a missing, malformed or disallowed address, since the card works without an
// icon.
void BKUpgradeView::startIconDownload() {
    if (!iconUrl_)
        return;
    // Plain http only to this machine, as every exchange of the kit.
    auto url = pf::URL::parse(*iconUrl_);
    const std::string host = url ? url->host() : "";
    bool loopback = BKServiceAddresses::isLoopbackHost(host);
    // The test for a parsed address comes first because the later ones dereference it.
    if (!url || host.empty() ||
        !(url->scheme() == "https" || (url->scheme() == "http" && loopback)))
        return;
    auto operation = BKHTTPOperation::withURL(*url);
    if (!operation)
        return;
    // The download holds the card until it has been told.
    auto self = std::static_pointer_cast<BKUpgradeView>(shared_from_this());
    BKNetworkManager::sharedNetworkManager()->addEventOperation(
        operation, self, [self](const std::shared_ptr<BKRunLoopOperation>& finished) {
            auto* http = dynamic_cast<BKHTTPOperation*>(finished.get());
            std::optional<std::string> body = http ? http->responseBody() : std::nullopt;
            // Without a body the test stops at once. That covers an operation of another type, so
            // the status is asked only of a real HTTP operation.
            if (!body || !http->isStatusCodeAcceptable())
                return;
            // The span points into the local body string, so the image has to be made before this
            // callback returns.
            self->imageDownloaded(
                std::span(reinterpret_cast<const uint8_t*>(body->data()), body->size()));
        });
}

// The way to create a card with its icon: constructing the view directly starts no download.
std::shared_ptr<BKUpgradeView> BKUpgradeView::make(const Rect& frame, const BKUpgradeOffer& offer) {
    auto view = std::make_shared<BKUpgradeView>(frame, offer);
    view->startIconDownload();
    return view;
}
