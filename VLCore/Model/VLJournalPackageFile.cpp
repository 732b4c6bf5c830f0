/*
 * Manages a journal kept as a folder on disk: it finds, names, repairs and opens such packages and
 * merges one into another. Opening goes through initWithURL, which repairs the folder before
 * handing out an object. A merge lists the source, then adds or replaces item by item, while
 * PackageMerge keeps the counts that decide the result. One failed item does not stop a merge, but
 * makes it return false with the last error. Merging a file version first copies it to a temporary
 * folder, opens the copy as a package and then takes the same path. File contents are copied under
 * a temporary name first, so the final name does not show a half-written file.
 */
#include "VLCore/Model/VLJournalPackageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "VLCore/Foundation/TempFile.h"
#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLSecurityManager.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/FileCoordClaims.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UbiquityContainer.h"

using pf::FileManager::Visit;

namespace {

// Least time between two progress calls in PackageMerge::run, in the unit of pf::Clock::uptime.
constexpr double kProgressInterval = 0.25;

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix. A text equal to the suffix matches as well.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string extensionOf(const std::string& path) {
    return pf::URL::fileURL(path).pathExtension();
}

// Flushes a copied file before it is renamed into place, so that a power cut cannot leave an
// empty file under the final name. Folders (copied packages) are left alone.
bool flushFile(const std::string& path, pf::Error* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return pf::setError(error, pf::Error::posix(errno));
    }
    struct stat info;
    // Anything but a regular file passes without a sync.
    bool ok = ::fstat(fd, &info) == 0 && (!S_ISREG(info.st_mode) || ::fsync(fd) == 0);
    // Saved before the descriptor is closed, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    return ok || pf::setError(error, pf::Error::posix(err));
}

// Walks down the chain of underlying errors, because the EXDEV from a rename can be wrapped in a
// more general error.
bool isCrossDevice(const pf::Error& error) {
    for (const pf::Error* e = &error; e; e = e->underlyingError.get()) {
        if (e->is(pf::kPOSIXErrorDomain, EXDEV)) {
            return true;
        }
    }
    return false;
}

// Puts a copy of `from` in place of `to` (which may exist) in one rename: through the private
// temporary folder, or, when that lies on another file system, through a hidden sibling.
bool replaceWithCopy(const std::string& from, const std::string& to, pf::Error* error) {
    // Works in two claims: the source is read into a flushed temporary copy first, and the
    // destination is claimed only for the final replacement. Until that moment a failure leaves
    // the old destination as it was.
    auto temp = tempFileURL(pf::URL::fileURL(to), error);
    if (!temp) {
        return false;
    }
    std::string tempPath = temp->path();
    // Stays false if a claim is not granted and its block never runs.
    bool ok = false;
    pf::Error failure;
    pf::FileCoordinator coordinator;
    coordinator.coordinateReadingItemAtURL(
        pf::URL::fileURL(from), 0, &failure, [&](const pf::URL&) {
            // The source may be open to other users; the journal's copy is not.
            ok = pf::FileManager::copyItem(from, tempPath, &failure) &&
                 pf::FileManager::removeAccessOfOthers(tempPath, &failure) &&
                 flushFile(tempPath, &failure);
        });
    if (ok) {
        coordinator.coordinateWritingItemAtURL(
            pf::URL::fileURL(to), 0, &failure, [&](const pf::URL&) {
                ok = pf::FileManager::replaceItem(to, tempPath, &failure);
                // A rename cannot cross file systems. The file is therefore copied once more, next
                // to the destination, and renamed from there: /j/entries/a with the temporary file
                // x goes through /j/entries/.x.
                if (!ok && isCrossDevice(failure)) {
                    std::string sibling = pf::URL::fileURL(to).deletingLastPathComponent().path() +
                                          "/." + pf::URL::fileURL(tempPath).lastPathComponent();
                    ok = pf::FileManager::copyItem(tempPath, sibling, &failure) &&
                         flushFile(sibling, &failure) &&
                         pf::FileManager::replaceItem(to, sibling, &failure);
                    // After a successful replacement the sibling has taken the final name, so
                    // there is something to remove only after a failure.
                    if (!ok && pf::FileManager::attributesOfItem(sibling)) {
                        pf::FileManager::removeItem(sibling);
                    }
                }
            });
    }
    // A successful rename has used up the temporary file. It is still there after a failed copy,
    // and also after the detour through the sibling.
    if (pf::FileManager::attributesOfItem(tempPath)) {
        pf::FileManager::removeItem(tempPath);
    }
    // After a successful detour failure may still hold the cross-device error, so it is passed on
    // only when ok is false.
    return ok || pf::setError(error, failure);
}

