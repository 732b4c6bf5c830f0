// The migration screen: its three views, laid out in code for the phone and the tablet, and
// the once-only completion.
#include "screens/settings/DropboxMigratorViewController.h"

#include <cmath>

#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "screens/settings/DropboxLoginPresentation.h"
#include "widgets/VLNavigationController.h"

using namespace pf::ui;
using pf::Rect;

// The completion handler, run at most once whichever way the screen leaves.
struct DropboxMigratorViewController::Once {
    // Empty once it has run, or from the start if no handler was given; run() does nothing in both
    // cases.
    std::function<void()> handler;
    void run() {
        // The handler is moved out before it is called, so if it leads back into run(), for
        // instance by closing the screen, the second call finds nothing to do.
        if (auto handlerNow = std::exchange(handler, nullptr)) {
            handlerNow();
        }
    }
};

namespace {

// The same light blue as the login page, so the two screens match when one covers the other.
// Color::rgba takes parts from 0 to 1, hence the division by 255.
const Color kBackground = Color::rgba(241 / 255.0, 249 / 255.0, 1);
const Color kTitleColor = Color::rgba(0.16, 0.22, 0.30);
const Color kBodyColor = Color::rgba(0.30, 0.35, 0.42);

// Sizes shared by the three views. metricsFor fills the fields by position, so reordering them
// here means reordering both of its lists.
struct Metrics {
    double margin;
    double top;
    double titleSize;
    double bodySize;
    double buttonWidth;
    double buttonHeight;
    double gap;
};

Metrics metricsFor(bool pad) {
    return pad ? Metrics{60, 70, 26, 18, 300, 50, 28} : Metrics{20, 36, 21, 15, 280, 44, 20};
}

// A see-through layer over the whole screen. The three panels lie on top of each other with the
// background colour of the root view behind them, and setViewHidden decides which are seen.
std::shared_ptr<pf::ui::View> panel(const Rect& bounds) {
    auto view = std::make_shared<pf::ui::View>(bounds);
    view->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    view->setBackgroundColor(std::nullopt);
    view->setOpaque(false);
    return view;
}

// A wrapped label, sized to its text; its bottom.
double addText(pf::ui::View& into, const std::string& text, const Font& font, const Color& color,
               double y, const Metrics& m) {
    // The margin is taken off both sides: a 540-wide form sheet with a margin of 60 leaves 420 for
    // text.
    double width = into.bounds().width - 2 * m.margin;
    auto label = std::make_shared<Label>(Rect{m.margin, y, width, 0});
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    label->setText(text);
    // The label starts with no height, then is measured at its fixed width with up to 1000 of
    // height to wrap into. Rounding up keeps a fraction of the last line from being cut off.
    double height = std::ceil(label->sizeThatFits({width, 1000}).height);
    label->setFrame({m.margin, y, width, height});
    label->setAutoresizingMask(kFlexibleWidth | kFlexibleBottomMargin);
    into.addSubview(label);
    // Returning the bottom edge lets callers stack the next item below it, however many lines the
    // text took.
    return y + height;
}

std::shared_ptr<Button> addButton(pf::ui::View& into, const std::string& title, bool prominent,
                                  double y, const Metrics& m) {
    // Never wider than the text column. On the 540-wide sheet the limit is 420, so the button
    // keeps its 300 and x is (540 - 300) / 2 = 120.
    double width = std::min(m.buttonWidth, into.bounds().width - 2 * m.margin);
    Rect frame{std::floor((into.bounds().width - width) / 2), y, width, m.buttonHeight};
    auto button = std::make_shared<Button>(frame);
    button->setTitle(title);
    button->titleLabel().setFont(Font::boldSystemFontOfSize(m.bodySize + 2));
    if (prominent) {
        button->setBackgroundImage(ImageAdditions::stretchableTealButtonImage());
        button->setTitleColor(Color::whiteColor());
    } else {
        button->setTitleColor(Color::rgba(0.10, 0.45, 0.55));
    }
    // Flexible margins on both sides keep the button centred at a fixed width when the panel is
    // resized.
    button->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleBottomMargin);
    into.addSubview(button);
    return button;
}

}  // namespace

