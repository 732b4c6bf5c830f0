// What the photo gallery tests share: the photo grid's scene (the real shell over a journal in
// a temporary container, recording reader and pane, real photographs, a held queue for the
// loads), and the gallery presented as the reader presents it: in the application's
// navigation controller, full screen, from the phone's navigation or the tablet's split view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PhotosGridScene.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationBar.h"
#include "screens/browse/PVKit/PVNavigationAppearance.h"
#include "screens/browse/PhotoGalleryViewController.h"
#include "screens/browse/VLToolbarPhotoViewControllerBar.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

namespace photogallerytest {

class PhotoGalleryTest : public photogridtest::PhotosGridTest {
  protected:
    ~PhotoGalleryTest() override {
        if (galleryNavigation && galleryNavigation->presentingViewController()) {
            galleryNavigation->presentingViewController()->dismissViewController(false);
        }
        settle();
        gallery.reset();
        galleryNavigation.reset();
        PVNavigationAppearance::clear();
        pf::ui::Device::setStatusBarHidden(false);
    }

    // A phone whose navigation shows a reader of `readEntry` over the home screen.
    void phoneReading(const std::string& readEntry) {
        reader = std::make_shared<entrieslisttest::RecordingReader>("Timeline");
        reader->updateControllerWithEntry(row(readEntry));
        phone({reader});
    }
    // A tablet with a recording pane beside the home screen, held sideways.
    void tabletReading() {
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        showTablet(pf::ui::NavigationController::withRoot(home));
    }

    // The gallery made as the reader's photo tap makes it, starting at `start`, its loads on
    // the test's queue, presented full screen.
    void openGallery(const std::shared_ptr<VLEntry>& start) {
        gallery = PhotoGalleryViewController::create();
        gallery->setStackController(std::make_shared<VLStackController>(queue));
        gallery->setStartingEntry(start);
        galleryNavigation = VLNavigationController::initWithRootViewController(gallery);
        galleryNavigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FullScreen;
        pf::ui::ViewController* presenter =
            split ? static_cast<pf::ui::ViewController*>(split.get()) : navigation.get();
        presenter->presentViewController(galleryNavigation, true);
        settle();
    }
    // "Done", as a person taps it.
    void tapDone() {
        ASSERT_TRUE(gallery->doneButton());
        gallery->doneButton()->btn().sendActionsForControlEvents(
            pf::ui::kControlEventTouchUpInside);
        settle();
    }
    // The send button, as a person taps it; the sheet it shows.
    pf::ui::ActionSheet* openSendSheet() {
        gallery->sendButton()->btn().sendActionsForControlEvents(
            pf::ui::kControlEventTouchUpInside);
        settle();
        return gallery->currentActionSheet();
    }
    static std::vector<std::string> titles(const pf::ui::AlertPresentation& sheet) {
        std::vector<std::string> out;
        for (long i = 0; i < sheet.numberOfButtons(); ++i) {
            out.push_back(sheet.buttonTitleAtIndex(i));
        }
        return out;
    }
    // The alert views on screen, newest last.
    static std::vector<std::shared_ptr<pf::ui::AlertView>> alerts() {
        std::vector<std::shared_ptr<pf::ui::AlertView>> out;
        for (const auto& shown : pf::ui::AlertPresentation::shown()) {
            if (auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shown)) {
                out.push_back(alert);
            }
        }
        return out;
    }

    PVPhotoAlbumScrollView& album() { return *gallery->photoAlbumView(); }
    PVPhotoScrollView* page(int index) { return album().photoPageWithIndex(index); }
    // Moves the album one page on, as the next button does.
    void showPage(int index) {
        album().moveToPageAtIndex(index, false);
        settle();
    }
    std::string uuidAt(int page) const {
        return gallery->photoEntries().at(size_t(page))->uuid().value_or("");
    }
    std::string photoPath(const std::string& uuid) {
        return journal.package()->packageURL().path() + "/photos/" + uuid + ".jpg";
    }

    std::shared_ptr<entrieslisttest::RecordingReader> reader;
    std::shared_ptr<PhotoGalleryViewController> gallery;
    std::shared_ptr<VLNavigationController> galleryNavigation;
};

}  // namespace photogallerytest