// Copies what one package holds into another, file by file: new files and folders are added,
// a file already there is replaced only by a newer one, and the top folder's own files (the
// security file) are never replaced.
class PackageMerge {
  public:
    // Keeps a reference to the coordinator, which must outlive the merge object.
    PackageMerge(std::string sourceRoot, std::string destinationRoot, bool destinationInICloud,
                 pf::FileCoordinator& coordinator)
        : sourceRoot_(std::move(sourceRoot)),
          destinationRoot_(std::move(destinationRoot)),
          destinationInICloud_(destinationInICloud),
          coordinator_(coordinator) {}

    // The source is listed completely before the first item is merged, so the total given to the
    // progress block stays fixed.
    void run(const VLJournalPackageFile::ProgressBlock& progressBlock) {
        std::vector<Item> items = enumerate();
        const unsigned total = static_cast<unsigned>(items.size());
        double lastReport = 0;
        for (unsigned index = 0; index < total; ++index) {
            double now = pf::Clock::uptime();
            // The first item is always reported, later ones only after the interval has passed.
            // The call after the loop always reports the end, so an empty source gives a single
            // call with 0 of 0.
            if (progressBlock && (index == 0 || now - lastReport > kProgressInterval)) {
                lastReport = now;
                progressBlock(index, total);
            }
            mergeItem(items[index]);
        }
        if (progressBlock) {
            progressBlock(total, total);
        }
    }

    // The only place that raises the error count, and it always stores an error with it.
    // mergeContentsOfOtherPackage relies on this when it dereferences lastError. Earlier errors
    // are overwritten and remain only in the log.
    void fail(pf::Error failure) {
        ++errors;
        lastError = std::move(failure);
    }

    // Each merged item raises exactly one of the three. Errors can also grow without an item, when
    // the listing fails or the source is missing.
    unsigned ok = 0, skipped = 0, errors = 0;
    std::optional<pf::Error> lastError;

  private:
    struct Item {
        std::string relativePath;
        // False for a package found inside the source as well, which is then handled as one file.
        bool isFolder;
    };

    std::vector<Item> enumerate() {
        std::vector<Item> items;
        pf::Error enumerationError;
        auto visit = [&](const std::string& relativePath, const pf::FileAttributes& attributes) {
            // A nested package is copied or replaced as a whole. Its descendants are skipped, as
            // merging them one by one could mix the contents of two packages.
            bool isPackage = attributes.isDirectory() &&
                             extensionOf(relativePath) == VLJournalPackageFile::kPackageExtension;
            items.push_back({relativePath, attributes.isDirectory() && !isPackage});
            return isPackage ? Visit::SkipDescendants : Visit::Continue;
        };
        // A listing that breaks off counts as one error, but the items found until then are still
        // merged.
        if (!pf::FileManager::enumerate(sourceRoot_, visit, &enumerationError)) {
            pf::log("ERROR (enumeration error): %s - %s", sourceRoot_.c_str(),
                    enumerationError.debugDescription().c_str());
            fail(enumerationError);
        }
        return items;
    }

    void failed(const char* what, const std::string& from, const std::string& to,
                const pf::Error& failure) {
        pf::log("ERROR (%s error): %s -> %s - %s", what, from.c_str(), to.c_str(),
                failure.debugDescription().c_str());
        fail(failure);
    }

