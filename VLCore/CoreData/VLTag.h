// One tag row of the index ("Tag"): a tag as spelled in an entry file, with its group's
// canonical flag and entry count (kept by the journal index's tag rules).
#pragma once

#include "VLCore/CoreData/_VLTag.h"

class VLTag : public _VLTag {};
