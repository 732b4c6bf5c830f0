/*
 * Reads the Exif metadata of a JPEG into property dictionaries and writes such dictionaries back,
 * using libexif for the Exif block and its own code for the JPEG segments around it. For reading,
 * load parses the data, and properties turns the entries of three folders into values, while
 * orientation fetches a single tag. For writing, replacingProperties splits the file into
 * segments, has exifSegmentBytes build a new block through Writer, and lets spliceExif put it in
 * place of the old one. The old block is not merged, so tags absent from the dictionary are lost,
 * but the compressed image data is copied unchanged.
 */
#include "platform/graphics/ExifMetadata.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/JPEGCodec.h"

namespace pf::ExifMetadata {
namespace {

struct DataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, DataDeleter>;

// Loads only what is there: the library's option to complete the data would invent
// missing mandatory tags (a current date among them).
ExifDataPtr load(std::span<const uint8_t> jpeg) {
    // Callers take a null result as an image without metadata. A JPEG that has no Exif segment
    // still gives an object, with empty folders.
    if (!JPEGCodec::isJPEG(jpeg)) {
        return nullptr;
    }
    ExifDataPtr data(exif_data_new());
    if (!data) {
        return nullptr;
    }
    // This has to precede the load, because the library completes the data as part of loading.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), jpeg.data(), unsigned(jpeg.size()));
    return data;
}

constexpr const char* kGPSPrefix = "GPS";

// These tags describe the layout of one particular file, such as offsets and lengths, or hold a
// maker's opaque block that may contain offsets of its own. They would be wrong in another file,
// so both reading and writing leave them out.
bool isStructuralTag(ExifTag tag) {
    switch (tag) {
        case EXIF_TAG_EXIF_IFD_POINTER:
        case EXIF_TAG_GPS_INFO_IFD_POINTER:
        case EXIF_TAG_INTEROPERABILITY_IFD_POINTER:
        case EXIF_TAG_JPEG_INTERCHANGE_FORMAT:
        case EXIF_TAG_JPEG_INTERCHANGE_FORMAT_LENGTH:
        case EXIF_TAG_MAKER_NOTE:
            return true;
        default:
            return false;
    }
}

// A zero denominator gives 0 instead of infinity or NaN, which keeps the values usable as ordinary
// numbers.
double rationalValue(ExifRational r) {
    return r.denominator ? double(r.numerator) / r.denominator : 0;
}
double rationalValue(ExifSRational r) {
    return r.denominator ? double(r.numerator) / r.denominator : 0;
}

// One number of an entry, by component index.
double numberAt(const ExifEntry* e, ExifByteOrder order, unsigned i) {
    // No range check happens here: the caller makes sure component `i` exists. Rationals take 8
    // bytes, so the third one starts at byte 16. Numbers of several bytes are read in the byte
    // order of the file.
    const unsigned char* p = e->data + i * exif_format_get_size(e->format);
    switch (e->format) {
        case EXIF_FORMAT_BYTE:
        case EXIF_FORMAT_UNDEFINED:
            return p[0];
        case EXIF_FORMAT_SBYTE:
            return static_cast<signed char>(p[0]);
        case EXIF_FORMAT_SHORT:
            return exif_get_short(p, order);
        case EXIF_FORMAT_SSHORT:
            return exif_get_sshort(p, order);
        case EXIF_FORMAT_LONG:
            return exif_get_long(p, order);
        case EXIF_FORMAT_SLONG:
            return exif_get_slong(p, order);
        case EXIF_FORMAT_RATIONAL:
            return rationalValue(exif_get_rational(p, order));
        case EXIF_FORMAT_SRATIONAL:
            return rationalValue(exif_get_srational(p, order));
        default:
            return 0;
    }
}

// Decides whether a component becomes an integer or a floating-point value. Undefined bytes count
// as integers, matching numberAt, which returns them as 0 to 255.
bool isIntegerFormat(ExifFormat format) {
    return format == EXIF_FORMAT_BYTE || format == EXIF_FORMAT_SBYTE ||
           format == EXIF_FORMAT_UNDEFINED || format == EXIF_FORMAT_SHORT ||
           format == EXIF_FORMAT_SSHORT || format == EXIF_FORMAT_LONG ||
           format == EXIF_FORMAT_SLONG;
}

// Returns nullopt for entries that are empty, inconsistent or opaque, and properties then skips
// them. Text becomes a string, a single component a plain number and several components an array,
// apart from the GPS positions and times handled below.
std::optional<Value> entryValue(const ExifEntry* e, ExifByteOrder order, bool gps) {
    if (!e->data || e->size == 0) {
        return std::nullopt;
    }
    unsigned itemSize = exif_format_get_size(e->format);
    if (e->format == EXIF_FORMAT_ASCII) {
        // The string is built from the stated size because the data may lack its terminating NUL;
        // it is then cut at the first NUL. Four bytes of "Abc" and a NUL give three characters.
        std::string text(reinterpret_cast<const char*>(e->data), e->size);
        text.resize(std::strlen(text.c_str()));
        return Value(text);
    }
    // numberAt trusts the component count, so it is compared with the byte size first: three
    // rationals need 24 bytes.
    if (itemSize == 0 || e->components == 0 || e->size < e->components * itemSize) {
        return std::nullopt;
    }
    if ((e->format == EXIF_FORMAT_UNDEFINED || e->format == EXIF_FORMAT_BYTE) &&
        e->components > 64) {
        return std::nullopt;  // opaque blobs (user comments, tables) are not carried over
    }
    // Tag numbers have a meaning only within their folder, so the GPS tags are compared only when
    // the entry comes from the GPS folder.
    if (gps && e->components == 3 && e->format == EXIF_FORMAT_RATIONAL) {
        double a = numberAt(e, order, 0), b = numberAt(e, order, 1), c = numberAt(e, order, 2);
        if (e->tag == EXIF_TAG_GPS_LATITUDE || e->tag == EXIF_TAG_GPS_LONGITUDE ||
            e->tag == EXIF_TAG_GPS_DEST_LATITUDE || e->tag == EXIF_TAG_GPS_DEST_LONGITUDE) {
            // Degrees, minutes and seconds become decimal degrees: 52, 30 and 36 give 52 + 0.5 +
            // 0.01 = 52.51. The result carries no sign; the hemisphere is in the matching Ref tag.
            return Value(a + b / 60 + c / 3600);
        }
        if (e->tag == EXIF_TAG_GPS_TIME_STAMP) {
            char text[32];
            // 9, 5 and 7.5 give "09:05:07.50", the form writeGPS reads back.
            std::snprintf(text, sizeof text, "%02d:%02d:%05.2f", int(a), int(b), c);
            return Value(std::string(text));
        }
    }
    auto one = [&](unsigned i) {
        double n = numberAt(e, order, i);
        return isIntegerFormat(e->format) ? Value(int64_t(n)) : Value(n);
    };
    if (e->components == 1) {
        return one(0);
    }
    Value::Array items;
    for (unsigned i = 0; i < e->components; ++i) {
        items.push_back(one(i));
    }
    return Value(std::move(items));
}

// Gives the dictionary key of a tag, or an empty string when the library knows no name for it in
// this folder. GPS names lose their prefix, so GPSLatitude becomes Latitude. The version tag is
// the exception and gets a fixed key, which writeGPS also uses.
std::string keyForTag(ExifTag tag, ExifIfd ifd) {
    const char* name = exif_tag_get_name_in_ifd(tag, ifd);
    if (!name) {
        return {};
    }
    std::string key = name;
    if (ifd == EXIF_IFD_GPS) {
        if (tag == EXIF_TAG_GPS_VERSION_ID) {
            return "GPSVersion";
        }
        if (key.rfind(kGPSPrefix, 0) == 0) {
            key.erase(0, 3);
        }
    }
    return key;
}

// --- writing ---

struct Writer {
    // Borrowed from exifSegmentBytes, which keeps the data alive while the writer is in use.
    ExifData* data;
    // Must be the allocator the data was created with: entries made here are later freed by the
    // library along with their folders.
    ExifMem* mem;
    // Has to equal the byte order set on `data`. Numbers are encoded here as raw bytes, so a
    // mismatch would make readers see them swapped.
    ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;

