// Binary property lists written in two passes: the value tree is numbered into an object table
// (shared strings and scalars once), then the objects, their offsets and the trailer are laid out.
#include "platform/foundation/PropertyListBinaryWriter.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/PropertyListNodes.h"
#include "platform/foundation/UTF16.h"

namespace pf::PropertyList {
namespace {

// Turns a value tree into the bytes of a binary property list. ObjectTable walks the tree depth
// first and numbers each object as it is pushed, so a container takes its index before its
// contents are visited and the root is object 0. Encoder then writes the objects in index order,
// noting where each begins, and ends with the offset table and the trailer. It must wait for the
// finished table, because the width of a reference depends on the number of objects. The table
// borrows pointers and views from the caller's tree, which must stay alive and unchanged until
// encode() returns.
constexpr uint8_t kMarkerInt = 0x10;
// The low 3 already gives the size, 2^3 = 8 bytes, so this marker and the date's are written as
// they stand, while the others get a size or count merged into their low bits.
constexpr uint8_t kMarkerReal = 0x23;
constexpr uint8_t kMarkerDate = 0x33;
constexpr uint8_t kMarkerData = 0x40;
constexpr uint8_t kMarkerASCII = 0x50;
constexpr uint8_t kMarkerUTF16 = 0x60;
constexpr uint8_t kMarkerUid = 0x80;
constexpr uint8_t kMarkerArray = 0xA0;
constexpr uint8_t kMarkerDict = 0xD0;

// One entry of the object table: a value, or a dictionary key (then `value` is null).
struct Object {
    // Exactly one of the two pointers is set. Equal text shares one object whether it came as a
    // key or as a string value, since both are written the same way.
    const Value* value = nullptr;
    const std::string* key = nullptr;
    size_t firstChild = 0;  // into the child list: an array's elements, a dictionary's keys
    // For a dictionary this counts pairs, so its stretch of the child list is twice as long.
    size_t childCount = 0;  // then its values
};

// Bytes needed for `n` as a 1, 2, 4 or 8-byte unsigned number.
uint8_t widthFor(uint64_t n) {
    return n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFFFF ? 4 : 8;
}

bool isASCII(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> textProblem(std::string_view text) {
    // Looked for separately because the ASCII test below accepts a NUL.
    if (text.find('\0') != std::string_view::npos) {
        return "holds a NUL character";
    }
    if (!isASCII(text) && !UTF16::isValidUTF8(text)) {
        return "is not UTF-8";
    }
    return std::nullopt;
}

// The first pass. A failure sets the error and returns nullopt through every level of the
// recursion; the table is then half filled, with child slots still 0, and must not be encoded.
class ObjectTable {
  public:
    ObjectTable(int maxDepth, Error* error) : maxDepth_(maxDepth), error_(error) {}

    std::optional<uint64_t> add(const Value& value, int depth);

    const std::vector<Object>& objects() const { return objects_; }
    const std::vector<uint64_t>& children() const { return children_; }
    // At least the size of the list, so that its bytes are allocated once.
    size_t sizeBound() const {
        // Header, then for each object a marker, an eight-byte number and an eight-byte offset,
        // then references at their widest, text and data, and the trailer. A lone empty array
        // gives 8 + 17 + 32 = 57, while 42 bytes are written.
        return 8 + (1 + 8 + 8) * objects_.size() + 8 * children_.size() + payload_ + 32;
    }

  private:
    std::optional<uint64_t> addArray(const Value& value, int depth);
    std::optional<uint64_t> addDictionary(const Value& value, int depth);
    std::optional<uint64_t> addText(const std::string& text, const Value* value, const char* what);
    // Scalars of one kind and bit pattern share one object.
    uint64_t addScalar(const Value& value, uint64_t bits);
    uint64_t push(Object object) {
        objects_.push_back(object);
        return objects_.size() - 1;
    }
    std::nullopt_t fail(std::string reason) {
        setError(error_, writeError(std::move(reason)));
        return std::nullopt;
    }

    int maxDepth_;
    Error* error_;
    std::vector<Object> objects_;
    std::vector<uint64_t> children_;
    std::unordered_map<std::string_view, uint64_t> texts_;
    // Separate maps keep equal bits of different kinds apart: true, the integer 1 and UID 1 all
    // have the bits 1 but need different markers.
    std::unordered_map<uint64_t, uint64_t> scalars_[4];  // bool, integer, real, uid
    size_t payload_ = 0;  // bytes of text (UTF-16 at most doubles them) and data
};

std::optional<uint64_t> ObjectTable::add(const Value& value, int depth) {
    // The root has depth 0, so a limit of 1 allows an array of numbers, or of empty arrays, but
    // nothing inside an inner array.
    if (depth > maxDepth_) {
        return fail("Too deeply nested");
    }
    switch (value.type()) {
        case Value::Type::Null:
            return fail("Property lists cannot hold null values");
        case Value::Type::Bool:
            return addScalar(value, *value.boolean());
        case Value::Type::Integer:
            return addScalar(value, static_cast<uint64_t>(*value.integer()));
        case Value::Type::Real: {
            double r = *value.real();
            uint64_t bits;
            // Reals are shared by bit pattern, not by ==. 0.0 and -0.0 compare equal yet stay two
            // objects, and a NaN is found again although it never equals itself.
            std::memcpy(&bits, &r, sizeof bits);
            return addScalar(value, bits);
        }
        case Value::Type::Uid:
            // Readers take at most four bytes of reference.
            if (value.uid()->index > 0xFFFFFFFF) {
                return fail("UID out of range");
            }
            return addScalar(value, value.uid()->index);
        case Value::Type::String:
            return addText(*value.string(), &value, "String ");
        case Value::Type::Date:
            if (!std::isfinite(value.date()->timeIntervalSinceReferenceDate())) {
                return fail("Date out of range");
            }
            // Dates, like the data below, get a new object at each occurrence; equal ones are not
            // looked up.
            return push({&value});
        case Value::Type::Data:
            payload_ += value.data()->size();
            return push({&value});
        case Value::Type::Array:
            return addArray(value, depth);
        case Value::Type::Dictionary:
            return addDictionary(value, depth);
    }
    return fail("Unknown value");
}

std::optional<uint64_t> ObjectTable::addArray(const Value& value, int depth) {
    const Value::Array& array = *value.array();
    uint64_t index = push({&value, nullptr, children_.size(), array.size()});
    size_t slot = children_.size();
    // The slots are claimed before any element is added, because nested containers append theirs
    // to the same list and this array's must stay contiguous. For [[a], b] the outer array takes
    // slots 0 and 1 and the inner one slot 2; with the objects numbered outer 0, inner 1, a 2, b
    // 3, the list ends as 1, 3, 2.
    children_.resize(slot + array.size());
    for (const Value& element : array) {
        std::optional<uint64_t> child = add(element, depth + 1);
        if (!child) {
            return std::nullopt;
        }
        // Written by position and only after the recursion, since add() may have grown the list
        // and moved its storage.
        children_[slot++] = *child;
    }
    return index;
}

std::optional<uint64_t> ObjectTable::addDictionary(const Value& value, int depth) {
    const Value::Dictionary& dictionary = *value.dictionary();
    uint64_t index = push({&value, nullptr, children_.size(), dictionary.size()});
    size_t keySlot = children_.size();
    // Two cursors fill one block, keys in the first half and values in the second, as the format
    // wants them. A root of {x: 5, y: 6} numbers x 1, 5 as 2, y 3 and 6 as 4, so the slots become
    // 1, 3, 2, 4.
    size_t valueSlot = keySlot + dictionary.size();
    children_.resize(keySlot + 2 * dictionary.size());
    for (const auto& [key, element] : dictionary) {
        std::optional<uint64_t> keyIndex = addText(key, nullptr, "Dictionary key ");
        // A refused key skips its value, so the one test below covers both and the key's error is
        // not overwritten.
        std::optional<uint64_t> child = keyIndex ? add(element, depth + 1) : std::nullopt;
        if (!child) {
            return std::nullopt;
        }
        children_[keySlot++] = *keyIndex;
        children_[valueSlot++] = *child;
    }
    return index;
}

std::optional<uint64_t> ObjectTable::addText(const std::string& text, const Value* value,
                                             const char* what) {
    // Text found here was checked and counted when it was first added; refused text never enters
    // the map.
    if (auto it = texts_.find(text); it != texts_.end()) {
        return it->second;
    }
    if (auto problem = textProblem(text)) {
        return fail(what + *problem);
    }
    // A key has no Value of its own, so its object points at the string instead.
    uint64_t index = push({value, value ? nullptr : &text});
    texts_.emplace(text, index);
    payload_ += 2 * text.size();
    return index;
}

uint64_t ObjectTable::addScalar(const Value& value, uint64_t bits) {
    int kind = value.type() == Value::Type::Bool      ? 0
               : value.type() == Value::Type::Integer ? 1
               : value.type() == Value::Type::Real    ? 2
                                                      : 3;
    // Offers the next free index before the object exists. A new entry must be followed by push()
    // with nothing pushed in between, or the index would name another object.
    auto [it, added] = scalars_[kind].try_emplace(bits, objects_.size());
    if (added) {
        push({&value});
    }
    return it->second;
}

// Lays out the numbered objects.
class Encoder {
  public:
    explicit Encoder(const ObjectTable& table) : table_(table) {
        // Taken from the count, one more than the highest index: 256 objects get two-byte
        // references although index 255 would fit in one. The width goes into the trailer, so
        // readers follow it.
        refSize_ = widthFor(table.objects().size());
    }

    Value::Data encode();

  private:
    void object(const Object& o);
    void value(const Value& v, const Object& o);
    void text(std::string_view text);
    void marker(uint8_t kind, uint64_t count);
    void integer(int64_t n);
    void bigEndian(uint64_t n, uint8_t width) {
        // Highest byte first: 0x1234 in two bytes is shifted by 8, then by 0, giving 0x12 0x34.
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
            out_.push_back(static_cast<uint8_t>(n >> shift));
        }
    }
    void real(uint8_t kind, double r) {
        uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        out_.push_back(kind);
        bigEndian(bits, 8);
    }
    void refs(size_t first, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            bigEndian(table_.children()[first + i], refSize_);
        }
    }

