/*
 * Keeps the results of a fetch sorted and cut into sections, and turns the context's change
 * notifications into delegate calls. performFetch() installs the first results and starts
 * observing. After that each notification runs through contextDidChange(), applyChanges() and
 * apply(), which installs the new results, compares them with the old ones and reports the
 * difference. The item, object, position and section members describe one arrangement and are
 * rebuilt together by install(). Sort keys and section names are snapshots taken when an item is
 * made, which is how a later change is recognised as a move.
 */
#include "platform/coredata/FetchedResultsController.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_set>

#include "platform/coredata/Comparison.h"
#include "platform/coredata/internal/ObjectIDImpl.h"
#include "platform/foundation/NotificationCenter.h"

namespace pf {

namespace {

// Why an object that stays in the results must be reported; one without a mark counts as 0 in
// diffObjects().
enum Mark { kUpdated = 1, kMoved = 2 };

// An empty path gives no parts, which the controller reads as "no sections". For album.title the
// first dot is at 5, giving album, and the search goes on from 6 for title.
std::vector<std::string> splitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (!path.empty()) {
        size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts;
}

// The store's own order for objects that sort alike: saved ones by primary key, then unsaved
// ones in the order they were made.
bool idLess(const ObjectID& a, const ObjectID& b) {
    const detail::ObjectIDImpl* ia = a.resolved();
    const detail::ObjectIDImpl* ib = b.resolved();
    // An unresolved ID sorts after a resolved one; two unresolved ones tie.
    if (!ia || !ib) {
        return ia != nullptr && ib == nullptr;
    }
    int64_t pa = ia->pk, pb = ib->pk;
    // A primary key of 0 marks an unsaved object, so it has to be tested before the keys are
    // compared, or unsaved objects would come first.
    if ((pa == 0) != (pb == 0)) {
        return pa != 0;
    }
    if (pa != pb) {
        return pa < pb;
    }
    return ia->serial < ib->serial;
}

// The text doubles as the section's identity: neighbours with equal text share a section, so a
// null value and an empty string fall together.
std::string sectionText(const Value& value) {
    if (const std::string* s = value.string()) {
        return *s;
    }
    if (value.isNull()) {
        return {};
    }
    if (auto i = value.integer()) {
        return std::to_string(*i);
    }
    return value.debugDescription();
}

}  // namespace

// sectionPath_ is split from the member, not from the parameter, which has been moved from by
// then. This relies on sectionNameKeyPath_ being declared before it, as members are initialised in
// declaration order.
FetchedResultsController::FetchedResultsController(FetchRequest request,
                                                   std::shared_ptr<ManagedObjectContext> context,
                                                   std::string sectionNameKeyPath,
                                                   std::string cacheName)
    : request_(std::move(request)),
      context_(std::move(context)),
      sectionNameKeyPath_(std::move(sectionNameKeyPath)),
      sectionPath_(splitKeyPath(sectionNameKeyPath_)),
      cacheName_(std::move(cacheName)) {
    PF_ASSERT_PARAM(context_ != nullptr);
    // Looked up once; matches() and classifyChanges() later compare entities by this address.
    entity_ = context_->persistentStoreCoordinator()->model()->entity(request_.entityName);
    PF_ASSERT_PARAM(entity_ != nullptr);
}

// The observer's callback captures this, so it has to be removed before the controller is gone.
FetchedResultsController::~FetchedResultsController() {
    if (observer_) {
        observer_->remove();
    }
}

// A single key is read directly; a longer path is followed and its first value used. A path that
// yields no value gives the empty name.
std::string FetchedResultsController::sectionNameOf(const ManagedObject& object) const {
    if (sectionPath_.size() == 1) {
        return sectionText(object.valueForKey(sectionPath_.front()));
    }
    std::vector<Value> values;
    object.valuesForKeyPath(sectionPath_, values);
    return values.empty() ? std::string() : sectionText(values.front());
}

// Copies the sort keys and section name out of the object. The object can change later while the
// item keeps the values it was sorted by, so items_ stays in order until the change is applied.
FetchedResultsController::Item FetchedResultsController::makeItem(
    const std::shared_ptr<ManagedObject>& object) const {
    Item item{object, {}, {}};
    item.keys.reserve(request_.sortDescriptors.size());
    for (const SortDescriptor& d : request_.sortDescriptors) {
        item.keys.push_back(object->valueForKey(d.key));
    }
    if (!sectionPath_.empty()) {
        item.section = sectionNameOf(*object);
    }
    return item;
}

// The first differing key decides, reversed for a descending one. Full ties go to idLess()
// whatever the direction, so equal keys still give a repeatable order.
bool FetchedResultsController::itemLess(const Item& a, const Item& b) const {
    for (size_t i = 0; i < a.keys.size(); ++i) {
        int c = detail::compareForSort(a.keys[i], b.keys[i]);
        if (c != 0) {
            return request_.sortDescriptors[i].ascending ? c < 0 : c > 0;
        }
    }
    return idLess(a.object->objectID(), b.object->objectID());
}

// Decides in memory whether a changed object belongs to the results, without asking the store. It
// must still be in this context and be of exactly the fetched entity.
bool FetchedResultsController::matches(const ManagedObject& object) const {
    return !object.isDeleted() && object.managedObjectContext() == context_.get() &&
           &object.entity() == entity_ &&
           (!request_.predicate || request_.predicate->evaluate(object));
}

bool FetchedResultsController::performFetch(Error* error) {
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> rows;
    std::vector<Item> items;
    context_->performAndWait([&] {
        rows = context_->executeFetchRequest(request_, error);
        // On failure nothing is installed, so earlier results stay and the caller gets false.
        if (!rows) {
            return;
        }
        items.reserve(rows->size());
        for (const auto& row : *rows) {
            items.push_back(makeItem(row));
        }
        auto less = [this](const Item& a, const Item& b) { return itemLess(a, b); };
        // applyChanges() merges into items_ and needs it in itemLess() order, so rows that came in
        // another order are sorted here.
        if (!std::is_sorted(items.begin(), items.end(), less)) {
            std::stable_sort(items.begin(), items.end(), less);
        }
        install(std::move(items));
        fetched_ = true;
    });
    if (!rows) {
        return false;
    }
    observe();
    return true;
}

// Replaces the whole arrangement. Sections are views into objects_, so that vector must be
// complete before they are made and must not grow afterwards.
void FetchedResultsController::install(std::vector<Item> items) {
    items_ = std::move(items);
    objects_.clear();
    objects_.reserve(items_.size());
    positions_.clear();
    positions_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        objects_.push_back(items_[i].object);
        positions_.emplace(items_[i].object.get(), i);
    }
    sections_.clear();
    sectionStarts_.clear();
    // Without a section path there is one unnamed section, even for no objects. With a path, no
    // objects means no sections.
    if (sectionPath_.empty()) {
        sectionStarts_.push_back(0);
        sections_.emplace_back(std::string(), std::span(objects_));
        return;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        // A section starts wherever the name differs from the item before. Names A, A, B give
        // starts 0 and 2; A, B, A gives three sections, so the sort order has to group equal names
        // for them to share one.
        if (i == 0 || items_[i].section != items_[i - 1].section) {
            sectionStarts_.push_back(i);
        }
    }
    for (size_t s = 0; s < sectionStarts_.size(); ++s) {
        size_t start = sectionStarts_[s];
        size_t end = s + 1 < sectionStarts_.size() ? sectionStarts_[s + 1] : items_.size();
        sections_.emplace_back(items_[start].section,
                               std::span(objects_.data() + start, end - start));
    }
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(
    IndexPath indexPath) const {
    PF_ASSERT_PARAM(indexPath.section < sections_.size() &&
                    indexPath.row < sections_[indexPath.section].numberOfObjects());
    return objects_[sectionStarts_[indexPath.section] + indexPath.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(
    const ManagedObject& object) const {
    // Looked up by address, so another instance for the same record is not found.
    auto it = positions_.find(&object);
    if (it == positions_.end()) {
        return std::nullopt;
    }
    size_t flat = it->second;
    // The last start not above flat is the object's section. With starts 0, 3, 5 and flat 4,
    // upper_bound points at the 5, index 2; less one is section 1, and the row is 4 - 3 = 1.
    size_t section =
        static_cast<size_t>(std::upper_bound(sectionStarts_.begin(), sectionStarts_.end(), flat) -
                            sectionStarts_.begin() - 1);
    return IndexPath{section, flat - sectionStarts_[section]};
}

void FetchedResultsController::observe() {
    // Repeated fetches keep the one observer; a second would report each change twice.
    if (observer_) {
        return;
    }
    observer_ = NotificationCenter::defaultCenter().addObserver(
        kManagedObjectContextObjectsDidChangeNotification, context_.get(), nullptr,
        [this](const Notification& notification) {
            if (const ObjectChanges* changes = ManagedObjectContext::changesOf(notification)) {
                contextDidChange(*changes);
            }
        });
}

void FetchedResultsController::contextDidChange(const ObjectChanges& changes) {
    if (!fetched_) {
        return;
    }
    if (reporting_) {
        // A delegate changed the context from inside a report: keep the report consistent.
        deferred_.push_back(changes);
        return;
    }
    reporting_ = true;
    applyChanges(changes);
    // Goes by index and reads the size afresh each time, because a delegate called from
    // applyChanges() may append to deferred_. The entry is moved out first, as such an append can
    // reallocate the vector.
    for (size_t i = 0; i < deferred_.size(); ++i) {
        ObjectChanges next = std::move(deferred_[i]);
        applyChanges(next);
    }
    deferred_.clear();
    reporting_ = false;
}

// Sorts the changed objects into what must leave items_, what must be merged in, and how survivors
// are marked. An object whose place may change is both removed and added again. Objects of other
// entities are ignored.
void FetchedResultsController::classifyChanges(const ObjectChanges& changes,
                                               std::unordered_set<const ManagedObject*>& removed,
                                               std::vector<Item>& added, Marks& marks) const {
    // Handles each object once. Deleted ones are entered first, so one that is also listed as
    // updated stays deleted.
    std::unordered_set<const ManagedObject*> seen;
    for (const auto& object : changes.deleted) {
        if (positions_.count(object.get())) {
            removed.insert(object.get());
        }
        seen.insert(object.get());
    }
    // Both lists get the same treatment, since an update can bring an object into the results or
    // take it out, just as an insert can.
    for (const auto* list : {&changes.inserted, &changes.updated}) {
        for (const auto& object : *list) {
            if (!object || &object->entity() != entity_ || !seen.insert(object.get()).second) {
                continue;
            }
            bool member = matches(*object);
            auto it = positions_.find(object.get());
            if (it == positions_.end() || !member) {
                if (member) {
                    added.push_back(makeItem(object));
                } else if (it != positions_.end()) {
                    removed.insert(object.get());
                }
                continue;
            }
            Item item = makeItem(object);
            const Item& old = items_[it->second];
            // The fresh snapshot is compared with the one items_ was sorted by. With a sort on
            // name, renaming an object marks it moved, even if it ends up at the same index;
            // changing an attribute used neither for sorting nor for sections marks it updated.
            if (item.keys != old.keys || item.section != old.section) {
                removed.insert(object.get());
                added.push_back(std::move(item));
                marks[object.get()] = kMoved;
            } else {
                marks[object.get()] = kUpdated;
            }
        }
    }
}

void FetchedResultsController::applyChanges(const ObjectChanges& changes) {
    if (changes.invalidatedAll) {
        refetchAndReport();
        return;
    }
    std::unordered_set<const ManagedObject*> removed;
    std::vector<Item> added;
    Marks marks;
    classifyChanges(changes, removed, added, marks);
    // Marks alone are enough to go on: a plain update leaves the order as it was but still has to
    // be reported.
    if (removed.empty() && added.empty() && marks.empty()) {
        return;
    }
    auto less = [this](const Item& a, const Item& b) { return itemLess(a, b); };
    std::sort(added.begin(), added.end(), less);
    std::vector<Item> kept;
    kept.reserve(items_.size());
    // Kept items are moved out, which leaves items_ hollow until apply() installs the next list;
    // nothing may read it in between.
    for (Item& item : items_) {
        if (!removed.count(item.object.get())) {
            kept.push_back(std::move(item));
        }
    }
    std::vector<Item> next;
    next.reserve(kept.size() + added.size());
    // kept is still in order, being items_ with some left out, and added was just sorted, so one
    // linear merge replaces a full sort.
    std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::back_inserter(next), less);
    apply(std::move(next), marks);
}

void FetchedResultsController::refetchAndReport() {
    // Every object the context held is gone: fetch afresh; the new objects replace the old.
    auto rows = context_->executeFetchRequest(request_);
    std::vector<Item> items;
    // If the fetch fails, items stays empty, and the former results are reported as deletes.
    if (rows) {
        for (const auto& row : *rows) {
            items.push_back(makeItem(row));
        }
        auto less = [this](const Item& a, const Item& b) { return itemLess(a, b); };
        std::stable_sort(items.begin(), items.end(), less);
    }
    apply(std::move(items), {});
}

// The results before a change, kept alive (objects and section views) until it is reported.
struct FetchedResultsController::Layout {
    // Holding these objects also keeps their addresses in use, so a new object cannot take an old
    // one's address and be found in positions by mistake.
    std::vector<std::shared_ptr<ManagedObject>> objects;
    std::vector<FetchedResultsSectionInfo> sections;
    std::vector<size_t> starts;
    std::unordered_map<const ManagedObject*, size_t> positions;
};

// What changed between two layouts, in the terms the delegate hears.
struct FetchedResultsController::Change {
    // An insert has no from and a delete has no to; from is a path in the old layout, to one in
    // the new.
    struct Object {
        std::shared_ptr<ManagedObject> object;
        std::optional<IndexPath> from, to;
    };
    std::vector<std::optional<size_t>> oldToNew;  // old section -> new section
    // Indexed by new section; false means no old section paired with it, so it is reported as
    // inserted.
    std::vector<bool> newMatched;
    std::vector<Object> inserts, moves, updates, deletes;

    bool empty() const {
        return std::find(oldToNew.begin(), oldToNew.end(), std::nullopt) == oldToNew.end() &&
               std::find(newMatched.begin(), newMatched.end(), false) == newMatched.end() &&
               inserts.empty() && moves.empty() && updates.empty() && deletes.empty();
    }
};

namespace {

// Turns a flat index into section and row for either layout. It needs starts to begin at 0, which
// install() ensures for any non-empty result.
IndexPath pathIn(const std::vector<size_t>& starts, size_t flat) {
    size_t s = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), flat) -
                                   starts.begin() - 1);
    return IndexPath{s, flat - starts[s]};
}

}  // namespace

