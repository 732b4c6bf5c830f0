/*
 * Builds varied journal entries from a seeded random generator and saves them through a journal
 * index. writeDemoJournal takes photographs from its options or from loadDemoPhotos, hands them to
 * a DemoEntryMaker, draws and sorts the dates, then makes and saves one entry per date. Within the
 * maker all choices, including those of the prose helpers, draw from the same `random_`, so the
 * order of draws is part of the result. Adding, removing or moving a draw, or changing the length
 * of a table, gives different entries for the same seed.
 */
#include "app/demo/DemoJournal.h"

#include <algorithm>
#include <set>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/demo/JournalPackageGenerator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TimeZone.h"
#include "platform/graphics/Image.h"

namespace vldemo {

namespace {

// A title and its text are kept apart because makeText uses them in two ways: joined by a line
// break, or the title alone above generated prose.
struct Story {
    const char* title;
    const char* body;
};

// First lines and paragraphs in the languages the journal is written in.
constexpr Story kStories[] = {
    {"Market day", "Bought bread, cheese and far too many tomatoes. The baker remembered us."},
    {"Sonntag am See",
     "Wir sind um den ganzen See gelaufen. Die Donaudampfschifffahrtsgesellschaft hat ihre "
     "Saison eröffnet, und am Steg gab es Apfelstrudel."},
    {"Petit déjeuner à Lyon",
     "Café crème, croissant, et une longue conversation sur l'été prochain. Il pleuvait à "
     "verse, mais personne n'était pressé."},
    {"Paseo por el río",
     "La tarde fue tranquila; caminamos hasta el puente viejo y volvimos "
     "de noche, cansados pero contentos."},
    {"雨の日の図書館", "午後はずっと図書館で本を読んでいた。窓の外では雨が静かに降っていた。"},
    {"Прогулка по набережной",
     "Вечером гуляли вдоль реки. Было холодно, но очень красиво: огни отражались в воде."},
    {"Καλοκαίρι στη θάλασσα", "Κολυμπήσαμε μέχρι το βράχο και φάγαμε καρπούζι στην άμμο."},
    {"Birthday 🎂🎉", "Cake, candles and a very loud song. 🎈 Grandma called from Porto 📞."},
    {"Run 🏃‍♀️ 10 km",
     "New best time! Legs heavy at kilometre seven, then the music helped. 💪🏽"},
    {"Ideas for the garden",
     "Raised beds by the fence, herbs near the kitchen door, and a "
     "bench under the plum tree."},
    {"Kopfsteinpflasterstraßenbahnhaltestelle",
     "Das längste Wort des Tages, gelesen auf einem Schild in der Altstadt."},
    {"Late train", "Forty minutes on the platform. Finished the book, started another."},
};

// Paragraphs without a title line.
constexpr const char* kPlainTexts[] = {
    "Quiet day at home. Tidied the desk, answered letters, cooked soup.",
    "Nous avons enfin repeint la cuisine. Jaune pâle, comme prévu.",
    "Heute nichts Besonderes. Regen, Tee, ein gutes Buch. ☕📚",
    "今日は早起きして公園を散歩した。桜がもうすぐ咲きそうだ。🌸",
    "Pneumonoultramicroscopicsilicovolcanoconiosis was the word of the day in the quiz.",
    "👍🏼🇵🇹🌊☀️ Lisbon again, at last.",
};

// Texts that start with Markdown marks: never a bold first line.
constexpr const char* kMarkdownTexts[] = {
    "# Packing list\n- passport\n- charger\n- the good socks",
    "- call the plumber\n- buy stamps\n- return library books",
    "> The best way out is always through.\n\nRead it on a postcard today.",
    "* Monday: dentist\n* Tuesday: piano\n* Friday: dinner with Ana",
    "\tIndented note from the old notebook.\nSecond line of it.",
};

// Lines of more than a hundred characters: too long for a bold first line.
constexpr const char* kLongFirstLine =
    "This first line goes on and on, past every sensible length for a title, so that the cell "
    "must not make it bold at all\nAnd then the rest of the entry follows on its own line.";

// Added to the generated pool by the constructor, so that accents, another script and a very long
// word turn up among the plain English tags.
constexpr const char* kExtraTags[] = {"Café",  "Reise",       "家族",
                                      "Sport", "Photography", "Kindergartengeburtstagsfeier"};

// The zone stands beside the coordinates so that an entry's time zone agrees with its location. An
// empty `placeName` is stored as an empty string; its key is not left out.
struct Place {
    const char* placeName;
    const char* locality;
    const char* area;
    const char* country;
    double latitude, longitude;
    const char* zone;
};

constexpr Place kPlaces[] = {
    {"Praça do Comércio", "Lisbon", "Lisboa", "Portugal", 38.7075, -9.1364, "Europe/Lisbon"},
    {"Alexanderplatz", "Berlin", "Berlin", "Germany", 52.5219, 13.4132, "Europe/Berlin"},
    {"Vieux Lyon", "Lyon", "Rhône", "France", 45.7622, 4.8271, "Europe/Paris"},
    {"Shibuya Crossing", "Tokyo", "Tokyo", "Japan", 35.6595, 139.7005, "Asia/Tokyo"},
    {"", "Bergen", "Vestland", "Norway", 60.3913, 5.3221, "Europe/Oslo"},
    {"Golden Gate Park", "San Francisco", "California", "United States", 37.7694, -122.4862,
     "America/Los_Angeles"},
    {"Plaka", "Athens", "Attica", "Greece", 37.9715, 23.7257, "Europe/Athens"},
};

// Both strings go into an entry's weather unchanged, so "na.png" gives weather with an empty
// description.
struct Sky {
    const char* icon;  // the service's icon name
    const char* description;
};

// Service icons covering every one of our weather symbols.
constexpr Sky kSkies[] = {
    {"clear.png", "Clear"},
    {"clearn.png", "Clear"},
    {"cloudy.png", "Cloudy"},
    {"cloudyn.png", "Cloudy"},
    {"dust.png", "Dust"},
    {"fair.png", "Fair"},
    {"fdrizzle.png", "Drizzle"},
    {"flurries.png", "Flurries"},
    {"fog.png", "Fog"},
    {"fogn.png", "Fog"},
    {"freezingrain.png", "Freezing Rain"},
    {"hazy.png", "Hazy"},
    {"hazyn.png", "Hazy"},
    {"mcloudy.png", "Mostly Cloudy"},
    {"mcloudyn.png", "Mostly Cloudy"},
    {"na.png", ""},
    {"pcloudyr.png", "Partly Cloudy"},
    {"rain.png", "Rain"},
    {"rainandsnown.png", "Rain and Snow"},
    {"rainn.png", "Rain"},
    {"rainw.png", "Rain and Wind"},
    {"showers.png", "Showers"},
    {"sleet.png", "Sleet"},
    {"sleetn.png", "Sleet"},
    {"sleetsnow.png", "Sleet and Snow"},
    {"smoke.png", "Smoke"},
    {"snow.png", "Snow"},
    {"snown.png", "Snow"},
    {"snowshowers.png", "Snow Showers"},
    {"blowingsnow.png", "Blowing Snow"},
    {"tstorm.png", "Thunderstorms"},
    {"tstormn.png", "Thunderstorms"},
    {"wind.png", "Windy"},
};

// Takes exactly one draw. The length comes from the array's type, so a table can grow without a
// change here, but the same draw may then pick another item.
template <typename T, size_t N>
const T& pick(std::mt19937& random, const T (&items)[N]) {
    return items[random() % N];
}

// Only what follows the last dot counts, in either case: "lake.JPG" passes, "lake.jpg.txt" and a
// name without a dot do not.
bool isJPEGName(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string extension = name.substr(dot + 1);
    // The parameter is an unsigned char because `std::tolower` is undefined for negative values,
    // which a plain char may hold for bytes outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == "jpg" || extension == "jpeg";
}

pf::Error missingPhotos(const std::string& directory, const std::string& reason) {
    return pf::Error(pf::kCocoaErrorDomain, pf::kFileReadNoSuchFileError,
                     "The demonstration photographs are missing",
                     reason + " in " + directory +
                         " (install the package lomiri-wallpapers-16.04: scripts/bootstrap)");
}

}  // namespace

std::optional<std::vector<pf::Value::Data>> loadDemoPhotos(const std::string& directory, int side,
                                                           pf::Error* error) {
    std::vector<pf::Value::Data> photos;
    auto names = pf::FileManager::contentsOfDirectory(directory);
    if (!names) {
        if (error) {
            *error = missingPhotos(directory, "No such folder");
        }
        return std::nullopt;
    }
    // A folder listing has no promised order. Entries pick photographs by index, so without
    // sorting the same seed could show different pictures on another machine.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        if (!isJPEGName(name)) {
            continue;
        }
        auto image = pf::Image::reducedImageWithContentsOfFile(directory + "/" + name, side / 2);
        // A file that cannot be decoded is passed over, as is one that cannot be encoded below;
        // neither makes the whole load fail.
        if (!image) {
            continue;
        }
        if (auto jpeg = image->JPEGRepresentation(0.8)) {
            photos.push_back(std::move(*jpeg));
        }
    }
    // Reached both when no name fits and when every fitting file failed, so a returned list holds
    // at least one photograph.
    if (photos.empty()) {
        if (error) {
            *error = missingPhotos(directory, "No readable JPEG photographs");
        }
        return std::nullopt;
    }
    return photos;
}

