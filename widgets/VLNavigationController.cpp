// Textured bars and toolbars, the chrome's navigation controller and the named colours.
#include "widgets/VLNavigationController.h"

#include "platform/ui/GraphicsContext.h"

using namespace pf::ui;

namespace {
// Paints bars and toolbars with a repeating image and supplies the controller, colours and button
// image that go with them. A bar's setters store a flag and request a redraw; drawRect then picks
// a texture by name and fills the view with it. Nothing is painted when the image is missing or
// there is no current graphics context.
void fillWithTexture(View& view, const std::string& name) {
    auto image = Image::imageNamed(name);
    GraphicsContext* c = currentContext();
    if (!image || !c)
        return;
    c->setFillColor(Color::patternImage(image));
    c->fillRect(view.bounds());
}
// Takes colour channels from 0 to 255 but alpha from 0 to 1, so 213 becomes about 0.835.
Color rgb(double r, double g, double b, double a = 1) {
    return Color::rgba(r / 255, g / 255, b / 255, a);
}
}  // namespace

VLNavigationBar::VLNavigationBar() {
    // The flags all start false, so without this call a bar built in code would use the system's
    // drawing.
    awakeFromNib();
}

void VLNavigationBar::awakeFromNib() {
    setTintColor(Color::black());
    setUseDarkTexture(false);
    setUseLightTexture(false);
    setUseCustomTexture(true);
}

void VLNavigationBar::setUseCustomTexture(bool value) {
    custom_ = value;
    setNeedsDisplay();
}
void VLNavigationBar::setUseDarkTexture(bool value) {
    dark_ = value;
    setNeedsDisplay();
}
void VLNavigationBar::setUseLightTexture(bool value) {
    light_ = value;
    setNeedsDisplay();
}

// With only custom_ set, as awakeFromNib leaves it, the result is nav-bar-background.png.
std::string VLNavigationBar::textureName() const {
    if (!custom_)
        return "";
    if (dark_)
        return "nav-bar-background-dark.png";
    return light_ ? "nav-bar-background-light.png" : "nav-bar-background.png";
}

void VLNavigationBar::drawRect(const pf::Rect& rect) {
    if (!custom_)
        return NavigationBar::drawRect(rect);
    // Fills the whole bounds, whatever part the rect names.
    fillWithTexture(*this, textureName());
}

VLNavigationController::VLNavigationController()
    : NavigationController(std::make_shared<VLNavigationBar>()) {}

std::shared_ptr<VLNavigationController> VLNavigationController::initWithRootViewController(
    std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<VLNavigationController>();
    nav->pushViewController(std::move(root), false);
    return nav;
}

VLNavigationBar& VLNavigationController::vlNavigationBar() {
    // The unchecked cast relies on the constructor having passed a VLNavigationBar to the base
    // class.
    return static_cast<VLNavigationBar&>(navigationBar());
}

bool VLNavigationController::shouldAutorotate() {
    ViewController* top = topViewController();
    // With an empty stack there is no controller to ask, so rotation is allowed, and the method
    // below likewise permits all orientations.
    return top ? top->shouldAutorotate() : true;
}

unsigned VLNavigationController::supportedInterfaceOrientations() {
    ViewController* top = topViewController();
    return top ? top->supportedInterfaceOrientations() : kOrientationMaskAll;
}

std::string VLTopToolbar::textureName() {
    // Any idiom other than Phone gets the iPad image, not just the pad.
    return Device::userInterfaceIdiom() != UserInterfaceIdiom::Phone ? "header-entry-bg-ipad.png"
                                                                     : "header-bg.png";
}

void VLTopToolbar::drawRect(const pf::Rect&) {
    fillWithTexture(*this, textureName());
}

void VLBottomToolbar::drawRect(const pf::Rect&) {
    fillWithTexture(*this, textureName());
}

namespace ColorAdditions {
Color cellHighlightColor() {
    return Color::whiteColor();
}
Color cellShadowColor() {
    return rgb(213, 213, 213, 0.5);
}
Color VLTableBackgroundColor() {
    return Color::clear();
}
Color backgroundTextureColor() {
    return Device::isPad() ? rgb(32, 36, 40) : rgb(35, 40, 44);
}
Color menuBackgroundColor() {
    // On anything but a pad this equals backgroundTextureColor; on a pad it is nearly white
    // instead of dark.
    return Device::isPad() ? rgb(245, 245, 245) : rgb(35, 40, 44);
}
}  // namespace ColorAdditions

namespace ImageAdditions {
std::shared_ptr<Image> stretchableTealButtonImage() {
    auto image = Image::imageNamed("button-teal.png");
    if (!image)
        return nullptr;
    // The caps are half the size with the fraction dropped: a 31 by 30 image gives 15 and 15.
    return image->stretchableImage(int(image->size().width / 2), int(image->size().height / 2));
}
}  // namespace ImageAdditions
