// One record of a local journal file that disappeared while the Dropbox engine watched
// ("LocalDelete").
#pragma once

#include "VLCore/CoreData/Dropbox/_VLDropboxLocalDelete.h"

class VLDropboxLocalDelete : public _VLDropboxLocalDelete {};