DropboxMigratorViewController::DropboxMigratorViewController(
    const std::string& nibName, std::function<void()> completionHandler)
    : completion_(std::make_shared<Once>(Once{std::move(completionHandler)})) {
    // The migrator's callback holds the completion weakly, so it is the screen that keeps the
    // handler alive; once that is released, a late call from the migrator does nothing.
    std::weak_ptr<Once> once = completion_;
    migrator_ = std::make_unique<DropboxAppFolderMigrator>(nibName, [once] {
        if (auto completion = once.lock()) {
            completion->run();
        }
    });
    migrator_->setScreen(this);
}

DropboxMigratorViewController::~DropboxMigratorViewController() {
    // The migrator holds a plain pointer to this screen, which has to be cleared before the
    // members it would reach are destroyed.
    migrator_->setScreen(nullptr);
}

void DropboxMigratorViewController::viewDidLoad() {
    // Only an exact match with kPadLayout selects the tablet sizes; any other name gives the phone
    // layout.
    bool pad = migrator_->nibName() == kPadLayout;
    // Laid out at the size it is shown at: a form sheet on the tablet, the screen on the phone.
    view().setFrame(pad ? Rect{0, 0, 540, 620} : Device::applicationFrame());
    view().setBackgroundColor(kBackground);
    buildIntroduction(pad);
    buildError(pad);
    buildSuccess(pad);
    // Has to follow the three build calls: the migrator acts on the panels through setViewHidden
    // and setErrorText, and both ignore a view that does not exist yet.
    migrator_->viewDidLoad();
}

void DropboxMigratorViewController::buildIntroduction(bool pad) {
    Metrics m = metricsFor(pad);
    introductionView = panel(view().bounds());
    double y = addText(*introductionView, "Your journal is moving",
                       Font::boldSystemFontOfSize(m.titleSize), kTitleColor, m.top, m);
    y = addText(*introductionView,
                "Vorlin now keeps your journal in a folder of its own in your Dropbox, "
                "Apps/Vorlin, and can no longer see the rest of your files.\n\nLink Dropbox "
                "again to move your journal there. Until then your entries stay on this device "
                "and are not synced.",
                Font::systemFontOfSize(m.bodySize), kBodyColor, y + m.gap, m);
    // The buttons belong to this screen's views, so a strong reference in their actions would form
    // a cycle and the screen would never be freed. The screen must already be owned by a
    // shared_ptr when its view loads, or this pointer is empty and the buttons do nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Turns a migrator method into a button action. The locked pointer holds the screen, and with
    // it the migrator, until the method returns, even if the method dismisses the screen.
    auto on = [weak](void (DropboxAppFolderMigrator::*action)()) {
        return [weak, action](Control&, unsigned) {
            auto self = std::static_pointer_cast<DropboxMigratorViewController>(weak.lock());
            if (self) {
                (self->migrator().*action)();
            }
        };
    };
    // Two gaps below the text, 56 on the tablet and 40 on the phone; "Later" then follows half a
    // gap, 14 or 10, under this button.
    linkButton = addButton(*introductionView, "Link Dropbox", true, y + 2 * m.gap, m);
    linkButton->addTarget(this, on(&DropboxAppFolderMigrator::link), kControlEventTouchUpInside);
    laterButton =
        addButton(*introductionView, "Later", false, linkButton->frame().maxY() + m.gap / 2, m);
    laterButton->addTarget(this, on(&DropboxAppFolderMigrator::later), kControlEventTouchUpInside);
    view().addSubview(introductionView);
}

void DropboxMigratorViewController::buildError(bool pad) {
    Metrics m = metricsFor(pad);
    errorView = panel(view().bounds());
    // Starts hidden, like the success view, so that the introduction is the panel seen first.
    errorView->setHidden(true);
    double y = addText(*errorView, "Linking failed", Font::boldSystemFontOfSize(m.titleSize),
                       kTitleColor, m.top, m);
    Rect bounds = errorView->bounds();
    // A text view instead of a label, because the message is not known yet and may be longer than
    // its fixed area, a third of the panel: 206 of 620 on the tablet.
    errorText = std::make_shared<TextView>(
        Rect{m.margin, y + m.gap, bounds.width - 2 * m.margin, std::floor(bounds.height / 3)});
    errorText->setEditable(false);
    errorText->setFont(Font::systemFontOfSize(m.bodySize));
    errorText->setTextColor(kBodyColor);
    errorText->setAutoresizingMask(kFlexibleWidth | kFlexibleBottomMargin);
    errorView->addSubview(errorText);
    view().addSubview(errorView);
}