    // Picks the action from what already lies at the destination. "entries/a" is copied if missing
    // and otherwise replaced only when the source is newer; "security.plist" has no slash in its
    // path, so it is copied if missing and otherwise skipped.
    void mergeItem(const Item& item) {
        const std::string from = sourceRoot_ + "/" + item.relativePath;
        const std::string to = destinationRoot_ + "/" + item.relativePath;
        const bool exists = pf::FileManager::attributesOfItem(to).has_value();
        pf::Error failure;
        if (item.isFolder) {
            // An existing folder is simply skipped; its contents are separate items and are still
            // merged.
            if (exists) {
                ++skipped;
            } else if (pf::FileManager::createDirectory(to, true, &failure)) {
                ++ok;
            } else {
                failed("create folder", from, to, failure);
            }
        } else if (!exists) {
            // Comes before the test for the top folder, so a top-level file that the destination
            // lacks is still added.
            copyNewFile(from, to);
        } else if (item.relativePath.find('/') == std::string::npos) {
            ++skipped;  // the top folder: the security file is never merged
        } else {
            replaceIfNewer(from, to);
        }
    }

    void replaceIfNewer(const std::string& from, const std::string& to) {
        pf::Error failure;
        // The destination is looked at only if the source could be read, so one test of the second
        // result covers both and failure describes the step that went wrong.
        auto sourceAttributes = pf::FileManager::attributesOfItem(from, &failure);
        auto destinationAttributes =
            sourceAttributes ? pf::FileManager::attributesOfItem(to, &failure) : std::nullopt;
        if (!destinationAttributes) {
            failed("attrib", from, to, failure);
        } else if (!(destinationAttributes->modificationDate <
                     sourceAttributes->modificationDate)) {
            // Equal dates land here too: a file is replaced only by a strictly newer one, so
            // merging the same source again does not rewrite files whose dates match.
            ++skipped;
        } else if (replaceWithCopy(from, to, &failure)) {
            ++ok;
        } else {
            failed("replace", from, to, failure);
        }
    }

    void copyNewFile(const std::string& from, const std::string& to) {
        pf::Error failure;
        bool copied = false;
        // A destination in iCloud receives the finished copy through the container call; a local
        // one gets it by rename, under a claim on both paths.
        if (destinationInICloud_) {
            copied = copyIntoICloud(from, to, &failure);
        } else {
            // Copied beside and renamed into place, so a crash leaves no torn file.
            coordinator_.coordinateReadingItemAtURL(
                pf::URL::fileURL(from), 0, pf::URL::fileURL(to), 0, &failure,
                [&](const pf::URL&, const pf::URL&) {
                    copied = replaceWithCopy(from, to, &failure);
                });
        }
        // copied starts out false, so a claim that was not granted also ends up as a failed copy.
        if (copied) {
            ++ok;
        } else {
            failed("copy", from, to, failure);
        }
    }

    bool copyIntoICloud(const std::string& from, const std::string& to, pf::Error* failure) {
        // The copy is completed, closed to other users and flushed outside the container before it
        // is handed over, so no partial file is offered for upload.
        auto temp = tempFileURL(pf::URL::fileURL(to), failure);
        if (!temp) {
            return false;
        }
        bool copied = false;
        coordinator_.coordinateReadingItemAtURL(
            pf::URL::fileURL(from), 0, failure, [&](const pf::URL&) {
                copied = pf::FileManager::copyItem(from, temp->path(), failure) &&
                         pf::FileManager::removeAccessOfOthers(temp->path(), failure) &&
                         flushFile(temp->path(), failure);
            });
        // The test of copied comes first, so an incomplete temporary file is never handed to the
        // container.
        copied = copied &&
                 pf::UbiquityContainer::setUbiquitous(true, *temp, pf::URL::fileURL(to), failure);
        // The file is gone if the container call moved it; after a failure it has to be removed
        // here.
        if (pf::FileManager::attributesOfItem(temp->path())) {
            pf::FileManager::removeItem(temp->path());
        }
        return copied;
    }