    // Returns an entry with its tag set but no value yet, or nullptr. The folder owns it, so the
    // caller must not release it, and should either fill it or remove it from the folder.
    ExifEntry* newEntry(ExifIfd ifd, ExifTag tag) {
        ExifContent* folder = data->ifd[ifd];
        // A damaged segment can list a tag more than once.
        while (ExifEntry* old = exif_content_get_entry(folder, tag)) {
            exif_content_remove_entry(folder, old);
        }
        ExifEntry* e = exif_entry_new_mem(mem);
        if (!e) {
            return nullptr;
        }
        // The tag goes on first: the folder refuses a second entry of a tag, and without it
        // the new entry would be taken for tag 0.
        e->tag = tag;
        exif_content_add_entry(folder, e);
        // Adding reports no result, so the parent pointer is what shows whether the folder
        // accepted the entry.
        bool added = e->parent == folder;
        exif_entry_unref(e);  // the folder holds it now, or nobody does
        return added ? e : nullptr;
    }

    // Replaces the entry's value with a copy of `bytes`. Format, count and size change together
    // with the data, and only after the allocation succeeded.
    bool store(ExifEntry* e, ExifFormat format, unsigned components, const void* bytes,
               unsigned size) {
        // exif_entry_initialize may have left a default value here, which is freed before being
        // replaced.
        if (e->data) {
            exif_mem_free(mem, e->data);
            e->data = nullptr;
        }
        // At least one byte is requested, so that a null result means failure and not merely an
        // empty value.
        e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size ? size : 1));
        if (!e->data) {
            return false;
        }
        std::memcpy(e->data, bytes, size);
        e->format = format;
        e->components = components;
        e->size = size;
        return true;
    }

