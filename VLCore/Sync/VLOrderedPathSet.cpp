// The ordered, de-duplicated path queue of the Dropbox engine.
#include "VLCore/Sync/VLOrderedPathSet.h"

// Pairs a list, which holds the order, with a map from path to list node; both change together, so
// removal needs no walk.
void VLOrderedPathSet::add(const std::string& path) {
    if (index_.contains(path)) {
        return;
    }
    order_.push_back(path);
    index_.emplace(path, std::prev(order_.end()));
}

bool VLOrderedPathSet::remove(const std::string& path) {
    auto it = index_.find(path);
    if (it == index_.end()) {
        return false;
    }
    order_.erase(it->second);
    index_.erase(it);
    return true;
}

void VLOrderedPathSet::clear() {
    order_.clear();
    index_.clear();
}

VLOrderedPathSet::const_iterator VLOrderedPathSet::erase(const_iterator at) {
    // The index goes first: erasing the node destroys the string used as the key here.
    index_.erase(*at);
    return order_.erase(at);
}