    const std::string sourceRoot_;
    const std::string destinationRoot_;
    const bool destinationInICloud_;
    pf::FileCoordinator& coordinator_;
};

}  // namespace

// Only derives the paths and does not touch the disk. Checking and creating the folders is the
// work of initWithURL.
VLJournalPackageFile::VLJournalPackageFile(const pf::URL& packageURL)
    : packageURL_(packageURL),
      entriesFolderURL_(packageURL.appendingPathComponent("entries", true)),
      securityURL_(packageURL.appendingPathComponent("security.plist")) {}

std::shared_ptr<VLJournalPackageFile> VLJournalPackageFile::initWithURL(const pf::URL& url,
                                                                        bool createPackage,
                                                                        pf::Error* error) {
    const std::string path = url.path();
    pf::Error failure;
    // A package is created only when nothing exists at the path. If a plain file lies there, the
    // error is "not a directory" and is returned even with createPackage set, so the file is not
    // replaced.
    if (!fixJournalPackageAtPath(path, &failure)) {
        if (!createPackage || !failure.is(VLErrorDomain, VLErrorNotFound)) {
            pf::setError(error, failure);
            return nullptr;
        }
        // The second repair call adds the entries folder to the package just created.
        if (!pf::FileManager::createDirectory(path, true, error) ||
            !fixJournalPackageAtPath(path, error)) {
            return nullptr;
        }
    }
    // The clean-up below changes files in the package, so opening is not a read-only act;
    // mergeContentsOfFileVersion opens a copy for that reason.
    auto package = std::make_shared<VLJournalPackageFile>(url);
    package->removeAbandonedTemporaryFiles();
    package->removeAccessOfOthers();
    return package;
}

void VLJournalPackageFile::removeAccessOfOthers() const {
    // A package made by an older version, or copied in, may be open to other users.
    const std::string path = packageURL_.path();
    // Results are ignored on purpose of opening: the photos folder, for one, need not exist, as
    // the repair creates only the entries folder.
    for (const std::string& folder : {path, path + "/entries", path + "/photos"}) {
        pf::FileManager::removeAccessOfOthers(folder);
    }
}

void VLJournalPackageFile::removeAbandonedTemporaryFiles() const {
    const std::string path = packageURL_.path();
    // Each folder is searched with the extension of the files it holds.
    pf::FileManager::removeAbandonedTemporaryFiles(path + "/entries", ".vlentry");
    pf::FileManager::removeAbandonedTemporaryFiles(path + "/photos", ".jpg");
}

std::optional<std::string> VLJournalPackageFile::journalName() const {
    return journalNameFromPackageURL(packageURL_);
}

bool VLJournalPackageFile::isUbiquitous() const {
    return pf::UbiquityContainer::isUbiquitousItemAtURL(packageURL_);
}

std::string VLJournalPackageFile::description() const {
    return "<VLJournalPackageFile " + packageURL_.absoluteString() + ">";
}

std::shared_ptr<VLSecurityManager> VLJournalPackageFile::securityManager() const {
    // Callers never get null: if no manager comes from the security file, they receive a
    // default-constructed one.
    if (auto manager = VLSecurityManager::initWithSecurityFileURL(securityURL_)) {
        return manager;
    }
    return std::make_shared<VLSecurityManager>();
}

