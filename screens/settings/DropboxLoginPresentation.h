// How a screen that starts a storage-service link shows the login page: in a navigation stack
// of our own, animated, as a form sheet when the link asks for one (the tablet).
#pragma once

#include <memory>

#include "dropbox/Classes/DBConnectController.h"
#include "platform/ui/ViewController.h"

class VLNavigationController;

// Presents `login`'s screen from `presenter` (over whatever it already presents); the stack.
std::shared_ptr<VLNavigationController> presentDropboxLogin(
    pf::ui::ViewController& presenter, std::shared_ptr<DBConnectController> login, bool formSheet);