    // Exif counts the terminating NUL as part of the text, so "Abc" is stored with 4 components.
    // Anything after a NUL inside the string is cut off.
    bool storeText(ExifEntry* e, const std::string& text) {
        std::string withNul = text.substr(0, std::strlen(text.c_str()));
        withNul.push_back('\0');
        return store(e, EXIF_FORMAT_ASCII, unsigned(withNul.size()), withNul.data(),
                     unsigned(withNul.size()));
    }

    // Encodes the numbers into a temporary buffer before touching the entry. An empty list is
    // refused, which makes writeValue drop the tag.
    bool storeNumbers(ExifEntry* e, ExifFormat format, const std::vector<double>& numbers) {
        unsigned itemSize = exif_format_get_size(format);
        if (itemSize == 0 || numbers.empty()) {
            return false;
        }
        std::vector<unsigned char> bytes(numbers.size() * itemSize);
        for (size_t i = 0; i < numbers.size(); ++i) {
            unsigned char* p = bytes.data() + i * itemSize;
            double n = numbers[i];
            switch (format) {
                case EXIF_FORMAT_BYTE:
                case EXIF_FORMAT_UNDEFINED:
                case EXIF_FORMAT_SBYTE:
                    // Only the low 8 bits survive the cast, so a negative number keeps its signed
                    // byte pattern.
                    p[0] = static_cast<unsigned char>(std::lround(n));
                    break;
                case EXIF_FORMAT_SHORT:
                    exif_set_short(p, order, ExifShort(std::lround(n)));
                    break;
                case EXIF_FORMAT_SSHORT:
                    exif_set_sshort(p, order, ExifSShort(std::lround(n)));
                    break;
                case EXIF_FORMAT_LONG:
                    // llround is needed because the upper half of the unsigned 32-bit range does
                    // not fit a long on platforms where that is 32 bits wide.
                    exif_set_long(p, order, ExifLong(std::llround(n)));
                    break;
                case EXIF_FORMAT_SLONG:
                    exif_set_slong(p, order, ExifSLong(std::lround(n)));
                    break;
                case EXIF_FORMAT_RATIONAL:
                    // The unsigned format has no room for a sign, so only the magnitude is stored.
                    exif_set_rational(p, order, rational(std::fabs(n)));
                    break;
                case EXIF_FORMAT_SRATIONAL: {
                    // rational works on magnitudes, so the sign is put back on the numerator: -1.5
                    // becomes 3/2 and then -3/2.
                    ExifRational r = rational(std::fabs(n));
                    ExifSRational s{
                        ExifSLong(n < 0 ? -ExifSLong(r.numerator) : ExifSLong(r.numerator)),
                        ExifSLong(r.denominator)};
                    exif_set_srational(p, order, s);
                    break;
                }
                default:
                    return false;
            }
        }
        return store(e, format, unsigned(numbers.size()), bytes.data(), unsigned(bytes.size()));
    }

