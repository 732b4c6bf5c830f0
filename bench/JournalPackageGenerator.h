// The benchmarks' names for the journal package generator of the demonstration library.
#pragma once

#include "app/demo/JournalPackageGenerator.h"

namespace vlbench {

using vldemo::GeneratedJournal;
using vldemo::generateJournalPackage;
using vldemo::JournalPackageOptions;

}  // namespace vlbench
