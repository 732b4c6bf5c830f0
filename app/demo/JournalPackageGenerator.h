// Generates journal packages: entry files as the application writes them, with text lengths
// spread as diaries have them, 30 % with a photo, 0-5 tags from a pool of 100 (one tag on most
// entries), some places, weather and stars. Deterministic for a given seed. The benchmarks
// write whole packages with it; the demonstration journal draws its words and tags from it.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/URL.h"

class VLJournalEntryFile;

namespace vldemo {

struct JournalPackageOptions {
    size_t entryCount = 1000;
    double photoFraction = 0.3;
    size_t tagPoolSize = 100;
    size_t photoBytes = 16 * 1024;  // never decoded by the index; size only matters for I/O
    uint32_t seed = 20130301;
};

struct GeneratedJournal {
    std::shared_ptr<VLJournalPackageFile> package;
    std::vector<std::string> entryIDs;  // in creation order
    std::vector<std::string> tagPool;
    size_t photoCount = 0;
    size_t taggedEntryCount = 0;
    size_t tagLinkCount = 0;
    uint64_t plistBytes = 0;
    uint64_t textBytes = 0;
};

// A diary entry's length in bytes: most are a few hundred characters, some run to pages.
size_t diaryTextLength(std::mt19937& random);
// English diary prose of about `target` bytes, in sentences and paragraphs.
std::string diaryText(std::mt19937& random, size_t target);
// "Travel", "Work", ... then "Travel1", "Work1", ...
std::vector<std::string> makeTagPool(size_t size);

// Writes a new package at `packageURL` (which must not hold one yet). The files are written
// directly, without coordination, as a sync would have delivered them.
GeneratedJournal generateJournalPackage(const pf::URL& packageURL,
                                        const JournalPackageOptions& plan = {});

}  // namespace vldemo