    // Turns a number into a reduced fraction. Whole numbers below 4e9 stay exact over 1, and
    // negative or non-finite input becomes 0/1 so that the denominator is never zero.
    static ExifRational rational(double n) {
        if (!std::isfinite(n) || n < 0) {
            return {0, 1};
        }
        if (n == std::floor(n) && n < 4e9) {
            return {ExifLong(n), 1};
        }
        // Four decimals are kept while the numerator still fits 32 bits: 400000 * 10000 is 4e9,
        // below the limit of about 4.29e9. So 2.8 becomes 28000/10000 and then 14/5, and one third
        // becomes 3333/10000. Larger numbers are rounded to whole ones.
        ExifLong denominator = n < 400000 ? 10000 : 1;
        auto numerator = ExifLong(std::llround(n * denominator));
        ExifLong divisor = std::gcd(numerator, denominator);
        return {numerator / divisor, denominator / divisor};
    }
};

// Collects whatever numbers the value offers; an empty result means it cannot be stored as a
// number. Array items that are not numbers are skipped, so the list can be shorter than the array.
std::vector<double> numbersOf(const Value& value) {
    std::vector<double> out;
    if (auto n = value.number()) {
        out.push_back(*n);
    } else if (auto b = value.boolean()) {
        out.push_back(*b ? 1 : 0);
    } else if (const auto* items = value.array()) {
        for (const auto& item : *items) {
            if (auto m = item.number()) {
                out.push_back(*m);
            }
        }
    } else if (const auto* text = value.string()) {
        char* end = nullptr;
        // Takes the number at the start of the text and ignores the rest: "2.8 mm" gives 2.8,
        // while text that starts with no number gives nothing.
        double parsed = std::strtod(text->c_str(), &end);
        if (end && end != text->c_str()) {
            out.push_back(parsed);
        }
    }
    return out;
}

// One format must suit the whole list, so a single fraction makes them all rationals and a single
// negative makes them all signed: 1 and 2.5 are stored as unsigned rationals. A value without
// numbers ends up as a rational too, and storeNumbers then refuses it.
ExifFormat inferredFormat(const Value& value) {
    if (value.string()) {
        return EXIF_FORMAT_ASCII;
    }
    auto numbers = numbersOf(value);
    bool whole = !numbers.empty();
    bool negative = false;
    for (double n : numbers) {
        whole = whole && n == std::floor(n);
        negative = negative || n < 0;
    }
    if (whole) {
        return negative ? EXIF_FORMAT_SLONG : EXIF_FORMAT_LONG;
    }
    return negative ? EXIF_FORMAT_SRATIONAL : EXIF_FORMAT_RATIONAL;
}

// Writes `value` as tag `tag` of `ifd` in `format` (0: the tag's usual format, else inferred).
void writeValue(Writer& w, ExifIfd ifd, ExifTag tag, const Value& value, ExifFormat format) {
    // The entry joins its folder before it has a value, so every failure after this point has to
    // take it out again.
    ExifEntry* e = w.newEntry(ifd, tag);
    if (!e) {
        return;
    }
    if (format == 0) {
        // The library fills in the entry through its folder, so this works only after newEntry has
        // added it. Any default value it sets is replaced by store.
        exif_entry_initialize(e, tag);  // learns the usual format of tags the library knows
        format = e->format;
    }
    if (format == 0) {
        format = inferredFormat(value);
    }
    bool ok;
    if (format == EXIF_FORMAT_ASCII) {
        // A tag that holds text accepts nothing but a string; a number is not converted, and the
        // tag is dropped.
        const std::string* text = value.string();
        ok = text && w.storeText(e, *text);
    } else if (const std::string* text = value.string(); text && format == EXIF_FORMAT_UNDEFINED) {
        // Text in an undefined-format tag is stored byte for byte without a NUL: "0230" takes
        // exactly 4 bytes.
        ok = w.store(e, format, unsigned(text->size()), text->data(), unsigned(text->size()));
    } else {
        ok = w.storeNumbers(e, format, numbersOf(value));
    }
    if (!ok) {
        // Otherwise a tag with no value, or with the library's default, would be saved.
        exif_content_remove_entry(e->parent, e);
    }
}

