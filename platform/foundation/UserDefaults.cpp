// The settings store: readings, changes, timed and explicit writes, the process's standard store.
#include "platform/foundation/UserDefaults.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace pf {
namespace {

std::string_view skipBlanks(std::string_view text) {
    // The cast matters: isspace is undefined for negative values, which a plain char holds for
    // non-ASCII bytes where char is signed.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return text;
}

// The platform's reading of a string as a flag: Y, y, T, t or a digit 1-9 after blanks, a
// sign and leading zeros.
bool stringAsBool(std::string_view text) {
    // " -007" loses the blank, the sign and both zeros and is true because of the 7; "000" ends up
    // empty and is false, and "no" is false because of its first letter.
    text = skipBlanks(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.front() == '0') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// from_chars accepts neither leading blanks nor a plus sign, so both are stripped first. It reads
// the longest numeric prefix whatever the locale: "+12.5px" gives 12.5, and text with no number
// leaves the 0.
double stringAsDouble(std::string_view text) {
    text = skipBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Casting a double outside the int64_t range is undefined, so the ends are clamped first. The
// bound is 2^63, the nearest double to the largest int64_t, hence >= and not >. Values in between
// are cut toward zero: -2.9 gives -2.
int64_t saturate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9.2233720368547758e18) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9.2233720368547758e18) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

// Needs a boolean, integer or real, because the last case dereferences real() unchecked. Reals
// take the shortest text that reads back the same, so 0.1 gives "0.1"; to_chars writes no
// terminator, so the string ends at result.ptr.
std::string numberText(const Value& value) {
    if (auto b = value.boolean()) {
        return *b ? "1" : "0";
    }
    if (auto i = value.integer()) {
        return std::to_string(*i);
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.real());
    return std::string(buffer, result.ptr);
}

// The process-wide standard store; the mutex guards the pointer, not the store's contents.
struct StandardSlot {
    std::mutex mutex;
    std::shared_ptr<UserDefaults> defaults;
};

StandardSlot& standardSlot() {
    // Never destroyed: the exit handler below still reaches it after static destructors start.
    static StandardSlot* slot = new StandardSlot;
    return *slot;
}

// Copies the pointer under the lock and writes after releasing it, so the slot is not held during
// file work.
void synchronizeStandardAtExit() {
    std::shared_ptr<UserDefaults> defaults;
    {
        std::lock_guard lock(standardSlot().mutex);
        defaults = standardSlot().defaults;
    }
    if (defaults) {
        defaults->synchronize();
    }
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit(synchronizeStandardAtExit); });
    std::string path = Container::current()->preferencesPath() + "/" +
                       Bundle::main().bundleIdentifier() + ".plist";
    // Declared before the lock, so it is destroyed after the lock is released. If this was the
    // last reference to the old store, its destructor, which may write a file, then runs without
    // holding the slot.
    std::shared_ptr<UserDefaults> previous;
    std::lock_guard lock(standardSlot().mutex);
    StandardSlot& slot = standardSlot();
    if (!slot.defaults || slot.defaults->path() != path) {
        previous = std::move(slot.defaults);
        if (previous) {
            // The old store may still be held elsewhere, so its changes are written now rather
            // than left to its destructor.
            previous->synchronize();
        }
        slot.defaults = open(path);
    }
    return slot.defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::open(std::string path) {
    // The constructor is private, which rules out make_shared. The object must belong to a
    // shared_ptr, since markChangedLocked takes a weak pointer from it.
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(std::move(path)));
    defaults->load();
    return defaults;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {}

// The timer holds the store only weakly, so a store can be released with changes still unsaved;
// this last synchronize writes them. No shared_ptr can be had from here on, so a write that fails
// now is not tried again.
UserDefaults::~UserDefaults() {
    if (flushTimer_) {
        flushTimer_->cancel();
    }
    synchronize();
}

// Leaves dirty_ unset, so opening a store never causes a write by itself: even an unreadable file
// stays as it is until the first change.
void UserDefaults::load() {
    Error error;
    std::optional<std::string> bytes = FileManager::contentsOfFile(path_, &error);
    if (!bytes) {
        if (!FileManager::isFileNotFoundError(error)) {
            log("UserDefaults: cannot read %s: %s", escapeControlBytes(path_).c_str(),
                escapeControlBytes(error.debugDescription()).c_str());
        }
        return;
    }
    std::optional<Value> list = PropertyList::read(*bytes, &error);
    if (!list || !list->dictionary()) {
        log("UserDefaults: %s is not a dictionary property list; starting empty",
            escapeControlBytes(path_).c_str());
        return;
    }
    std::lock_guard lock(mutex_);
    values_ = std::move(*list->dictionary());
}

// Returns a copy made under the lock, so the typed readers can examine it without holding mutex_.
std::optional<Value> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool UserDefaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_.find(key) != values_.end();
}

// Any nonzero number is true, so 0.5 reads as true here while integerForKey gives 0 for it.
bool UserDefaults::boolForKey(std::string_view key) const {
    std::optional<Value> value = object(key);
    if (!value) {
        return false;
    }
    if (auto b = value->boolean()) {
        return *b;
    }
    if (auto n = value->number()) {
        return *n != 0;
    }
    return value->string() && stringAsBool(*value->string());
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    std::optional<Value> value = object(key);
    if (!value) {
        return 0;
    }
    if (auto b = value->boolean()) {
        return *b ? 1 : 0;
    }
    // Integers are returned directly and not through number(), because a double holds only 53
    // bits: 9007199254740993 would come back as 9007199254740992.
    if (auto i = value->integer()) {
        return *i;
    }
    if (auto r = value->real()) {
        return saturate(*r);
    }
    // Strings go through the double reading, so "3.7" gives 3.
    return value->string() ? saturate(stringAsDouble(*value->string())) : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    std::optional<Value> value = object(key);
    if (!value) {
        return 0;
    }
    if (auto b = value->boolean()) {
        return *b ? 1 : 0;
    }
    if (auto n = value->number()) {
        return *n;
    }
    return value->string() ? stringAsDouble(*value->string()) : 0;
}

