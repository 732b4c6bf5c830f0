// Indexed collation over ICU's AlphabeticIndex (buckets) and Collator (order).
#include "platform/ui/IndexedCollation.h"

#include <unicode/alphaindex.h>
#include <unicode/coll.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace pf::ui {

// Turns ICU's buckets for a locale into a flat list of section titles, then answers which section
// a string falls in and how two strings order. The constructor does the building; later calls only
// read. Without an index, lookups give the last section; without a collator, comparisons go by
// bytes.
struct IndexedCollation::Icu {
    std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
    std::unique_ptr<icu::Collator> collator;
};

IndexedCollation::IndexedCollation(const pf::Locale& locale) : icu_(std::make_unique<Icu>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale where(locale.identifier().c_str());
    icu::AlphabeticIndex builder(where, status);
    if (U_SUCCESS(status))
        icu_->index.reset(builder.buildImmutableIndex(status));
    // Cleared because ICU calls do nothing on a status that already holds a failure: a missing
    // index must not cost the collator too.
    status = U_ZERO_ERROR;
    icu_->collator.reset(icu::Collator::createInstance(where, status));
    if (U_FAILURE(status))
        icu_->collator.reset();
    // The normal buckets become the sections; the under-, in- and overflow buckets (other
    // scripts, digits, symbols) share the last one, "#".
    int32_t count = icu_->index ? icu_->index->getBucketCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const icu::AlphabeticIndex::Bucket* bucket = icu_->index->getBucket(i);
        if (bucket->getLabelType() == U_ALPHAINDEX_NORMAL) {
            std::string label;
            bucket->getLabel().toUTF8String(label);
            bucketSection_.push_back(long(titles_.size()));
            titles_.push_back(label);
        } else {
            bucketSection_.push_back(-1);
        }
    }
    titles_.push_back("#");
    // The last section's number is known only now. With one bucket before A to Z and one after,
    // buckets 0 and 27 become section 26, and bucket 1 is section 0.
    for (long& s : bucketSection_)
        if (s < 0)
            s = long(titles_.size()) - 1;
}

// Defined here because unique_ptr needs the complete Icu to delete it.
IndexedCollation::~IndexedCollation() = default;

const IndexedCollation& IndexedCollation::currentCollation() {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<IndexedCollation>> made;
    // Held through construction too, so two threads cannot build one locale twice. Entries are
    // never erased, which keeps returned references valid.
    std::lock_guard lock(mutex);
    pf::Locale locale = pf::Locale::current();
    auto& slot = made[locale.identifier()];
    if (!slot)
        slot = std::make_unique<IndexedCollation>(locale);
    return *slot;
}

size_t IndexedCollation::sectionForString(const std::string& key) const {
    if (!icu_->index || key.empty())
        return titles_.size() - 1;
    UErrorCode status = U_ZERO_ERROR;
    int32_t bucket = icu_->index->getBucketIndex(icu::UnicodeString::fromUTF8(key), status);
    if (U_FAILURE(status) || bucket < 0 || size_t(bucket) >= bucketSection_.size())
        return titles_.size() - 1;
    return size_t(bucketSection_[size_t(bucket)]);
}

int IndexedCollation::compare(const std::string& a, const std::string& b) const {
    if (!icu_->collator)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    auto result = icu_->collator->compareUTF8(a, b, status);
    return U_FAILURE(status) ? a.compare(b) : int(result);
}

}  // namespace pf::ui