// The reverse of the position case in entryValue: 52.51 gives 52, 30 and about 36. The sign is
// dropped, so the hemisphere has to come from the LatitudeRef or LongitudeRef key.
std::vector<double> degreesMinutesSeconds(double degrees) {
    degrees = std::fabs(degrees);
    double whole = std::floor(degrees);
    double minutes = (degrees - whole) * 60;
    double wholeMinutes = std::floor(minutes);
    return {whole, wholeMinutes, (minutes - wholeMinutes) * 60};
}

void writeGPS(Writer& w, const std::string& key, const Value& value) {
    struct Known {
        const char* key;
        ExifTag tag;
        ExifFormat format;
    };
    // The keys match those keyForTag produces, so these properties can be read from one image and
    // written to another. Keys that are not listed are ignored.
    static const Known known[] = {
        {"GPSVersion", ExifTag(EXIF_TAG_GPS_VERSION_ID), EXIF_FORMAT_BYTE},
        {"LatitudeRef", ExifTag(EXIF_TAG_GPS_LATITUDE_REF), EXIF_FORMAT_ASCII},
        {"Latitude", ExifTag(EXIF_TAG_GPS_LATITUDE), EXIF_FORMAT_RATIONAL},
        {"LongitudeRef", ExifTag(EXIF_TAG_GPS_LONGITUDE_REF), EXIF_FORMAT_ASCII},
        {"Longitude", ExifTag(EXIF_TAG_GPS_LONGITUDE), EXIF_FORMAT_RATIONAL},
        {"AltitudeRef", ExifTag(EXIF_TAG_GPS_ALTITUDE_REF), EXIF_FORMAT_BYTE},
        {"Altitude", ExifTag(EXIF_TAG_GPS_ALTITUDE), EXIF_FORMAT_RATIONAL},
        {"TimeStamp", ExifTag(EXIF_TAG_GPS_TIME_STAMP), EXIF_FORMAT_RATIONAL},
        {"DateStamp", ExifTag(EXIF_TAG_GPS_DATE_STAMP), EXIF_FORMAT_ASCII},
        {"SpeedRef", ExifTag(EXIF_TAG_GPS_SPEED_REF), EXIF_FORMAT_ASCII},
        {"Speed", ExifTag(EXIF_TAG_GPS_SPEED), EXIF_FORMAT_RATIONAL},
        {"ImgDirectionRef", ExifTag(EXIF_TAG_GPS_IMG_DIRECTION_REF), EXIF_FORMAT_ASCII},
        {"ImgDirection", ExifTag(EXIF_TAG_GPS_IMG_DIRECTION), EXIF_FORMAT_RATIONAL},
        {"DOP", ExifTag(EXIF_TAG_GPS_DOP), EXIF_FORMAT_RATIONAL},
        {"MapDatum", ExifTag(EXIF_TAG_GPS_MAP_DATUM), EXIF_FORMAT_ASCII},
    };
    for (const auto& k : known) {
        if (key != k.key) {
            continue;
        }
        // Positions arrive as one decimal number but are stored as three rationals, so they cannot
        // take the general path at the end of the loop.
        if (k.tag == EXIF_TAG_GPS_LATITUDE || k.tag == EXIF_TAG_GPS_LONGITUDE) {
            auto n = value.number();
            if (!n) {
                return;
            }
            if (ExifEntry* e = w.newEntry(EXIF_IFD_GPS, k.tag)) {
                w.storeNumbers(e, EXIF_FORMAT_RATIONAL, degreesMinutesSeconds(*n));
            }
            return;
        }
        // Only text is parsed here; a time given as an array of numbers falls through to
        // writeValue.
        if (k.tag == EXIF_TAG_GPS_TIME_STAMP && value.string()) {
            int h = 0, m = 0;
            double s = 0;
            // All three parts are required, so "09:05" writes nothing. "09:05:07.50" is stored as
            // 9/1, 5/1 and 15/2.
            if (std::sscanf(value.string()->c_str(), "%d:%d:%lf", &h, &m, &s) == 3) {
                if (ExifEntry* e = w.newEntry(EXIF_IFD_GPS, k.tag)) {
                    w.storeNumbers(e, EXIF_FORMAT_RATIONAL, {double(h), double(m), s});
                }
            }
            return;
        }
        writeValue(w, EXIF_IFD_GPS, k.tag, value, k.format);
        return;
    }
}

