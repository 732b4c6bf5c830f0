// What the reader, editor and pane benchmarks stand on: a container of their own (made the
// current one) holding a journal package and its index, with the search index and image cache,
// and entries of about 5 KB of Markdown with a photo, written through the index.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "bench/EventWait.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/Container.h"
#include "platform/graphics/Image.h"
#include "platform/ui/QtRuntime.h"

namespace vlbench {

struct ReaderJournal {
    std::shared_ptr<ImageCacheDatasource> datasource = std::make_shared<ImageCacheDatasource>();
    std::shared_ptr<VLJournalPackageFile> package;
    std::shared_ptr<VLJournalIndex> index;

    // The interface starts here, after the container is current. A web engine may be started:
    // as root it runs without its sandbox.
    ReaderJournal() {
        if (::geteuid() == 0) {
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        }
        char folder[] = "/tmp/vorlin-bench-XXXXXX";
        if (!::mkdtemp(folder)) {
            std::abort();
        }
        const std::string root = std::string(folder) + "/container";
        auto container = std::make_shared<pf::Container>(root);
        container->create();
        pf::Container::setCurrent(container);
        pf::ui::ensureQtApplication();
        package = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(root + "/Documents/Journal.vorlin", true), true, nullptr);
        auto store =
            VLJournalIndex::prepareStoreAtURL(pf::URL::fileURL(root + "/Documents/Journal.sqlite"));
        pf::URL fts = pf::URL::fileURL(root + "/Library/Application Support/indexes/fts.db");
        pf::Error error;
        VLSearchIndex::prepareIndexAtFileURL(fts, false, &error);
        auto images =
            std::make_shared<VLImageCache>(pf::URL::fileURL(root + "/Library/Caches/Images", true));
        images->setDatasource(datasource);
        index = VLJournalIndex::initWithPersistentStoreCoordinator(
            store, package, images, VLSearchIndexQueue::initWithIndexFileURL(fts));
        if (!index) {
            std::abort();
        }
    }
    ReaderJournal(const ReaderJournal&) = delete;
    ReaderJournal& operator=(const ReaderJournal&) = delete;

    // About 5 KB of Markdown.
    static std::string entryText(int n) {
        std::string text = "Day " + std::to_string(n) + " by the river\n\n";
        while (text.size() < 5 * 1024) {
            text +=
                "The river was high after the rain and the path along the bank was mostly mud; "
                "two *herons* stood in the shallows, and the tea house was **open**.\n\n";
        }
        return text;
    }

    // `count` entries a day apart, each with the same 1200 × 900 photo; waits for the index.
    std::vector<std::string> addPhotoEntries(int count) {
        auto photo = pf::Image::imageWithPixels(1200, 900, pf::PixelFormat::RGB, [](int x, int y) {
            return pf::Color{uint8_t(x / 5), uint8_t(y / 4), 140, 255};
        });
        auto jpeg = photo->JPEGRepresentation(0.8);
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            auto file = VLJournalEntryFile::emptyJournalEntry();
            file->setString(entryText(i));
            file->setCreationDate(pf::Date(383832000.0 + 86400.0 * i));
            file->setContentOfAttachment(jpeg, "photo");
            if (!index->saveEntryFile(*file)) {
                std::abort();
            }
            ids.push_back(file->uuid());
        }
        waitUntilIndexed();
        return ids;
    }

    void waitUntilIndexed() {
        waitFor([&] { return index->isIdle(); },
                [&] {
                    return std::string("the index ") +
                           (index->indexingInProgress() ? "is in a batch" : "has rows queued");
                });
    }
};

}  // namespace vlbench