// A stored boolean comes back as "1" or "0", not as a word.
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    std::optional<Value> value = object(key);
    if (value && value->string()) {
        return *value->string();
    }
    if (value && (value->isNumber() || value->boolean())) {
        return numberText(*value);
    }
    return std::nullopt;
}

std::optional<Value::Data> UserDefaults::dataForKey(std::string_view key) const {
    std::optional<Value> value = object(key);
    return value && value->data() ? std::optional(*value->data()) : std::nullopt;
}

std::optional<Value::Array> UserDefaults::arrayForKey(std::string_view key) const {
    std::optional<Value> value = object(key);
    return value && value->array() ? std::optional(*value->array()) : std::nullopt;
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    std::optional<Value> value = object(key);
    return value && value->dictionary() ? std::optional(*value->dictionary()) : std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(
    std::string_view key) const {
    std::optional<Value> value = object(key);
    if (!value || !value->array()) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (const Value& item : *value->array()) {
        // One element of another type rejects the whole array; an empty array gives an empty list,
        // not nullopt.
        if (!item.string()) {
            return std::nullopt;
        }
        out.push_back(*item.string());
    }
    return out;
}

std::optional<URL> UserDefaults::urlForKey(std::string_view key) const {
    std::optional<std::string> text;
    if (std::optional<Value> value = object(key); value && value->string()) {
        text = *value->string();
    }
    if (!text || text->empty()) {
        return std::nullopt;
    }
    // With HOME set to /home/me, "~/Docs" loses its first character and becomes /home/me/Docs.
    // Without HOME the prefix is empty and the result is /Docs.
    if (text->front() == '~') {
        const char* home = std::getenv("HOME");
        return URL::fileURL((home ? home : "") + text->substr(1));
    }
    if (text->front() == '/') {
        return URL::fileURL(*text);
    }
    return URL::parse(*text);
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// Null is turned into a removal so that it is never stored as a value. Other values mark the store
// changed even when equal to the old one.
void UserDefaults::setObject(std::string key, Value value) {
    if (value.isNull()) {
        removeObject(key);
        return;
    }
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::move(key), std::move(value));
    markChangedLocked();
}

void UserDefaults::setURL(std::string key, const URL& url) {
    setObject(std::move(key), Value(url.absoluteString()));
}

void UserDefaults::removeObject(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Removing an absent key leaves the store unchanged and starts no write.
    if (it != values_.end()) {
        values_.erase(it);
        markChangedLocked();
    }
}

// The caller must hold mutex_. A timer already waiting is kept, not pushed back, so a burst shares
// one write: with changes at 0, 1 and 4 seconds the write is due at 5.
void UserDefaults::markChangedLocked() {
    dirty_ = true;
    if (flushTimer_ && !flushTimer_->isCancelled()) {
        return;
    }
    // The timer thread must not write: it hands the write to a background queue.
    std::weak_ptr<UserDefaults> weak = weak_from_this();
    flushTimer_ = Clock::scheduleAfter(kFlushDelay, [weak] {
        DispatchQueue::global(QueuePriority::Background)->async([weak] {
            if (std::shared_ptr<UserDefaults> defaults = weak.lock()) {
                defaults->synchronize();
            }
        });
    });
}

// Takes writeMutex_ first and mutex_ inside it; keep that order. mutex_ is held just long enough
// to copy the values, so readers and setters do not wait for the disk.
bool UserDefaults::synchronize(Error* error) {
    std::lock_guard writing(writeMutex_);
    Value::Dictionary snapshot;
    {
        std::lock_guard lock(mutex_);
        if (flushTimer_) {
            flushTimer_->cancel();
            flushTimer_.reset();
        }
        // A write by another thread has ended by now, because writeMutex_ is held. If it failed,
        // it set dirty_ again and this call retries it.
        if (!dirty_) {
            return true;
        }
        snapshot = values_;
        // Cleared together with the copy and not after the write: a change made while the file is
        // being written sets it again and starts its own timer, so it is not lost.
        dirty_ = false;
    }
    Error failure;
    std::optional<Value::Data> bytes =
        PropertyList::writeBinary(Value(std::move(snapshot)), &failure);
    // "/a/b.plist" needs the folder "/a"; a bare file name has no folder to create.
    size_t slash = path_.rfind('/');
    bool written = bytes && (slash == std::string::npos ||
                             FileManager::createDirectory(path_.substr(0, slash), true, &failure));
    if (written) {
        ::chmod(path_.c_str(), 0600);  // an older file may have been readable by others
        std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        written = FileManager::writeFile(path_, view, &failure, 0600);
    }
    if (!written) {
        log("UserDefaults: cannot write %s: %s", escapeControlBytes(path_).c_str(),
            escapeControlBytes(failure.debugDescription()).c_str());
        // The values are still in memory, so marking them changed is enough to retry. The old
        // timer was dropped above, so a new one starts unless a change during the write already
        // started it.
        std::lock_guard lock(mutex_);
        markChangedLocked();  // try again later
        return setError(error, std::move(failure));
    }
    return true;
}

}  // namespace pf
