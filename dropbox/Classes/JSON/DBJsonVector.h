// DBJsonVector: the element storage of JSON arrays and objects. One pointer wide; the count,
// the capacity and the elements share one heap block, and an empty vector has none, so that a
// parsed document costs little more than its text even when it nests deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

// Keeps a growing sequence of elements behind one pointer to a heap block that begins with the
// count and the capacity. Insertion goes through push_back, which asks reallocate for a larger
// block when the current one is full; release destroys the elements and frees the block for the
// destructor, clear and reallocate alike. A null pointer is the empty state, and the readers treat
// it as size and capacity 0. Growth moves the elements to a new block, so pointers, references and
// iterators taken earlier are then no longer valid.
template <typename T>
class DBJsonVector {
  public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    DBJsonVector() = default;
    DBJsonVector(std::initializer_list<T> items) {
        reserve(items.size());
        for (const T& item : items) {
            push_back(item);
        }
    }
    // The range is walked twice, once to count and once to copy, so the iterators must allow a
    // second pass.
    template <typename It>
    DBJsonVector(It first, It last) {
        reserve(static_cast<size_t>(std::distance(first, last)));
        for (; first != last; ++first) {
            push_back(*first);
        }
    }
    DBJsonVector(const DBJsonVector& other) : DBJsonVector(other.begin(), other.end()) {}
    DBJsonVector(DBJsonVector&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    // The copy is finished before the move assignment touches this vector, so a copy that throws
    // leaves the old contents in place.
    DBJsonVector& operator=(const DBJsonVector& other) {
        if (this != &other) {
            *this = DBJsonVector(other);
        }
        return *this;
    }
    DBJsonVector& operator=(DBJsonVector&& other) noexcept {
        if (this != &other) {
            // Freed after the swap, so that a value moved out of its own elements stays alive.
            DBJsonVector old(std::move(*this));
            // For v = std::move(v[0].array()), say, old holds the outer block while the inner one
            // is taken here; the outer block is then freed with an inner vector that is already
            // empty.
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~DBJsonVector() { release(); }

    size_t size() const { return block_ ? block_->size : 0; }
    size_t capacity() const { return block_ ? block_->capacity : 0; }
    bool empty() const { return size() == 0; }
    T* data() { return block_ ? elements(block_) : nullptr; }
    const T* data() const { return block_ ? elements(block_) : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    // outOfRange() never returns, but its T& result type lets both arms of the conditional be
    // references.
    T& at(size_t i) { return i < size() ? data()[i] : outOfRange(); }
    const T& at(size_t i) const { return i < size() ? data()[i] : outOfRange(); }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    // Needs a non-empty vector: with size 0 the index would wrap around.
    T& back() { return data()[size() - 1]; }
    const T& back() const { return data()[size() - 1]; }

    // Grows to exactly `capacity`, never shrinks.
    void reserve(size_t capacity) {
        if (capacity > this->capacity()) {
            reallocate(capacity);
        }
    }
    // The item is taken by value, so pushing one of the vector's own elements works even when the
    // growth below moves that element away. Capacity runs 0, 4, 8, 16; after reserve(3) a fourth
    // push doubles 3 to 6, while after reserve(1) the second push gives 4, not 2.
    void push_back(T item) {
        if (size() == capacity()) {
            size_t grown = capacity() * 2;
            reallocate(grown < 4 ? 4 : grown);
        }
        new (elements(block_) + block_->size) T(std::move(item));
        // Counted only once constructed, so release() never destroys a slot that holds no element.
        ++block_->size;
    }
    // Drops the elements from `count` on; the capacity stays.
    void truncate(size_t count) {
        while (size() > count) {
            --block_->size;
            elements(block_)[block_->size].~T();
        }
    }
    // On an empty vector size() - 1 wraps to the largest size_t, truncate finds nothing beyond it,
    // and the call does nothing.
    void pop_back() { truncate(size() - 1); }
    // Unlike truncate(0), this gives the block back, so the capacity returns to 0 too.
    void clear() { release(); }

    friend bool operator==(const DBJsonVector& a, const DBJsonVector& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (!(a[i] == b[i])) {
                return false;
            }
        }
        return true;
    }

  private:
    struct Block {
        uint32_t size;
        uint32_t capacity;
    };
    static T* elements(Block* block) {
        return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(block) + sizeof(Block)));
    }
    static const T* elements(const Block* block) { return elements(const_cast<Block*>(block)); }
    [[noreturn]] static T& outOfRange() { throw std::out_of_range("DBJsonVector::at"); }

    void reallocate(size_t capacity) {
        // Checked here and not at class level because DBJsonObject names this vector with an
        // element type that is still incomplete, and alignof needs the full type.
        static_assert(sizeof(Block) % alignof(T) == 0 &&
                      alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (capacity > UINT32_MAX) {
            throw std::length_error("DBJsonVector: too many elements");
        }
        // Allocated before anything changes, so a failed allocation leaves the vector as it was.
        void* memory = ::operator new(sizeof(Block) + capacity * sizeof(T));
        Block* grown = new (memory) Block{0, static_cast<uint32_t>(capacity)};
        for (size_t i = 0; i < size(); ++i) {
            new (elements(grown) + i) T(std::move(elements(block_)[i]));
            ++grown->size;
        }
        // Destroys the moved-from elements and sets block_ to null, which is why the new block is
        // stored only afterwards.
        release();
        block_ = grown;
    }
    void release() {
        // The pointer is cleared first, so the vector already reads as empty while its elements
        // are being destroyed.
        Block* block = std::exchange(block_, nullptr);
        if (!block) {
            return;
        }
        T* items = elements(block);
        for (size_t i = 0; i < block->size; ++i) {
            items[i].~T();
        }
        ::operator delete(block);
    }

    Block* block_ = nullptr;
};