std::vector<pf::URL> VLJournalPackageFile::findJournalURLsInDirectory(const pf::URL& directory) {
    // A directory that cannot be listed gives an empty result, just like one without journals.
    std::vector<pf::URL> found;
    auto names = pf::FileManager::contentsOfDirectory(directory.path());
    if (!names) {
        return found;
    }
    const bool inICloud = pf::UbiquityContainer::isUbiquitousItemAtURL(directory);
    for (const std::string& name : *names) {
        pf::URL url = directory.appendingPathComponent(name, true);
        if (!pf::FileManager::isDirectory(url.path())) {
            continue;
        }
        // Packages are told apart by place: in iCloud by the suffix of the folder name, elsewhere
        // by the extension. A folder with the form of the other place is passed over.
        bool qualifies =
            inICloud ? endsWith(name, kUbiquitousSuffix) : extensionOf(name) == kPackageExtension;
        if (!qualifies) {
            continue;
        }
        // The default journal goes to the front and the rest keep the order of the listing: A,
        // default, B becomes default, A, B.
        if (journalNameFromPackageURL(url) == kDefaultJournalName) {
            found.insert(found.begin(), url);
        } else {
            found.push_back(url);
        }
    }
    return found;
}

bool VLJournalPackageFile::existsValidJournalPackageAtPath(const std::string& path) {
    // Only looks, unlike fixJournalPackageAtPath: a package without its entries folder is not
    // valid here, whereas there it would be completed.
    return pf::FileManager::isDirectory(path) && pf::FileManager::isDirectory(path + "/entries");
}

bool VLJournalPackageFile::fixJournalPackageAtPath(const std::string& path, pf::Error* error) {
    bool isDirectory = false;
    // Sets isDirectory as well, which the next test depends on. The distinct error code matters
    // too, because initWithURL creates a package only on "not found".
    if (!pf::FileManager::fileExists(path, &isDirectory)) {
        return pf::setError(
            error, errorWithCode(VLErrorNotFound, VLErrorMessage(VLErrorMessageNotFound, path)));
    }
    if (!isDirectory) {
        return pf::setError(
            error,
            errorWithCode(VLErrorNotADirectory, VLErrorMessage(VLErrorMessageNotADirectory, path)));
    }
    const std::string entries = path + "/entries";
    // A missing entries folder is created below, but a plain file of that name is reported and
    // left in place.
    if (pf::FileManager::fileExists(entries, &isDirectory)) {
        if (!isDirectory) {
            return pf::setError(
                error, errorWithCode(VLErrorNotADirectory,
                                     VLErrorMessage(VLErrorMessageNotADirectory, entries)));
        }
        return true;
    }
    return pf::FileManager::createDirectory(entries, true, error);
}

std::optional<std::string> VLJournalPackageFile::journalNameFromPackageURL(const pf::URL& url) {
    std::string last = url.lastPathComponent();
    // Two name forms are understood, the extension being tried first. The journal Trip is
    // recognised as "Trip" plus a dot and the package extension, or as "Trip" followed directly by
    // the iCloud suffix; other names give no value.
    if (url.pathExtension() == kPackageExtension) {
        return url.deletingPathExtension().lastPathComponent();
    }
    const std::string suffix = kUbiquitousSuffix;
    if (endsWith(last, suffix)) {
        // A name made up of the suffix alone yields an empty journal name, not an absent one.
        return last.substr(0, last.size() - suffix.size());
    }
    return std::nullopt;
}

pf::URL VLJournalPackageFile::packageURLAppropriateForURL(const pf::URL& url) {
    // Accepts a package or a plain folder. For a package, the name is kept and the result lies
    // beside it; for a folder, the default journal is placed inside it.
    std::string name = kDefaultJournalName;
    pf::URL folder = url;
    if (auto journal = journalNameFromPackageURL(url)) {
        name = *journal;
        folder = url.deletingLastPathComponent();
    }
    // Inside the iCloud container the name gets the suffix, elsewhere the extension. Without a
    // container the extension form is used as well.
    if (auto iCloud = pf::UbiquityContainer::URLForUbiquityContainerIdentifier()) {
        if (pf::FileCoordClaims::isSameOrBelow(
                pf::FileCoordClaims::normalisedPath(url.path()),
                pf::FileCoordClaims::normalisedPath(iCloud->path()))) {
            return folder.appendingPathComponent(name + kUbiquitousSuffix, true);
        }
    }
    return folder.appendingPathComponent(name + "." + kPackageExtension, true);
}

