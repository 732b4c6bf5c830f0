// From a 12-megapixel JPEG picked in the library to the editor filled with the new entry: the
// overlay shown, the file decoded, its place and date looked up, the photo normalised to
// 1600 x 1600 with its metadata, the entry written into the journal and handed to the editor.
// The goal is under 1.5 s; the median is reported as "median_ms".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/HUDManagerPresenter.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/Smoke.h"
#include "capture/PhotoPickerManager.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory whose "container" folder becomes the process's current container.
// BM_PickToEditor declares it before the shell, package and picker, so it is destroyed after them
// and the files go last.
struct Workspace {
    fs::path root;
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "vl-photo-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so pattern has to be a writable
        // string.
        root = ::mkdtemp(pattern.data());
        auto container = std::make_shared<pf::Container>((root / "container").string());
        container->create();
        pf::Container::setCurrent(container);
    }
    ~Workspace() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The editor: counts what it is given.
class BenchEditor : public pf::ui::ViewController, public ShellEntryEditor {
  public:
    void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool,
                                       bool) override {
        // Counts every call, even one with a null file; the timed loop waits for this number to
        // change.
        ++fills;
        // A null file or a missing photo attachment gives 0, which the check after the loop
        // rejects.
        lastPhotoBytes = file && file->contentOfAttachmentNamed(VLEntryFileTypePhoto)
                             ? file->contentOfAttachmentNamed(VLEntryFileTypePhoto)->size()
                             : 0;
    }
    int fills = 0;
    size_t lastPhotoBytes = 0;
};

// A camera-like photo: smooth gradients with some texture, GPS and a capture date.
std::string writePhoto(const fs::path& folder, int width, int height) {
    auto image = pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [&](int x, int y) {
        // A repeating value from 0 to 16: x = 1, y = 0 gives 131 % 17 = 12. Tripled in the blue
        // channel, it spans 128 to 176.
        uint8_t noise = uint8_t((x * 131 + y * 71) % 17);
        return pf::Color{uint8_t(x * 255 / width + noise), uint8_t(y * 255 / height),
                         uint8_t(128 + noise * 3), 255};
    });
    pf::Value::Data jpeg = *image->JPEGRepresentation(0.9);
    // EXIF keeps coordinates as magnitudes with the hemisphere beside them, so S and W make this
    // -33.45, -70.66.
    pf::Value::Dictionary exif{
        {"{GPS}", pf::Value(pf::Value::Dictionary{{"Latitude", 33.45},
                                                  {"LatitudeRef", "S"},
                                                  {"Longitude", 70.66},
                                                  {"LongitudeRef", "W"}})},
        {"{Exif}", pf::Value(pf::Value::Dictionary{{"DateTimeOriginal", "2012:05:17 14:03:22"}})}};
    // The properties go into the already encoded JPEG, since the image drawn from pixels has no
    // place or date of its own.
    jpeg = *pf::ExifMetadata::replacingProperties(jpeg, exif);
    std::string path = (folder / "photo.jpg").string();
    pf::FileManager::writeFile(path, std::string(jpeg.begin(), jpeg.end()));
    return path;
}

void BM_PickToEditor(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt reads QT_QPA_PLATFORM when the application object is created, so the variable must be set
    // first.
    pf::ui::ensureQtApplication();
    Workspace workspace;
    auto container = pf::Container::current();
    auto clock = std::make_shared<pf::ManualClock>();
    // The installed clock is moved by hand between iterations; the measurement reads steady_clock
    // and does not depend on it.
    pf::Clock::install(clock);
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);

    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), true);
    auto store = VLJournalIndex::prepareStoreAtURL(
        pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"));
    VorlinAppDelegate shell;
    pf::ui::Application::shared().setDelegate(&shell);
    // The two nulls are the image cache and the search queue, so this index works without either.
    shell.setJournalIndex(
        VLJournalIndex::initWithPersistentStoreCoordinator(store, package, nullptr, nullptr));
    auto editor = std::make_shared<BenchEditor>();
    ShellScreens::Bindings bindings;
    // The same editor is returned for any argument, so its fill count runs on across iterations.
    bindings.entryEditor = [&](const std::string&) { return editor; };
    bindings.entriesList = [](std::optional<int>, std::optional<std::string>, bool) {
        return std::make_shared<pf::ui::ViewController>();
    };
    bindings.isEntryEditor = [&](const pf::ui::ViewController& c) { return &c == editor.get(); };
    shell.screens().bind(bindings);
    auto window = std::make_shared<pf::ui::Window>();
    auto navigation =
        pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    shell.setWindow(window);
    shell.setNavigationController(navigation);
    auto hud = std::make_shared<HUDManager>();
    HUDPresenter::setShared(std::make_shared<HUDManagerPresenter>(hud, window));
    SettingsManager::setShouldSaveCameraRoll(false);
    PhotoPickerManager manager(&shell);

    // 4000 x 3000 is 12 million pixels; a smoke run makes 400 x 300.
    int width = vlbench::sized(4000, 400), height = vlbench::sized(3000, 300);
    // Written once before the loop, so making the JPEG is not timed and each iteration picks the
    // same file.
    std::string path = writePhoto(workspace.root, width, height);
    std::vector<double> times;
    for (auto _ : state) {
        // Read before the pick, so a fill made during the call itself also ends the wait.
        int before = editor->fills;
        auto start = std::chrono::steady_clock::now();
        manager.imagePickerControllerDidFinishPickingMediaWithInfo(
            *manager.imagePicker(), pf::ui::ImagePickerInfo::forFile(path));
        while (editor->fills == before) {
            pf::RunLoop::main()->runOnce(0.001);
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        state.PauseTiming();
        // Ten steps of 0.1 move the manual clock on by one second. The main loop is drained after
        // each step, so work that has come due runs before the next one. The sample is already
        // stored, so none of this enters the median.
        for (int i = 0; i < 10; ++i) {
            clock->advance(0.1);
            while (pf::RunLoop::main()->runOnce(0)) {
            }
        }
        state.ResumeTiming();
    }
    vlbench::smokeCheck(editor->lastPhotoBytes > 0, "the editor got the photo");
    vlbench::smokeCheck(!hud->HUD(), "the overlay went");
    std::sort(times.begin(), times.end());
    // The middle of the sorted times: index 2 of five, index 0 of a smoke run's one.
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];

    // Taken while the shell still has the index, because the next line removes it and the thread
    // is waited for below.
    auto thread = shell.journalIndex()->refreshThread();
    shell.setJournalIndex(nullptr);
    HUDPresenter::setShared(nullptr);
    // The delegate is a pointer to the local shell, so it is cleared before the shell goes out of
    // scope.
    pf::ui::Application::shared().setDelegate(nullptr);
    // The main loop keeps turning during the wait, so blocks queued for the main thread can still
    // run.
    while (!thread->isFinished()) {
        pf::RunLoop::main()->runOnce(0.01);
    }
    window.reset();
    pf::ui::Device::reset();
    pf::Clock::install(nullptr);
}
// The iteration count is fixed, and real time is used because the main thread spends part of a
// pick waiting in its run loop, which processor time would leave out.
BENCHMARK(BM_PickToEditor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(5, 1))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
