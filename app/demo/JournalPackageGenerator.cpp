/*
 * Makes diary text, tags and photo-like bytes from a random generator and writes whole journal
 * packages with them. The work is in `detail`; the small functions after it open the text and tag
 * helpers to other callers. generateJournalPackage opens the package, creates its folders,
 * prepares the tag pool and one photo, then fills, serializes and writes each entry in turn. A
 * single generator runs through all these steps, so their order decides what a seed produces.
 * fillEntry adds to the totals in the GeneratedJournal as it goes and reads the tag pool from it,
 * so the pool must be ready first.
 */
#include "app/demo/JournalPackageGenerator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Value.h"

namespace vldemo {

namespace detail {

// The order carries meaning: makeText weights each word by its place, so moving one changes how
// often it appears. No word may be empty, since makeText capitalizes the first character. The list
// is built once, on the first call.
const std::vector<std::string>& words() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> w = {
            "the",      "and",       "a",      "to",         "of",      "I",        "in",
            "was",      "it",        "we",     "that",       "with",    "for",      "on",
            "my",       "at",        "today",  "morning",    "evening", "walked",   "coffee",
            "friends",  "dinner",    "work",   "meeting",    "rain",    "sun",      "long",
            "quiet",    "harbour",   "train",  "city",       "read",    "book",     "wrote",
            "thought",  "about",     "new",    "project",    "family",  "called",   "mother",
            "garden",   "market",    "bread",  "cheese",     "river",   "bridge",   "tired",
            "happy",    "finally",   "little", "old",        "street",  "music",    "played",
            "piano",    "kids",      "school", "weekend",    "trip",    "hotel",    "beach",
            "mountain", "snow",      "cold",   "warm",       "night",   "sleep",    "early",
            "late",     "lunch",     "office", "colleague",  "idea",    "plan",     "budget",
            "doctor",   "running",   "five",   "kilometres", "slowly",  "dog",      "cat",
            "park",     "photos",    "camera", "light",      "because", "although", "maybe",
            "tomorrow", "yesterday", "week",   "month",      "year"};
        return w;
    }();
    return list;
}

const std::vector<std::string>& places() {
    static const std::vector<std::string> list = {"Lisbon", "Porto",  "Berlin", "Hamburg",
                                                  "Oslo",   "Bergen", "Lyon",   "Toulouse"};
    return list;
}

// A diary entry's length in bytes: most are a few hundred characters, some run to pages.
size_t textLength(std::mt19937& random) {
    // The median is 450 bytes, and about two thirds of the draws fall between 183 and 1107. The
    // long tail is cut at 12000, and very short draws are raised to 12.
    std::lognormal_distribution<double> length(std::log(450.0), 0.9);
    return std::clamp<size_t>(static_cast<size_t>(length(random)), 12, 12000);
}

// Adds words until `target` is reached, so the length is near the target, not equal to it: the
// last word and its separator may overrun. A target of 0 gives just ".".
std::string makeText(std::mt19937& random, size_t target) {
    const auto& w = words();
    std::vector<double> weights;
    for (size_t rank = 1; rank <= w.size(); ++rank) {
        // The weight is one over the rank, so "the" comes twice as often as "and" and three times
        // as often as "a", roughly as words are spread in real prose.
        weights.push_back(1.0 / static_cast<double>(rank));
    }
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::string text;
    bool sentenceStart = true;
    while (text.size() < target) {
        std::string word = w[pick(random)];
        if (sentenceStart) {
            word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            sentenceStart = false;
        }
        text += word;
        // Three rolls in forty end a sentence, which makes about 13 words each. One of those
        // three, 0, also ends the paragraph.
        unsigned r = random() % 40;
        if (r < 3) {
            text += r == 0 ? ".\n\n" : ". ";
            sentenceStart = true;
        } else {
            text += ' ';
        }
    }
    // Trimming puts the closing full stop directly behind the text instead of after a space or on
    // a line of its own.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text + ".";
}

std::vector<std::string> makeTagPool(size_t size) {
    static const char* stems[] = {"Travel", "Work",   "Family", "Food",  "Running", "Books",
                                  "Music",  "Garden", "Kids",   "Ideas", "Health",  "Movies"};
    std::vector<std::string> pool;
    // The remainder picks the stem and the quotient the number: 0 gives "Travel", 12 gives
    // "Travel1" and 25 gives "Work2". No name occurs twice, which the loops that collect different
    // tags rely on.
    for (size_t i = 0; pool.size() < size; ++i) {
        std::string name = stems[i % std::size(stems)];
        if (i >= std::size(stems)) {
            name += std::to_string(i / std::size(stems));
        }
        pool.push_back(name);
    }
    return pool;
}

// 0 tags for 10 %, one for 60 %, two to five for the rest.
size_t tagCount(std::mt19937& random) {
    unsigned r = random() % 100;
    if (r < 10) {
        return 0;
    }
    if (r < 70) {
        return 1;
    }
    // Gives 2 to 5, each equally likely.
    return 2 + random() % 4;
}