// Writes the entries of one dictionary into one folder, with keys being the library's own tag
// names. Unknown names, layout tags and tags the library does not list for this folder are passed
// over silently.
void writeFolder(Writer& w, ExifIfd ifd, const Value::Dictionary& folder) {
    for (const auto& [key, value] : folder) {
        if (key == kImagePropertyOrientation) {
            continue;  // only the top-level orientation is written
        }
        ExifTag tag = exif_tag_from_name(key.c_str());
        if (tag == 0 || isStructuralTag(tag) || !exif_tag_get_name_in_ifd(tag, ifd)) {
            continue;
        }
        writeValue(w, ifd, tag, value, ExifFormat(0));
    }
}

// Byte ranges of the segments before the scan; nullopt when the markers do not parse.
struct Segment {
    // Index of the 0xFF that introduces the marker.
    size_t begin;
    // One past the last byte: a marker at 2 with a length field of 16 ends at 20.
    size_t end;
    uint8_t marker;
};

std::optional<std::vector<Segment>> segmentsBeforeScan(std::span<const uint8_t> jpeg,
                                                       size_t* scanStart) {
    std::vector<Segment> segments;
    // Skips the two-byte start-of-image marker, so the caller must have checked that this is a
    // JPEG.
    size_t p = 2;
    while (p + 1 < jpeg.size()) {
        if (jpeg[p] != 0xFF) {
            return std::nullopt;
        }
        uint8_t marker = jpeg[p + 1];
        if (marker == 0xFF) {
            // A marker may be preceded by extra 0xFF bytes. They belong to no segment, so
            // spliceExif does not copy them.
            ++p;  // fill byte
            continue;
        }
        // At the start of scan or the end of image the list is complete. Compressed data follows a
        // scan header and cannot be walked by segment lengths.
        if (marker == 0xDA || marker == 0xD9) {
            *scanStart = p;
            return segments;
        }
        // These markers stand alone, with no length field to read.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            segments.push_back({p, p + 2, marker});
            p += 2;
            continue;
        }
        if (p + 3 >= jpeg.size()) {
            return std::nullopt;
        }
        // The length is big-endian and counts its own two bytes but not the marker, so anything
        // below 2 is malformed.
        size_t length = (size_t(jpeg[p + 2]) << 8) | jpeg[p + 3];
        if (length < 2 || p + 2 + length > jpeg.size()) {
            return std::nullopt;
        }
        segments.push_back({p, p + 2 + length, marker});
        p += 2 + length;
    }
    // The data ended before a scan or an end marker, so there is no point from which the rest
    // could be copied.
    return std::nullopt;
}

bool isExifSegment(std::span<const uint8_t> jpeg, const Segment& s) {
    static const uint8_t header[] = {'E', 'x', 'i', 'f', 0, 0};
    // The identifier follows the two marker bytes and the two length bytes. The marker alone is
    // not enough, because other metadata such as XMP uses it too. The size is tested first so that
    // the comparison stays inside the segment.
    return s.marker == 0xE1 && s.end - s.begin >= 4 + sizeof header &&
           std::memcmp(jpeg.data() + s.begin + 4, header, sizeof header) == 0;
}

}  // namespace

// Looks only in the folder of the main image, not in that of the thumbnail. A missing or oddly
// formatted tag gives nullopt, as does data that is not a JPEG.
std::optional<long> orientation(std::span<const uint8_t> jpeg) {
    ExifDataPtr data = load(jpeg);
    if (!data) {
        return std::nullopt;
    }
    ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes without looking at the format, so the format and size are
    // checked beforehand.
    if (!e || e->format != EXIF_FORMAT_SHORT || e->components < 1 || e->size < 2) {
        return std::nullopt;
    }
    long value = exif_get_short(e->data, exif_data_get_byte_order(data.get()));
    // Other values name no orientation; callers would rotate by garbage.
    if (value < 1 || value > 8) {
        return std::nullopt;
    }
    return value;
}

