// The demonstration journal: a few hundred entries over several years, written through the
// journal index as the editor saves them, drawn from one seed. Texts in several languages
// (with first lines, emoji and long words), places, weather, 0-6 tags, stars and real
// photographs from the system's wallpaper collection. Screen tests, their pictures, the
// benchmarks and the demo mode all show this journal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class VLJournalEntryFile;
class VLJournalIndex;

namespace vldemo {

// Where the photographs come from: a Debian package of wallpapers (scripts/debian-packages.txt).
inline constexpr const char* kDefaultPhotoDirectory = "/usr/share/backgrounds";

struct DemoJournalOptions {
    size_t entryCount = 300;
    uint32_t seed = 20130301;
    double photoFraction = 0.3;
    // Entries go back this many days from `newest`.
    int days = 4 * 365;
    pf::Date newest = pf::Date::fromUnixTime(1362096000);  // 1 March 2013
    std::string photoDirectory = kDefaultPhotoDirectory;
    // The longest side of a stored photo, in pixels (the photo processor keeps within 1600).
    int photoSide = 800;
    // The photographs as loadDemoPhotos(photoDirectory, photoSide) gives them, when the caller
    // keeps them across journals (decoding the originals costs more than writing the entries);
    // loaded from photoDirectory when null.
    std::shared_ptr<const std::vector<pf::Value::Data>> photos;
};

struct DemoJournal {
    std::vector<std::string> entryIDs;  // newest first
    size_t photoCount = 0;
};

// The JPEG files of `directory` (sorted by name), each decoded, reduced to `side` and encoded
// again; nullopt with an error naming the folder and the package when there are none.
std::optional<std::vector<pf::Value::Data>> loadDemoPhotos(const std::string& directory, int side,
                                                           pf::Error* error = nullptr);

// One generated entry (not saved): text, date, star, tags, place, weather and maybe a photo
// from `photos`.
class DemoEntryMaker {
  public:
    DemoEntryMaker(uint32_t seed, std::vector<pf::Value::Data> photos, double photoFraction = 0.3);
    std::shared_ptr<VLJournalEntryFile> makeEntry(pf::Date creationDate);

  private:
    std::string makeText();
    std::mt19937 random_;
    std::vector<pf::Value::Data> photos_;
    std::vector<std::string> tagPool_;
    double photoFraction_;
};

// Saves the journal's entries through `index` (main thread). Fails, with the error filled,
// when the photographs are missing or a save fails.
std::optional<DemoJournal> writeDemoJournal(VLJournalIndex& index,
                                            const DemoJournalOptions& options,
                                            pf::Error* error = nullptr);

}  // namespace vldemo