void FetchedResultsController::apply(std::vector<Item> items, const Marks& marks) {
    // Moved out before install() clears the members. Moving a vector hands over its buffer, so the
    // old section views still point at live objects.
    Layout old{std::move(objects_), std::move(sections_), std::move(sectionStarts_),
               std::move(positions_)};
    install(std::move(items));
    // Without a delegate the new results are installed all the same; just the comparison is
    // skipped.
    if (!delegate_) {
        return;
    }
    Change change;
    matchSections(old, change);
    diffObjects(old, marks, change);
    if (!change.empty()) {
        report(old, change);
    }
}

// Sections are matched by name, in order, so that runs of the same name pair up.
void FetchedResultsController::matchSections(const Layout& old, Change& change) const {
    // Each name has a queue of its new section indexes. Old A, B, A against new A, A pairs old 0
    // with 0 and old 2 with 1; B finds no partner and is reported as deleted.
    std::unordered_map<std::string, std::deque<size_t>> newByName;
    for (size_t s = 0; s < sections_.size(); ++s) {
        newByName[sections_[s].name()].push_back(s);
    }
    change.oldToNew.assign(old.sections.size(), std::nullopt);
    change.newMatched.assign(sections_.size(), false);
    for (size_t s = 0; s < old.sections.size(); ++s) {
        auto it = newByName.find(old.sections[s].name());
        if (it != newByName.end() && !it->second.empty()) {
            change.oldToNew[s] = it->second.front();
            change.newMatched[it->second.front()] = true;
            it->second.pop_front();
        }
    }
}