// The generated pool has the twelve plain stems and the same twelve with a 1 behind them; with the
// six extra tags that makes 30 different names. makeEntry needs at least six.
DemoEntryMaker::DemoEntryMaker(uint32_t seed, std::vector<pf::Value::Data> photos,
                               double photoFraction)
    : random_(seed),
      photos_(std::move(photos)),
      tagPool_(makeTagPool(24)),
      photoFraction_(photoFraction) {
    tagPool_.insert(tagPool_.end(), std::begin(kExtraTags), std::end(kExtraTags));
}

std::string DemoEntryMaker::makeText() {
    // One roll of twenty picks the kind: 0-6 a story, 7-9 a plain paragraph, 10-11 Markdown, 12
    // the long first line, 13-15 prose under a title and 16-19 prose alone. That makes 35, 15, 10,
    // 5, 15 and 20 per cent.
    unsigned kind = random_() % 20;
    if (kind < 7) {
        const Story& story = pick(random_, kStories);
        return std::string(story.title) + "\n" + story.body;
    }
    if (kind < 10) {
        return pick(random_, kPlainTexts);
    }
    if (kind < 12) {
        return pick(random_, kMarkdownTexts);
    }
    if (kind == 12) {
        return kLongFirstLine;
    }
    // Longer prose, sometimes under a title.
    std::string prose = diaryText(random_, diaryTextLength(random_));
    // The prose is already drawn when the title is picked; doing it the other way round would
    // change both for a given seed.
    if (kind < 16) {
        return std::string(pick(random_, kStories).title) + "\n\n" + prose;
    }
    return prose;
}