// Returns one nested dictionary for each folder that has usable entries, and an empty result when
// there is no metadata. The orientation is additionally placed at the top level.
Value::Dictionary properties(std::span<const uint8_t> jpeg) {
    Value::Dictionary out;
    ExifDataPtr data = load(jpeg);
    if (!data) {
        return out;
    }
    ExifByteOrder order = exif_data_get_byte_order(data.get());
    struct Folder {
        ExifIfd ifd;
        const char* key;
    };
    static const Folder folders[] = {{EXIF_IFD_0, kImagePropertyTIFFDictionary},
                                     {EXIF_IFD_EXIF, kImagePropertyExifDictionary},
                                     {EXIF_IFD_GPS, kImagePropertyGPSDictionary}};
    for (const auto& folder : folders) {
        ExifContent* content = data->ifd[folder.ifd];
        Value::Dictionary values;
        for (unsigned i = 0; content && i < content->count; ++i) {
            const ExifEntry* e = content->entries[i];
            if (isStructuralTag(e->tag)) {
                continue;
            }
            std::string key = keyForTag(e->tag, folder.ifd);
            auto value = entryValue(e, order, folder.ifd == EXIF_IFD_GPS);
            // Tags without a known name and values that cannot be represented are skipped one by
            // one, so a bad entry does not cost the others.
            if (key.empty() || !value) {
                continue;
            }
            if (folder.ifd == EXIF_IFD_0 && e->tag == EXIF_TAG_ORIENTATION) {
                // Copied before the move below empties `value`; the orientation also stays in the
                // TIFF dictionary.
                out[kImagePropertyOrientation] = *value;
            }
            values[key] = std::move(*value);
        }
        if (!values.empty()) {
            out[folder.key] = Value(std::move(values));
        }
    }
    return out;
}

namespace {

// Fills the folders of `writer` from the property dictionary.
void writeProperties(Writer& writer, const Value::Dictionary& properties) {
    // A missing dictionary gives nullptr, and its folder is then left as it is.
    auto dictionaryAt = [&](const char* key) -> const Value::Dictionary* {
        auto it = properties.find(key);
        return it == properties.end() ? nullptr : it->second.dictionary();
    };
    if (const Value::Dictionary* tiff = dictionaryAt(kImagePropertyTIFFDictionary)) {
        writeFolder(writer, EXIF_IFD_0, *tiff);
    }
    if (auto it = properties.find(kImagePropertyOrientation); it != properties.end()) {
        auto n = it->second.number();
        // The same range orientation accepts, and stored as a short because that function takes no
        // other format.
        if (n && *n >= 1 && *n <= 8) {
            writeValue(writer, EXIF_IFD_0, EXIF_TAG_ORIENTATION, Value(int64_t(*n)),
                       EXIF_FORMAT_SHORT);
        }
    }
    if (const Value::Dictionary* exif = dictionaryAt(kImagePropertyExifDictionary)) {
        writeFolder(writer, EXIF_IFD_EXIF, *exif);
    }
    if (const Value::Dictionary* gps = dictionaryAt(kImagePropertyGPSDictionary)) {
        for (const auto& [key, value] : *gps) {
            writeGPS(writer, key, value);
        }
        ExifContent* folder = writer.data->ifd[EXIF_IFD_GPS];
        // A GPS folder needs a version tag, but it is added only when some other entry was
        // written. Otherwise an empty GPS dictionary would make the data look non-empty and
        // produce a pointless segment.
        if (folder->count > 0 &&
            !exif_content_get_entry(folder, ExifTag(EXIF_TAG_GPS_VERSION_ID))) {
            writeGPS(writer, "GPSVersion", Value(Value::Array{2, 2, 0, 0}));
        }
    }
}

using ExifBytes = std::unique_ptr<unsigned char, void (*)(void*)>;

// The Exif segment's bytes for `properties`; empty bytes when there is nothing to write,
// nullopt when it cannot be written.
std::optional<Value::Data> exifSegmentBytes(const Value::Dictionary& properties, Error* error) {
    ExifMem* mem = exif_mem_new_default();
    // The data takes its own reference to the allocator, so the one held here can be dropped once
    // the writer has finished.
    ExifDataPtr data(exif_data_new_mem(mem));
    if (!data) {
        exif_mem_unref(mem);
        setError(error, Error(kImageErrorDomain, kImageErrorEncode, "No memory for metadata."));
        return std::nullopt;
    }
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    Writer writer{data.get(), mem};
    writeProperties(writer, properties);
    exif_mem_unref(mem);

    // Nothing to write is a success with empty bytes, not a failure: spliceExif then removes the
    // old Exif segment and adds none.
    bool empty = true;
    for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
        empty = empty && data->ifd[ifd]->count == 0;
    }
    if (empty) {
        return Value::Data();
    }
    unsigned char* exif = nullptr;
    unsigned exifSize = 0;
    exif_data_save_data(data.get(), &exif, &exifSize);
    // The default allocator uses malloc and free, so the saved buffer is released with std::free
    // on every return path.
    ExifBytes owner(exif, std::free);
    // The segment's length field has 16 bits and includes its own two bytes, which leaves at most
    // 65533 bytes for the block.
    if (!exif || exifSize == 0 || exifSize + 2 > 0xFFFF) {
        setError(error,
                 Error(kImageErrorDomain, kImageErrorEncode, "The metadata cannot be written."));
        return std::nullopt;
    }
    return Value::Data(exif, exif + exifSize);
}