void DropboxMigratorViewController::buildSuccess(bool pad) {
    Metrics m = metricsFor(pad);
    successView = panel(view().bounds());
    successView->setHidden(true);
    double y = addText(*successView, "Your journal has moved",
                       Font::boldSystemFontOfSize(m.titleSize), kTitleColor, m.top, m);
    y = addText(*successView,
                "Dropbox is linked again. Your journal now syncs with the Apps/Vorlin folder "
                "in your Dropbox.",
                Font::systemFontOfSize(m.bodySize), kBodyColor, y + m.gap, m);
    closeButton = addButton(*successView, "Close", true, y + 2 * m.gap, m);
    std::weak_ptr<ViewController> weak = weak_from_this();
    closeButton->addTarget(
        this,
        [weak](Control&, unsigned) {
            // Weak for the same reason as the introduction's buttons.
            if (auto self = std::static_pointer_cast<DropboxMigratorViewController>(weak.lock())) {
                self->migrator().close();
            }
        },
        kControlEventTouchUpInside);
    view().addSubview(successView);
}

void DropboxMigratorViewController::viewDidDisappear(bool) {
    // Gone from its presenter (not only covered by the login page): the screen was dismissed.
    if (!presentedViewController() && !view().superview()) {
        // The handler may release this screen and its completion_, so the local copy keeps the
        // object whose run() is executing. If dismiss() got there first, this does nothing.
        auto keep = completion_;
        keep->run();
    }
}

// Drops the outlets along with the view, so none of them keeps an old panel alive; viewDidLoad
// builds them all again.
void DropboxMigratorViewController::viewDidUnload() {
    introductionView = errorView = successView = nullptr;
    errorText = nullptr;
    linkButton = laterButton = closeButton = nullptr;
    setView(nullptr);
}

unsigned DropboxMigratorViewController::supportedInterfaceOrientations() {
    return Device::isPad() ? kOrientationMaskAll : kOrientationMaskPortrait;
}

void DropboxMigratorViewController::presentLoginController(
    std::shared_ptr<DBConnectController> login, bool formSheet) {
    presentDropboxLogin(*this, std::move(login), formSheet);
}

void DropboxMigratorViewController::hideProgressOverlay() {
    // Neither the app delegate nor its HUD manager has to exist; without them there is no overlay
    // to hide.
    if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
        if (const std::shared_ptr<HUDManager>& hud = shell->hudManager()) {
            hud->hideHudAfterDelay(0);
        }
    }
}

void DropboxMigratorViewController::setViewHidden(View which, bool hidden) {
    // Indexed by the enumerator's number, so this order has to follow that of View. A panel that
    // is not built is skipped.
    std::shared_ptr<pf::ui::View> views[] = {introductionView, errorView, successView};
    if (auto& shown = views[int(which)]) {
        shown->setHidden(hidden);
    }
}

void DropboxMigratorViewController::setErrorText(const std::string& text) {
    if (errorText) {
        errorText->setText(text);
    }
}

void DropboxMigratorViewController::showAlert(const std::string& title, const std::string& message,
                                              const std::string& button) {
    // The null delegate means that nobody is told when the button is tapped; this alert only
    // informs.
    std::make_shared<AlertView>(title, message, nullptr, button)->show();
}

void DropboxMigratorViewController::dismiss(std::function<void()> completion) {
    // The closure holds the completion object and not the screen, which may be gone when the
    // animation ends. The screen's handler runs before the caller's completion, which is called
    // even if viewDidDisappear has already used up the handler.
    auto keep = completion_;
    dismissViewController(true, [keep, completion] {
        keep->run();
        if (completion) {
            completion();
        }
    });
}