// Walks the new layout for inserts, moves and updates, then the old one for objects that did not
// survive. A row number shifted by other inserts or deletes is not reported in itself.
void FetchedResultsController::diffObjects(const Layout& old, const Marks& marks,
                                           Change& change) const {
    std::vector<bool> survived(old.objects.size(), false);
    for (size_t flat = 0; flat < objects_.size(); ++flat) {
        const auto& object = objects_[flat];
        IndexPath to = pathIn(sectionStarts_, flat);
        auto was = old.positions.find(object.get());
        if (was == old.positions.end()) {
            change.inserts.push_back({object, std::nullopt, to});
            continue;
        }
        survived[was->second] = true;
        IndexPath from = pathIn(old.starts, was->second);
        auto mark = marks.find(object.get());
        int kind = mark == marks.end() ? 0 : mark->second;
        // Section numbers are compared through oldToNew, so a section that merely shifted is no
        // move. An old section without a partner holds nullopt, which differs from any index, so
        // its surviving objects are moves.
        if (kind == kMoved || change.oldToNew[from.section] != to.section) {
            change.moves.push_back({object, from, to});
        } else if (kind == kUpdated) {
            change.updates.push_back({object, from, to});
        }
    }
    for (size_t flat = 0; flat < old.objects.size(); ++flat) {
        if (!survived[flat]) {
            change.deletes.push_back({old.objects[flat], pathIn(old.starts, flat), std::nullopt});
        }
    }
}

