// A doubly linked list with stable element handles: a location stays valid until its element
// is removed, so a cache can unlink an entry in constant time. Every add and removal counts
// in the modification number, by which enumeration notices a list changed under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dispatch/Fatal.h"
#include "platform/foundation/Value.h"

template <typename T>
class PVLinkedList {
  public:
    struct Node {
        T object;
        Node* prev = nullptr;
        Node* next = nullptr;
    };
    // An element's handle; null for none.
    using Location = Node*;

    PVLinkedList() = default;
    explicit PVLinkedList(const std::vector<T>& objects) { addObjectsFromArray(objects); }
    PVLinkedList(const PVLinkedList& other) { addObjectsFromArray(other.allObjects()); }
    PVLinkedList& operator=(const PVLinkedList& other) {
        if (this != &other) {
            removeAllObjects();
            addObjectsFromArray(other.allObjects());
        }
        return *this;
    }
    ~PVLinkedList() { clearNodes(); }

    Location head() const { return head_; }
    Location tail() const { return tail_; }
    uint32_t count() const { return count_; }
    unsigned long modificationNumber() const { return modifications_; }

    Location addObject(T object) {
        Node* node = new Node{std::move(object), tail_, nullptr};
        (tail_ ? tail_->next : head_) = node;
        tail_ = node;
        ++count_;
        ++modifications_;
        return node;
    }
    void addObjectsFromArray(const std::vector<T>& objects) {
        for (const T& object : objects)
            addObject(object);
    }

    const T* firstObject() const { return head_ ? &head_->object : nullptr; }
    const T* lastObject() const { return tail_ ? &tail_->object : nullptr; }
    static const T& objectAtLocation(Location location) { return location->object; }
    // The first element, from the head, equal to `object` (pointers compare by identity).
    Location locationOfObject(const T& object) const {
        for (Node* node = head_; node; node = node->next) {
            if (node->object == object)
                return node;
        }
        return nullptr;
    }
    bool containsObject(const T& object) const { return locationOfObject(object) != nullptr; }

    void removeObjectAtLocation(Location location) {
        if (!location)
            return;
        (location->prev ? location->prev->next : head_) = location->next;
        (location->next ? location->next->prev : tail_) = location->prev;
        delete location;
        --count_;
        ++modifications_;
    }
    void removeObject(const T& object) { removeObjectAtLocation(locationOfObject(object)); }
    void removeFirstObject() { removeObjectAtLocation(head_); }
    void removeLastObject() { removeObjectAtLocation(tail_); }
    void removeAllObjects() {
        clearNodes();
        ++modifications_;
    }

    std::vector<T> allObjects() const {
        std::vector<T> objects;
        objects.reserve(count_);
        for (Node* node = head_; node; node = node->next)
            objects.push_back(node->object);
        return objects;
    }

    // That of allObjects(): "(\n    a,\n    b\n)", each element as `describe` writes it; "()"
    // for none.
    std::string description(const std::function<std::string(const T&)>& describe) const {
        if (!head_)
            return "()";
        std::string text = "(\n";
        for (Node* node = head_; node; node = node->next) {
            text += "    " + describe(node->object);
            text += node->next ? ",\n" : "\n";
        }
        return text + ")";
    }

    // Batched enumeration: fills `buffer` with the next elements and answers how many; 0 at
    // the end. `state.mutations` is the modification number when the enumeration began: the
    // caller compares it with the list's after each batch.
    struct EnumerationState {
        bool started = false;
        Location next = nullptr;
        unsigned long mutations = 0;
    };
    size_t countByEnumerating(EnumerationState& state, std::span<T> buffer) const {
        if (!state.started) {
            state.started = true;
            state.next = head_;
            state.mutations = modifications_;
        }
        size_t n = 0;
        while (n < buffer.size() && state.next) {
            buffer[n++] = state.next->object;
            state.next = state.next->next;
        }
        return n;
    }

    // Range-for from head to tail; a change to the list during the loop stops the process, as
    // the node the loop holds may be gone.
    class const_iterator {
      public:
        const_iterator(const PVLinkedList* list, Node* node)
            : list_(list), node_(node), mutations_(list->modifications_) {}
        const T& operator*() const { return node_->object; }
        const_iterator& operator++() {
            if (list_->modifications_ != mutations_)
                pf::dispatchFatal("PVLinkedList was changed while being enumerated");
            node_ = node_->next;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return node_ == other.node_; }

      private:
        const PVLinkedList* list_;
        Node* node_;
        unsigned long mutations_;
    };
    const_iterator begin() const { return {this, head_}; }
    const_iterator end() const { return {this, nullptr}; }

    // Archived as the count followed by each element in order.
    pf::Value archive(const std::function<pf::Value(const T&)>& encode) const {
        pf::Value::Array items;
        items.reserve(count_ + 1);
        items.emplace_back(int64_t(count_));
        for (Node* node = head_; node; node = node->next)
            items.push_back(encode(node->object));
        return pf::Value(std::move(items));
    }
    // Null when the archive is not one of a list, or an element does not decode.
    static std::optional<PVLinkedList> unarchive(
        const pf::Value& archive, const std::function<std::optional<T>(const pf::Value&)>& decode) {
        const pf::Value::Array* items = archive.array();
        if (!items || items->empty() || !(*items)[0].integer())
            return std::nullopt;
        int64_t n = *(*items)[0].integer();
        if (n < 0 || uint64_t(n) != items->size() - 1 || n > int64_t(UINT32_MAX))
            return std::nullopt;
        PVLinkedList list;
        for (size_t i = 1; i < items->size(); ++i) {
            std::optional<T> object = decode((*items)[i]);
            if (!object)
                return std::nullopt;
            list.addObject(std::move(*object));
        }
        return list;
    }

  private:
    void clearNodes() {
        for (Node* node = head_; node;) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        head_ = tail_ = nullptr;
        count_ = 0;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    uint32_t count_ = 0;
    unsigned long modifications_ = 0;
};

// Walks a list one element at a time, keeping the list alive until the end.
template <typename T>
class PVLinkedListEnumerator {
  public:
    explicit PVLinkedListEnumerator(std::shared_ptr<const PVLinkedList<T>> list)
        : list_(std::move(list)), node_(list_ ? list_->head() : nullptr) {}
    // The next element, or null at the end (where the list is let go).
    std::optional<T> nextObject() {
        if (!node_) {
            list_.reset();
            return std::nullopt;
        }
        T object = node_->object;
        node_ = node_->next;
        return object;
    }

  private:
    std::shared_ptr<const PVLinkedList<T>> list_;
    typename PVLinkedList<T>::Location node_;
};