    const ObjectTable& table_;
    uint8_t refSize_;
    Value::Data out_;
};

// Runs once per encoder, because the finished buffer is moved out at the end.
Value::Data Encoder::encode() {
    const std::vector<Object>& objects = table_.objects();
    std::vector<uint64_t> offsets;
    offsets.reserve(objects.size());
    static constexpr char kHeader[] = "bplist00";
    out_.reserve(table_.sizeBound());
    // Eight characters, leaving out the NUL that ends the literal.
    out_.assign(kHeader, kHeader + 8);
    for (const Object& o : objects) {
        offsets.push_back(out_.size());
        object(o);
    }
    uint64_t tableOffset = out_.size();
    // Each object starts before the table does, so a width that holds the table's own offset holds
    // all the entries.
    uint8_t offsetSize = widthFor(tableOffset);
    for (uint64_t offset : offsets) {
        bigEndian(offset, offsetSize);
    }
    out_.insert(out_.end(), 6, 0);  // unused, and sort version 0
    out_.push_back(offsetSize);
    out_.push_back(refSize_);
    bigEndian(objects.size(), 8);
    bigEndian(0, 8);  // the root is the first object
    bigEndian(tableOffset, 8);
    return std::move(out_);
}

void Encoder::object(const Object& o) {
    if (!o.value) {
        text(*o.key);
        return;
    }
    value(*o.value, o);
}

void Encoder::value(const Value& v, const Object& o) {
    switch (v.type()) {
        case Value::Type::Bool:
            out_.push_back(*v.boolean() ? 0x09 : 0x08);
            break;
        case Value::Type::Integer:
            integer(*v.integer());
            break;
        case Value::Type::Real:
            real(kMarkerReal, *v.real());
            break;
        case Value::Type::Date:
            real(kMarkerDate, v.date()->timeIntervalSinceReferenceDate());
            break;
        case Value::Type::Uid: {
            // The marker's low bits hold the width less one, so UID 300 becomes 0x81 0x01 0x2C.
            // ObjectTable has refused anything over 32 bits, which keeps the width at 4 or less.
            uint8_t width = widthFor(v.uid()->index);
            out_.push_back(static_cast<uint8_t>(kMarkerUid | (width - 1)));
            bigEndian(v.uid()->index, width);
            break;
        }
        case Value::Type::String:
            text(*v.string());
            break;
        case Value::Type::Data:
            marker(kMarkerData, v.data()->size());
            out_.insert(out_.end(), v.data()->begin(), v.data()->end());
            break;
        case Value::Type::Array:
            marker(kMarkerArray, o.childCount);
            refs(o.firstChild, o.childCount);
            break;
        case Value::Type::Dictionary:
            marker(kMarkerDict, o.childCount);
            refs(o.firstChild, 2 * o.childCount);
            break;
        case Value::Type::Null:
            break;  // refused when the table was built
    }
}

void Encoder::text(std::string_view text) {
    if (isASCII(text)) {
        marker(kMarkerASCII, text.size());
        out_.insert(out_.end(), text.begin(), text.end());
        return;
    }
    std::u16string units = UTF16::fromUTF8(text);
    // The count is in 16-bit units, not bytes or characters. The letter é is one unit, giving 0x61
    // 0x00 0xE9; a character beyond U+FFFF counts as two.
    marker(kMarkerUTF16, units.size());
    for (char16_t unit : units) {
        bigEndian(unit, 2);
    }
}

// A kind with its count in the low four bits, or 0xF and the count as an integer object.
void Encoder::marker(uint8_t kind, uint64_t count) {
    // A count of 15 needs the long form too, since 0xF announces it. ASCII text of 14 bytes starts
    // with 0x5E, of 15 bytes with 0x5F 0x10 0x0F, and of 300 bytes with 0x5F 0x11 0x01 0x2C.
    if (count < 15) {
        out_.push_back(static_cast<uint8_t>(kind | count));
        return;
    }
    out_.push_back(static_cast<uint8_t>(kind | 0x0F));
    integer(static_cast<int64_t>(count));
}

// Non-negative numbers in the fewest bytes; negative ones always take eight.
void Encoder::integer(int64_t n) {
    // Shorter integers are read as unsigned, so -1 in a single byte would come back as 255.
    uint8_t width = n < 0 ? 8 : widthFor(static_cast<uint64_t>(n));
    uint8_t log2 = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    out_.push_back(static_cast<uint8_t>(kMarkerInt | log2));
    bigEndian(static_cast<uint64_t>(n), width);
}

}  // namespace

std::optional<Value::Data> encodeBinary(const Value& value, int maxDepth, Error* error) {
    ObjectTable table(maxDepth, error);
    // The root goes into an empty table and so becomes object 0, the index that encode() names in
    // the trailer.
    if (!table.add(value, 0)) {
        return std::nullopt;
    }
    return Encoder(table).encode();
}

}  // namespace pf::PropertyList
