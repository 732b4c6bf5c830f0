// Buttons drawn disabled: a white title, image or background on black comes out faded, unless
// the disabled state has its own; enabled again, it is at full strength.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// The helper that makes images is static because the case lambdas capture nothing and could not
// call a member that needs an object.
class ButtonTest : public vltest::ui::InterfaceTest {
  protected:
    // A plain white square.
    static std::shared_ptr<const Image> white(double side) {
        ImageContext context({side, side}, true, 1);
        return std::make_shared<Image>(context.image());
    }

    // The brightest channel drawn by `button` over black, 0 to 255.
    int brightest(Button& button, const std::string& name) {
        auto backdrop = std::make_shared<View>(Rect{0, 0, 120, 60});
        backdrop->setBackgroundColor(Color::black());
        // shared_from_this needs a button already owned by a shared_ptr; one on the stack would
        // throw here.
        backdrop->addSubview(button.shared_from_this());
        auto image = picture(*backdrop, name);
        // Detached again, so the same button can go into a fresh backdrop at the next call.
        button.removeFromSuperview();
        // The backdrop is black and adds nothing, so the maximum comes from the button alone.
        int most = 0;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x) {
                auto pixel = image->pixelAt(x, y);
                most = std::max({most, int(pixel.red), int(pixel.green), int(pixel.blue)});
            }
        return most;
    }
};

TEST_F(ButtonTest, ADisabledButtonIsDrawnFadedUnlessItsStateHasItsOwnLook) {
    struct Case {
        const char* name;
        std::function<void(Button&)> setUp;
        bool faded;
    } cases[] = {
        {"title", [](Button& b) { b.setTitle("Next"); }, true},
        {"image", [](Button& b) { b.setImage(white(30)); }, true},
        {"background", [](Button& b) { b.setBackgroundImage(white(1)); }, true},
        {"title-with-a-disabled-colour",
         [](Button& b) {
             b.setTitle("Next");
             b.setTitleColor(Color::whiteColor(), kControlStateDisabled);
         },
         false},
        {"image-with-a-disabled-image",
         [](Button& b) {
             // Both states get the same white image, so only the presence of a disabled one, not
             // its look, can stop the fading.
             b.setImage(white(30));
             b.setImage(white(30), kControlStateDisabled);
         },
         false},
        {"image-left-as-it-is",
         [](Button& b) {
             b.setImage(white(30));
             b.setAdjustsImageWhenDisabled(false);
         },
         false},
    };
    for (const auto& c : cases) {
        auto button = std::make_shared<Button>(Rect{10, 10, 100, 40});
        c.setUp(*button);
        // Full strength is proved first; otherwise a button that was dim from the start would pass
        // as faded.
        int enabled = brightest(*button, std::string("button-enabled-") + c.name);
        EXPECT_GE(enabled, 250) << c.name;
        button->setEnabled(false);
        int disabled = brightest(*button, std::string("button-disabled-") + c.name);
        // White over black shows the opacity directly: at one half it reads about 128. The limits
        // of 40 and 160 accept roughly 0.16 to 0.63, so the exact amount of fading may change
        // within that range.
        if (c.faded) {
            // Dimmed to well under full strength, yet still there to be seen.
            EXPECT_LT(disabled, 160) << c.name;
            EXPECT_GT(disabled, 40) << c.name;
        } else {
            EXPECT_GE(disabled, 250) << c.name;
        }
        // The same button is used again, to show that the fading is undone and leaves nothing
        // behind.
        button->setEnabled(true);
        EXPECT_GE(brightest(*button, std::string("button-again-") + c.name), 250) << c.name;
    }
}

}  // namespace
