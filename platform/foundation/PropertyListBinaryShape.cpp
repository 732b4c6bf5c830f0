// Walks a binary property list's object table without recursion, following container
// references only, to bound its depth and its expanded size before the library reads it.
#include "platform/foundation/PropertyListBinaryShape.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pf::PropertyList {
namespace {

constexpr size_t kHeaderSize = 8;    // "bplist00"
constexpr size_t kTrailerSize = 32;  // sizes, object count, top object, offset table offset

// Checks no bounds: the caller makes sure that n bytes are there and that n is at most 8.
uint64_t bigEndian(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

struct Container {
    size_t refs = 0;     // offset of the first reference
    uint64_t count = 0;  // references (a dictionary's keys and values together)
};

// A view of the bytes, which must outlive it. readTrailer() has to succeed before container() or
// reference() is called, since those rely on the ranges it checks.
class ShapeTable {
  public:
    explicit ShapeTable(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    bool readTrailer() {
        if (size_ < kHeaderSize + kTrailerSize + 1) {
            return false;
        }
        const unsigned char* t = data_ + size_ - kTrailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        count_ = bigEndian(t + 8, 8);
        top_ = bigEndian(t + 16, 8);
        table_ = bigEndian(t + 24, 8);
        const uint64_t objectsEnd = size_ - kTrailerSize;
        // Dividing the table's room by the offset size avoids an overflowing product: 20 bytes of
        // 2-byte offsets allow 10 objects. It also ties the object count, and with it the vectors
        // ShapeWalk allocates, to the size of the file. top_ < count_ rules out a list without
        // objects.
        return offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 &&
               top_ < count_ && table_ >= kHeaderSize && table_ <= objectsEnd &&
               count_ <= (objectsEnd - table_) / offsetSize_;
    }

    uint64_t count() const { return count_; }
    uint64_t top() const { return top_; }

    // The references of object `index` when it is a container; false when it is malformed.
    bool container(uint64_t index, std::optional<Container>& out) const {
        out.reset();
        // `index` must be below count(). Objects have to lie between the header and the offset
        // table.
        uint64_t offset = bigEndian(data_ + table_ + index * offsetSize_, offsetSize_);
        if (offset < kHeaderSize || offset >= table_) {
            return false;
        }
        const unsigned marker = data_[offset];
        const unsigned type = marker >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) {
            return true;  // a scalar: nothing below it
        }
        uint64_t count = marker & 0xF;
        size_t pos = offset + 1;
        if (count == 0xF) {  // the count follows as an integer object
            if (pos >= table_ || (data_[pos] >> 4) != 0x1) {
                return false;
            }
            // The nibble can ask for up to 32768 bytes, so the width is limited before it is used.
            size_t width = size_t{1} << (data_[pos] & 0xF);
            if (width > 8 || pos + 1 + width > table_) {
                return false;
            }
            count = bigEndian(data_ + pos + 1, width);
            pos += 1 + width;
        }
        if (type == 0xD) {
            if (count > UINT64_MAX / 2) {
                return false;
            }
            // A dictionary holds a key and a value reference per entry, so marker D3 gives 6
            // references.
            count *= 2;
        }
        // pos is at most table_ here, so the subtraction cannot wrap, and every later reference()
        // with k below the count stays in bounds.
        if (count > (table_ - pos) / refSize_) {
            return false;
        }
        out = Container{pos, count};
        return true;
    }

    uint64_t reference(const Container& c, uint64_t k) const {
        return bigEndian(data_ + c.refs + k * refSize_, refSize_);
    }

  private:
    const unsigned char* data_;
    size_t size_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t count_ = 0;
    uint64_t top_ = 0;
    uint64_t table_ = 0;
};

// Open means that the container is on the stack now; meeting it again below itself is a cycle.
// Done means that its size is final.
enum class State : uint8_t { Unseen, Open, Done };

struct Frame {
    uint64_t object;
    Container container;
    uint64_t next = 0;
    uint64_t expanded = 1;  // this container plus everything below it, copies included
};

// Depth-first over the containers with an explicit stack; shared objects are measured once
// and their expanded size reused.
class ShapeWalk {
  public:
    ShapeWalk(const ShapeTable& table, uint64_t limit, int maxDepth)
        : table_(table),
          limit_(limit),
          maxDepth_(static_cast<size_t>(maxDepth)),
          state_(table.count(), State::Unseen),
          expanded_(table.count(), 1) {}

    std::optional<std::string> run() {
        if (auto problem = enter(table_.top())) {
            return problem;
        }
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next == frame.container.count) {
                state_[frame.object] = State::Done;
                expanded_[frame.object] = frame.expanded;
                // Copied because pop_back() destroys the frame that `frame` refers to.
                const uint64_t done = frame.expanded;
                stack_.pop_back();
                if (!stack_.empty() && (stack_.back().expanded += done) > limit_) {
                    return "Too many values for its size";
                }
                continue;
            }
            const uint64_t child = table_.reference(frame.container, frame.next++);
            if (child >= table_.count()) {
                return "Malformed binary property list";
            }
            if (state_[child] == State::Open) {
                return "Cyclic binary property list";
            }
            if (state_[child] == State::Done) {
                // Each further reference adds the full size again without a second walk. For an
                // array that refers twice to one array of three scalars, the inner size is 4 and
                // the outer 1 + 4 + 4 = 9.
                frame.expanded += expanded_[child];
            } else if (auto problem = enter(child)) {
                return problem;
            }
            // enter() may push and so move the stack's storage, which leaves `frame` dangling; the
            // top is fetched anew. Testing after each addition also keeps the sums far from
            // overflow.
            if (!stack_.empty() && stack_.back().expanded > limit_) {
                return "Too many values for its size";
            }
        }
        return std::nullopt;
    }

  private:
    // A first visit: a scalar counts one, a container is pushed.
    std::optional<std::string> enter(uint64_t object) {
        std::optional<Container> container;
        if (!table_.container(object, container)) {
            return "Malformed binary property list";
        }
        if (!container) {
            state_[object] = State::Done;
            if (!stack_.empty()) {
                stack_.back().expanded += 1;
            }
            return std::nullopt;
        }
        // Only containers count towards the depth: with a maximum of 512, the 513th nested one is
        // refused, while a scalar inside the 512th passes.
        if (stack_.size() >= maxDepth_) {
            return "Too deeply nested";
        }
        state_[object] = State::Open;
        stack_.push_back(Frame{object, *container});
        return std::nullopt;
    }

    const ShapeTable& table_;
    const uint64_t limit_;
    const size_t maxDepth_;
    std::vector<State> state_;
    std::vector<uint64_t> expanded_;
    std::vector<Frame> stack_;
};

}  // namespace

std::optional<std::string> binaryShapeProblem(std::string_view bytes, int maxDepth) {
    ShapeTable table(bytes);
    if (!table.readTrailer()) {
        return "Malformed binary property list";
    }
    // The file's size in bytes is the limit on expanded values. A list without shared objects
    // stays below it, as each object takes at least one byte of the offset table; only repeated
    // references can go beyond.
    return ShapeWalk(table, bytes.size(), maxDepth).run();
}

}  // namespace pf::PropertyList