// The JPEG with `exif` as its Exif segment (none when empty) and its other segments kept.
Value::Data spliceExif(std::span<const uint8_t> jpeg, const std::vector<Segment>& segments,
                       size_t scanStart, const Value::Data& exif) {
    Value::Data out;
    // The extra 4 bytes are the marker and length written in front of the Exif block.
    out.reserve(jpeg.size() + exif.size() + 4);
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);  // start of image
    size_t i = 0;
    // The Exif segment goes first, after a leading JFIF segment when there is one.
    if (!segments.empty() && segments.front().marker == 0xE0) {
        const Segment& app0 = segments.front();
        out.insert(out.end(), jpeg.begin() + long(app0.begin), jpeg.begin() + long(app0.end));
        // Keeps the loop below from copying the JFIF segment a second time.
        i = 1;
    }
    if (!exif.empty()) {
        // A block of 300 bytes gives a length of 302, written as 0x01 0x2E. The saved block
        // already begins with the Exif identifier, so only marker and length are added.
        size_t length = exif.size() + 2;
        out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length & 0xFF)});
        out.insert(out.end(), exif.begin(), exif.end());
    }
    for (; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        // Every old Exif segment is left out, even if there are several, while others keep their
        // order.
        if (!isExifSegment(jpeg, s)) {
            out.insert(out.end(), jpeg.begin() + long(s.begin), jpeg.begin() + long(s.end));
        }
    }
    // Everything from the scan on is copied as it is, so the picture is not encoded again and
    // loses no quality.
    out.insert(out.end(), jpeg.begin() + long(scanStart), jpeg.end());
    return out;
}

}  // namespace

// Checks the JPEG structure before building anything, so unsuitable data fails early. Properties
// that yield no entries return the JPEG without Exif metadata.
std::optional<Value::Data> replacingProperties(std::span<const uint8_t> jpeg,
                                               const Value::Dictionary& properties, Error* error) {
    size_t scanStart = 0;
    std::optional<std::vector<Segment>> segments;
    if (JPEGCodec::isJPEG(jpeg)) {
        segments = segmentsBeforeScan(jpeg, &scanStart);
    }
    if (!segments) {
        setError(error, Error(kImageErrorDomain, kImageErrorUnknownFormat,
                              "Metadata can only be written into JPEG data."));
        return std::nullopt;
    }
    std::optional<Value::Data> exif = exifSegmentBytes(properties, error);
    // exifSegmentBytes has already filled in the error.
    if (!exif) {
        return std::nullopt;
    }
    return spliceExif(jpeg, *segments, scanStart, *exif);
}

}  // namespace pf::ExifMetadata