pf::URL VLJournalPackageFile::packageURLAppropriateForMovingFromPackageURL(const pf::URL& fromURL,
                                                                           const pf::URL& toURL) {
    // The name comes from the target if that is a package, else from the source, else it is the
    // default. Moving the journal Trip to the plain folder /docs therefore gives a package named
    // Trip in /docs.
    std::string name = kDefaultJournalName;
    pf::URL folder = toURL;
    if (auto journal = journalNameFromPackageURL(toURL)) {
        name = *journal;
        folder = toURL.deletingLastPathComponent();
    } else if (auto source = journalNameFromPackageURL(fromURL)) {
        name = *source;
    }
    // The extension added here is only a carrier for the name: packageURLAppropriateForURL takes
    // it off again and puts on the form that suits the place.
    return packageURLAppropriateForURL(
        folder.appendingPathComponent(name + "." + kPackageExtension, true));
}

bool VLJournalPackageFile::mergeContentsOfOtherPackage(const VLJournalPackageFile& other,
                                                       const ProgressBlock& progressBlock,
                                                       pf::Error* error,
                                                       unsigned* errorCount) const {
    const std::string sourceRoot = other.packageURL().path();
    pf::log("Merging from %s %s-> %s %s...", other.packageURL().absoluteString().c_str(),
            other.isUbiquitous() ? "(iCloud)" : "", packageURL_.absoluteString().c_str(),
            isUbiquitous() ? "(iCloud)" : "");
    pf::FileCoordinator coordinator;
    PackageMerge merge(sourceRoot, packageURL_.path(), isUbiquitous(), coordinator);
    if (!pf::FileManager::isDirectory(sourceRoot)) {
        // Nothing to merge is a failure, not an empty success.
        merge.fail(
            errorWithCode(VLErrorNotFound, VLErrorMessage(VLErrorMessageNotFound, sourceRoot)));
    } else {
        pf::Error coordinationError;
        // Claims the whole source for reading and the whole destination for writing around the
        // complete run, not file by file.
        coordinator.prepareForReadingItemsAtURLs(
            {other.packageURL()}, 0, {packageURL_}, pf::FileCoordinator::WritingForMerging,
            &coordinationError, [&](const std::function<void()>& completionHandler) {
                merge.run(progressBlock);
                // Called only after the last item, as it tells the coordinator that the batch is
                // finished.
                completionHandler();
            });
    }
    pf::log("Merge result:\n     OK: %u\nSKIPPED: %u\n ERRORS: %u", merge.ok, merge.skipped,
            merge.errors);
    if (errorCount) {
        *errorCount = merge.errors;
    }
    // A single error makes the merge fail, yet items already merged stay in place; nothing is
    // rolled back.
    if (merge.errors > 0) {
        return pf::setError(error, *merge.lastError);
    }
    return true;
}

bool VLJournalPackageFile::mergeContentsOfFileVersion(const pf::URL& versionURL, pf::Error* error,
                                                      unsigned* errorCount) const {
    // Works on a copy because opening a package may repair it, change its access rights and delete
    // files, none of which should happen to the stored version. errorCount is written only if the
    // merge itself is reached.
    auto folder = tempFileURL(pf::URL::fileURL("/version"), error);
    if (!folder || !pf::FileManager::createDirectory(folder->path(), false, error)) {
        return false;
    }
    // The copy gets a fixed package name, whatever the name of the version's own file is.
    pf::URL copy = folder->appendingPathComponent("Journal.vorlin", true);
    bool merged = false;
    if (pf::FileManager::copyItem(versionURL.path(), copy.path(), error)) {
        if (auto version = initWithURL(copy, false, error)) {
            merged = mergeContentsOfOtherPackage(*version, nullptr, error, errorCount);
        }
    }
    // Reached after success and failure alike, and only once the merge is done reading from the
    // copy.
    pf::FileManager::removeItem(folder->path());
    return merged;
}
