/*
 * Gives a test a fresh directory with a container in it and makes that the current container for
 * the object's lifetime. The destructor puts the previous one back, so nested objects must go in
 * reverse order of their creation.
 */
#include "tests/support/TempContainer.h"

#include <thread>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/FileManager.h"

namespace vltest {

TempContainer::TempContainer() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in this string, which then holds
    // the real path.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlin-test-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        ADD_FAILURE() << "mkdtemp failed for " << templ;
        std::abort();
    }
    base_ = templ;
    container_ = std::make_shared<pf::Container>(base_ + "/container");
    pf::Error error;
    if (!container_->create(&error)) {
        ADD_FAILURE() << error.debugDescription();
    }
    previous_ = pf::Container::setCurrent(container_);
}

TempContainer::~TempContainer() {
    // Restored before the removal, so that code asking for the current container no longer gets
    // the one being deleted.
    pf::Container::setCurrent(previous_);
    // A worker finishing a settings write can add a file while the tree is being removed
    // ("Directory not empty"): removing again takes what it added.
    pf::Error error;
    bool removed = false;
    for (int attempt = 0; attempt < 100 && !removed; ++attempt) {
        // Cleared for each attempt, so a failure reports the last one.
        error = pf::Error();
        removed = pf::FileManager::removeItem(base_, &error);
        if (!removed) {
            std::this_thread::yield();
        }
    }
    if (!removed) {
        ADD_FAILURE() << "Could not remove the test container: " << error.debugDescription();
    }
}

std::string TempContainer::writeFile(const std::string& relativePath,
                                     const std::string& contents) const {
    std::string path = rootPath() + "/" + relativePath;
    // For "a/b.txt" this is the slash before "b.txt", and the folder "a" is created first.
    size_t slash = path.rfind('/');
    pf::Error error;
    if (!pf::FileManager::createDirectory(path.substr(0, slash), true, &error) ||
        !pf::FileManager::writeFile(path, contents, &error)) {
        ADD_FAILURE() << error.debugDescription();
    }
    return path;
}

}  // namespace vltest
