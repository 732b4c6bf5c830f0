/*
 * Dresses a search bar in its own artwork and lays a spinner over the field's left view while a
 * search runs. The spinner is created by the first layout that finds a left view; startActivity
 * and stopActivity do nothing before that, and an early start is not remembered.
 */
#include "screens/browse/SearchBarWithActivity.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"

using pf::ui::Image;

SearchBarWithActivity::SearchBarWithActivity(const pf::Rect& frame) : pf::ui::SearchBar(frame) {
    commonInit();
}

void SearchBarWithActivity::commonInit() {
    // Must be set before the spinner is created, which copies it once; a later change doesn't
    // reach an existing spinner.
    activityIndicatorBackgroundColor = pf::ui::Color::white(235 / 255.0);
    setBackgroundImage(Image::imageNamed("search-bg.png"));
    setImageForSearchIcon(Image::imageNamed("search-icon.png"));
    // Every search bar's buttons, once one of these exists.
    pf::ui::Appearance::setButtonTintColor(kAppearanceContainer, pf::ui::Color::white(91 / 255.0));
    setSearchFieldBackgroundPositionAdjustment({-7, 0});
    // A clear image: the field draws no frame over the bar's own artwork.
    const pf::Rect& bar = frame();
    // Sized once from the frame at construction; an empty frame gets 1 by 1 so the context has an
    // area.
    pf::ui::ImageContext context(bar.isEmpty() ? pf::Size{1, 1} : pf::Size{bar.width, bar.height},
                                 false, 0);
    setSearchFieldBackgroundImage(std::make_shared<Image>(context.image()));
}

void SearchBarWithActivity::startActivity() {
    if (activityIndicatorView_) {
        activityIndicatorView_->startAnimating();
    }
}

void SearchBarWithActivity::stopActivity() {
    if (activityIndicatorView_) {
        activityIndicatorView_->stopAnimating();
    }
}

void SearchBarWithActivity::layoutSubviews() {
    pf::ui::View* glass = searchField().leftView().get();
    // Without a left view the next layout tries again. Once made, the spinner is kept and not
    // centred anew.
    if (!activityIndicatorView_ && glass) {
        auto spinner = std::make_shared<pf::ui::ActivityIndicatorView>(
            pf::ui::ActivityIndicatorViewStyle::Gray);
        pf::Rect area = glass->bounds();
        const pf::Rect own = spinner->frame();
        spinner->setFrame({area.x + (area.width - own.width) / 2,
                           area.y + (area.height - own.height) / 2, own.width, own.height});
        spinner->setHidesWhenStopped(true);
        spinner->setBackgroundColor(activityIndicatorBackgroundColor);
        activityIndicatorView_ = spinner;
        glass->addSubview(spinner);
    }
    bottomHairline().setHidden(true);
    pf::ui::SearchBar::layoutSubviews();
}
