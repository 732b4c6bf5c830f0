/*
 * Gathers the factories through which the shell makes its screens into one Bindings value. Some
 * are set here as lambdas; the others come from bind functions, most of which are handed the same
 * value. The program passes the result to the shell's screens before it sets the application's
 * delegate.
 */
#include "app/main/ScreenBindings.h"

#include <typeinfo>

#include "screens/browse/CalendarManager.h"
#include "screens/browse/DetailViewController.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/PhotoGalleryViewController.h"
#include "screens/browse/PhotosGridViewController.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/MainShareViewController.h"
#include "screens/entry/TagsEntriesViewController.h"
#include "screens/settings/SettingsViewController.h"
#include "screens/settings/SyncViewController.h"
#include "screens/settings/VLTellAFriend.h"

namespace vlmain {

ShellScreens::Bindings screenBindings() {
    ShellScreens::Bindings b;
    b.entriesList = [](std::optional<int> year, std::optional<std::string> tagName,
                       bool starredOnly) -> ShellScreens::Controller {
        return EntriesViewController::initWithYear(year, std::move(tagName), starredOnly);
    };
    bindEntryReader(b);
    bindEntryEditor(b);
    bindTagScreens(b);
    bindEntrySheets(b);
    bindPhotosGrid(b);
    // Takes no b, so what it binds is not carried in the returned value.
    bindPhotoGallery();
    // Compares the exact dynamic class: an object of a class derived from
    // EntryDisplayManagingController would answer false.
    b.isEntryReader = [](const pf::ui::ViewController& c) {
        return typeid(c) == typeid(EntryDisplayManagingController);
    };
    b.calendarManager = []() -> std::shared_ptr<ShellCalendarManager> {
        return std::make_shared<CalendarManager>();
    };
    bindHomeScreen(b);
    bindSyncSettings(b);
    bindSettingsRoot(b);
    bindTellAFriend(b);
    b.detailPane = []() -> ShellScreens::Controller {
        return std::make_shared<DetailViewController>();
    };
    // Must name the same class that detailPane makes, so change the two together.
    b.isDetailPane = [](const pf::ui::ViewController& c) {
        return typeid(c) == typeid(DetailViewController);
    };
    return b;
}

}  // namespace vlmain