std::shared_ptr<VLJournalEntryFile> DemoEntryMaker::makeEntry(pf::Date creationDate) {
    auto entry = VLJournalEntryFile::emptyJournalEntry();
    entry->setCreationDate(creationDate);
    // With no photographs the check stops before the draw, so a journal without them takes a
    // different course through the generator and gets other texts, too. `photoFraction_` must lie
    // between 0 and 1, as the distribution requires.
    bool photo = !photos_.empty() && std::bernoulli_distribution(photoFraction_)(random_);
    // A photo without words now and then, as a snapshot is saved.
    bool textless = photo && random_() % 4 == 0;
    // An entry without words skips makeText and all its draws.
    entry->setString(textless ? std::string() : makeText());
    entry->setIsStarred(random_() % 8 == 0);

    // The set drops repeated picks, so the loop runs until it has `n` different tags, 0 to 6. It
    // ends only because the pool has more names than that. The tags reach the entry sorted by
    // their bytes, not in the order drawn.
    std::set<std::string> tags;
    for (size_t n = random_() % 7; tags.size() < n;) {
        tags.insert(tagPool_[random_() % tagPool_.size()]);
    }
    if (!tags.empty()) {
        entry->setTags(std::vector<std::string>(tags.begin(), tags.end()));
    }
    // Weather is drawn only for an entry with a place: six in ten have a place and three quarters
    // of those have weather, 45 per cent of all.
    if (random_() % 10 < 6) {
        const Place& place = pick(random_, kPlaces);
        entry->setLocation(pf::Value::Dictionary{{"Place Name", pf::Value(place.placeName)},
                                                 {"Locality", pf::Value(place.locality)},
                                                 {"Administrative Area", pf::Value(place.area)},
                                                 {"Country", pf::Value(place.country)},
                                                 {"Latitude", pf::Value(place.latitude)},
                                                 {"Longitude", pf::Value(place.longitude)}});
        entry->setTimeZone(pf::TimeZone::named(place.zone));
        if (random_() % 4 != 0) {
            const Sky& sky = pick(random_, kSkies);
            // Gives -8 to 31. The cast comes before the subtraction because unsigned arithmetic
            // would wrap around for draws below 8.
            int celsius = int(random_() % 40) - 8;
            // Both temperatures are stored as strings. The conversion is in whole numbers and
            // drops the fraction before adding 32: 21 gives 189 / 5 = 37, then 69, and -8 gives
            // -72 / 5 = -14, then 18.
            entry->setWeather(pf::Value::Dictionary{
                {"Celsius", pf::Value(std::to_string(celsius))},
                {"Fahrenheit", pf::Value(std::to_string(celsius * 9 / 5 + 32))},
                {"Description", pf::Value(sky.description)},
                {"IconName", pf::Value(sky.icon)}});
        }
    }
    if (photo) {
        // `photo` is true only when `photos_` holds something, so the remainder is never taken by
        // zero.
        entry->setContentOfAttachment(photos_[random_() % photos_.size()], VLEntryFileTypePhoto);
    }
    return entry;
}

