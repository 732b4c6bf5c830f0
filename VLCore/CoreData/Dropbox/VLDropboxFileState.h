// One record of the Dropbox sync state ("FileState"): what the engine last knew of a remote
// file's server copy, and the local date of its last upload.
#pragma once

#include "VLCore/CoreData/Dropbox/_VLDropboxFileState.h"

class VLDropboxFileState : public _VLDropboxFileState {};