void writeBytes(const std::string& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Noise between JPEG start and end markers.
std::vector<uint8_t> makePhoto(std::mt19937& random, size_t bytes) {
    // Four bytes are the least that hold both two-byte markers without overlap; a smaller request
    // is raised to that.
    std::vector<uint8_t> photo(std::max<size_t>(bytes, 4));
    for (auto& b : photo) {
        b = static_cast<uint8_t>(random());
    }
    // The markers are set after the noise, which would otherwise overwrite them.
    photo[0] = 0xFF;
    photo[1] = 0xD8;
    photo[photo.size() - 2] = 0xFF;
    photo[photo.size() - 1] = 0xD9;
    return photo;
}

// Text, star, tags and (for six in ten) place and weather of one generated entry.
template <typename PickTag>
void fillEntry(VLJournalEntryFile& entry, std::mt19937& random, PickTag& pickTag,
               GeneratedJournal& out) {
    std::string text = makeText(random, textLength(random));
    // Counted before the move below, after which the size of `text` can no longer be relied on.
    out.textBytes += text.size();
    entry.setString(std::move(text));
    entry.setIsStarred(random() % 10 == 0);

    std::set<std::string> tags;
    // Repeated picks are dropped by the set, so the pool must hold at least five different names,
    // the most that tagCount asks for; with fewer this loop might not end.
    for (size_t n = tagCount(random); tags.size() < n;) {
        tags.insert(out.tagPool[pickTag(random)]);
    }
    if (!tags.empty()) {
        entry.setTags(std::vector<std::string>(tags.begin(), tags.end()));
        // An entry with three tags adds one to the first count and three to the second.
        ++out.taggedEntryCount;
        out.tagLinkCount += tags.size();
    }
    if (random() % 10 < 6) {
        const std::string& place = places()[random() % places().size()];
        // The coordinates are drawn apart from the name, latitude 40.00 to 59.99 and longitude
        // 0.00 to 19.99, so they do not mark the named city. The weather below is the same every
        // time and takes no draw.
        entry.setLocation(pf::Value::Dictionary{
            {"Place Name", pf::Value(place + " Centre")},
            {"Locality", pf::Value(place)},
            {"Country", pf::Value("Somewhere")},
            {"Latitude", pf::Value(40.0 + static_cast<double>(random() % 2000) / 100.0)},
            {"Longitude", pf::Value(static_cast<double>(random() % 2000) / 100.0)}});
        entry.setWeather(pf::Value::Dictionary{{"Celsius", pf::Value("14")},
                                               {"Fahrenheit", pf::Value("57")},
                                               {"Description", pf::Value("Partly Cloudy")},
                                               {"IconName", pf::Value("pcloudy")}});
    }
}

}  // namespace detail

size_t diaryTextLength(std::mt19937& random) {
    return detail::textLength(random);
}

std::string diaryText(std::mt19937& random, size_t target) {
    return detail::makeText(random, target);
}

// The `detail::` is needed: without it the name would mean this function and the call would never
// end.
std::vector<std::string> makeTagPool(size_t size) {
    return detail::makeTagPool(size);
}

// Writes a new package at `packageURL` (which must not hold one yet). The files are written
// directly, without coordination, as a sync would have delivered them.
GeneratedJournal generateJournalPackage(const pf::URL& packageURL,
                                        const JournalPackageOptions& plan) {
    GeneratedJournal out;
    out.package = VLJournalPackageFile::initWithURL(packageURL, true);
    // The result then has a null `package` and empty lists, which is how a caller can tell that
    // nothing was written.
    if (!out.package) {
        return out;
    }
    const std::string entriesDir = packageURL.appendingPathComponent("entries", true).path();
    const std::string photosDir = packageURL.appendingPathComponent("photos", true).path();
    pf::FileManager::createDirectory(entriesDir, true);
    pf::FileManager::createDirectory(photosDir, true);

    std::mt19937 random(plan.seed);
    out.tagPool = detail::makeTagPool(plan.tagPoolSize);
    std::vector<double> tagWeights;
    for (size_t rank = 1; rank <= out.tagPool.size(); ++rank) {
        // One over the square root falls more gently than the weights of the words: the fourth tag
        // is half as likely as the first, the hundredth a tenth. There is one weight per tag, so a
        // drawn index always fits the pool.
        tagWeights.push_back(1.0 / std::sqrt(static_cast<double>(rank)));
    }
    std::discrete_distribution<size_t> pickTag(tagWeights.begin(), tagWeights.end());
    std::bernoulli_distribution hasPhoto(plan.photoFraction);

    // All entries with a photo get these same bytes, made once. They come from the shared
    // generator, so another `photoBytes` also changes the entries that follow.
    const std::vector<uint8_t> photo = detail::makePhoto(random, plan.photoBytes);

    // About two entries a day, going back from early 2013.
    double date = pf::Date::fromUnixTime(1362096000).timeIntervalSinceReferenceDate();
    for (size_t i = 0; i < plan.entryCount; ++i) {
        VLJournalEntryFile entry;
        // Each entry is between one hour and just under 25 hours older than the one before, 13
        // hours on average, so no two share a date.
        date -= 3600.0 + static_cast<double>(random() % (24 * 3600));
        entry.setCreationDate(pf::Date(date));
        detail::fillEntry(entry, random, pickTag, out);

        auto data = VLJournalEntryFile::serializePropertyList(entry.plistFromValues());
        // An entry that cannot be serialized gets no file, no photo and no place in `entryIDs`.
        if (!data) {
            continue;
        }
        // The identifier names both files, and the shared name is all that ties a photo to its
        // entry here.
        const std::string& id = entry.uuid();
        detail::writeBytes(entriesDir + "/" + id + ".vlentry", data->data(), data->size());
        out.plistBytes += data->size();
        if (hasPhoto(random)) {
            detail::writeBytes(photosDir + "/" + id + ".jpg", photo.data(), photo.size());
            ++out.photoCount;
        }
        out.entryIDs.push_back(id);
    }
    return out;
}

}  // namespace vldemo
