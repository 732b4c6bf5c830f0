#include "app/main/DemoContainer.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/demo/DemoJournal.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/URL.h"

namespace vlmain {

namespace {

// Generous: a loaded machine writes a few hundred entries in seconds.
constexpr double kWriteLimit = 600;

bool fail(pf::Error* error, const std::string& what, const std::string& why) {
    if (error) {
        *error = pf::Error("VorlinDemo", 1, what, why);
    }
    return false;
}

}  // namespace

DemoContainer::~DemoContainer() {
    if (installed_) {
        pf::Container::setCurrent(previous_);
    }
    if (!base_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
}

bool DemoContainer::create(size_t entryCount, pf::Error* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlin-demo-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        return fail(error, "The demonstration container could not be made", pattern);
    }
    base_ = pattern;
    root_ = base_ + "/container";
    auto container = std::make_shared<pf::Container>(root_);
    if (!container->create(error)) {
        return false;
    }
    previous_ = pf::Container::setCurrent(container);
    installed_ = true;

    pf::URL fts = pf::URL::fileURL(container->applicationSupportPath() + "/indexes/fts.db");
    std::error_code ignored;
    std::filesystem::create_directories(container->applicationSupportPath() + "/indexes", ignored);
    std::filesystem::create_directories(container->cachesPath() + "/Images", ignored);
    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), true, error);
    auto store = VLJournalIndex::prepareStoreAtURL(
        pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"), error);
    if (!package || !store || !VLSearchIndex::prepareIndexAtFileURL(fts, false, error)) {
        return false;
    }
    auto datasource = std::make_shared<ImageCacheDatasource>();
    auto imageCache =
        std::make_shared<VLImageCache>(pf::URL::fileURL(container->cachesPath() + "/Images", true));
    imageCache->setDatasource(datasource);
    std::shared_ptr<VLJournalIndex> index = VLJournalIndex::initWithPersistentStoreCoordinator(
        store, package, imageCache, VLSearchIndexQueue::initWithIndexFileURL(fts));
    vldemo::DemoJournalOptions options;
    options.entryCount = entryCount;
    bool written = vldemo::writeDemoJournal(*index, options, error).has_value();
    std::shared_ptr<pf::RunLoop> loop = pf::RunLoop::main();
    bool idle = loop->runUntil([&] { return index->isIdle(); }, kWriteLimit);
    std::weak_ptr<VLJournalIndex> weak = index;
    std::shared_ptr<pf::Thread> thread = index->refreshThread();
    index.reset();
    loop->runUntil([&] { return weak.expired() && thread->isFinished(); }, kWriteLimit);
    imageCache->waitUntilAllOperationsAreFinished();
    imageCache->setDatasource({});
    if (written && !idle) {
        return fail(error, "The demonstration journal was not indexed in time", root_);
    }
    return written;
}

}  // namespace vlmain