void FetchedResultsController::report(const Layout& old, const Change& change) {
    // A local copy, so that the closing call reaches the delegate that got the opening one even if
    // delegate_ is replaced on the way.
    FetchedResultsControllerDelegate* delegate = delegate_;
    delegate->controllerWillChangeContent(*this);
    // Deleted sections are numbered as in the old layout, inserted ones below as in the new. Both
    // are told before any object, so the delegate knows of a new section before objects arrive in
    // it.
    for (size_t s = 0; s < old.sections.size(); ++s) {
        if (!change.oldToNew[s]) {
            delegate->controllerDidChangeSection(*this, old.sections[s], s,
                                                 FetchedResultsChangeType::Delete);
        }
    }
    for (size_t s = 0; s < sections_.size(); ++s) {
        if (!change.newMatched[s]) {
            delegate->controllerDidChangeSection(*this, sections_[s], s,
                                                 FetchedResultsChangeType::Insert);
        }
    }
    auto tell = [&](const std::vector<Change::Object>& list, FetchedResultsChangeType type) {
        for (const Change::Object& c : list) {
            delegate->controllerDidChangeObject(*this, c.object, c.from, type, c.to);
        }
    };
    tell(change.deletes, FetchedResultsChangeType::Delete);
    tell(change.inserts, FetchedResultsChangeType::Insert);
    tell(change.moves, FetchedResultsChangeType::Move);
    tell(change.updates, FetchedResultsChangeType::Update);
    delegate->controllerDidChangeContent(*this);
}

}  // namespace pf