std::optional<DemoJournal> writeDemoJournal(VLJournalIndex& index,
                                            const DemoJournalOptions& options, pf::Error* error) {
    std::vector<pf::Value::Data> photos;
    // The caller's list is copied, because the maker keeps photographs of its own while the shared
    // list stays as it is for the next journal. A null or empty list leads to the folder instead,
    // and with a fraction of 0 neither is touched.
    if (options.photoFraction > 0 && options.photos && !options.photos->empty()) {
        photos = *options.photos;
    } else if (options.photoFraction > 0) {
        auto loaded = loadDemoPhotos(options.photoDirectory, options.photoSide, error);
        // `error` was filled by loadDemoPhotos, and no entry has been saved yet.
        if (!loaded) {
            return std::nullopt;
        }
        photos = std::move(*loaded);
    }
    DemoEntryMaker maker(options.seed, std::move(photos), options.photoFraction);
    // Dates have a generator of their own, started from a changed seed, so drawing them does not
    // shift the maker's choices.
    std::mt19937 dates(options.seed ^ 0x5eedu);
    // The days become a double before the multiplication, so a long span cannot overflow an int.
    // The default 1460 days make 126,144,000 seconds.
    const double span = double(options.days) * 86400;
    const double newest = options.newest.timeIntervalSinceReferenceDate();
    std::vector<double> when;
    for (size_t i = 0; i < options.entryCount; ++i) {
        when.push_back(newest - std::uniform_real_distribution<double>(0, span)(dates));
    }
    // Sorting comes before any entry is made, so entries are generated, saved and listed newest
    // first.
    std::sort(when.begin(), when.end(), std::greater<>());
    DemoJournal journal;
    for (double date : when) {
        auto entry = maker.makeEntry(pf::Date(date));
        // The first failed save ends the run. Entries saved before it are not taken back here, and
        // the caller gets the error without their identifiers.
        if (!index.saveEntryFile(*entry, error)) {
            return std::nullopt;
        }
        // makeEntry does not report whether it chose a photograph, so the entry itself is asked.
        if (entry->contentOfAttachmentNamed(VLEntryFileTypePhoto)) {
            ++journal.photoCount;
        }
        journal.entryIDs.push_back(entry->uuid());
    }
    return journal;
}

}  // namespace vldemo
