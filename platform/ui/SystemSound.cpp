// Interface sounds over Qt's sound effects, kept per file.
#include "platform/ui/SystemSound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AIFFAudio.h"
#include "platform/ui/QtRuntime.h"

namespace pf::ui {

namespace {

// Plays short sound files through Qt, or notes the plays in a recorder when one is installed. Each
// path gets one shared handle, kept in a registry whose mutex also guards the recorder and the
// one-time log flag. A handle settles at construction whether it records or plays, and AIFF files
// are first converted to a temporary WAV that the handle deletes with itself. A file that can't be
// converted still yields a handle, which stays silent and reports an error.
struct SoundRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<SystemSound>> handles;
    std::shared_ptr<SystemSoundRecorder> recorder;
    bool saidNoDevice = false;
};

// The file the player reads: the sound's own, or for an AIFF file a private WAV copy of its
// samples (empty when none could be made).
std::string playableCopy(const std::string& path, bool& made) {
    made = false;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!isAIFF(bytes)) {
        return path;
    }
    std::optional<std::string> wav = wavFromAIFF(bytes);
    auto container = pf::Container::current();
    std::optional<std::string> folder =
        container ? container->privateTemporaryPath() : std::nullopt;
    if (!wav || !folder) {
        pf::logLine("A sound could not be made playable: " + path);
        return {};
    }
    std::string name = *folder + "/sound-XXXXXX.wav";
    // The 4 is the length of ".wav", which must stay after the part mkstemps replaces. It writes
    // the chosen name back into `name`.
    int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) {
        return {};
    }
    // A short write counts as failure, and the partial file is removed.
    bool written = ::write(fd, wav->data(), wav->size()) == ssize_t(wav->size());
    ::close(fd);
    if (!written) {
        ::unlink(name.c_str());
        return {};
    }
    // Tells the caller that it now owns the file and must delete it.
    made = true;
    return name;
}

SoundRegistry& soundRegistry() {
    static SoundRegistry* shared =
        new SoundRegistry;  // never destroyed: handles may outlive main()
    return *shared;
}

}  // namespace

// Runs under the registry's mutex when called from soundWithContentsOfFile, so it must not lock
// that mutex itself.
SystemSound::SystemSound(Token, std::string path, std::shared_ptr<SystemSoundRecorder> recorder)
    : path_(std::move(path)), recorder_(recorder) {
    // With a recorder no Qt application or effect is created, and `effect_` stays null, which play
    // and status use to tell the two modes apart.
    if (recorder) {
        recorder->handlesMade.push_back(path_);
        return;
    }
    ensureQtApplication();
    effect_ = new QSoundEffect;
    bool made = false;
    std::string played = playableCopy(path_, made);
    // Only a private copy is remembered for deletion; for other formats the played file is the
    // original and must survive.
    if (made) {
        playedPath_ = played;
    }
    unplayable_ = played.empty();
    effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(played)));
}

SystemSound::~SystemSound() {
    delete effect_;
    if (!playedPath_.empty()) {
        ::unlink(playedPath_.c_str());
    }
}

std::shared_ptr<SystemSound> SystemSound::soundNamed(const std::string& name,
                                                     const std::string& type) {
    // A name is a file in the folder, never a way out of it.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' ||
        type.find('/') != std::string::npos) {
        return nullptr;
    }
    std::string file = type.empty() ? name : name + "." + type;
    return soundWithContentsOfFile(resourceDirectory() + "/sounds/" + file);
}

std::shared_ptr<SystemSound> SystemSound::soundWithContentsOfFile(const std::string& path) {
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    SoundRegistry& shared = soundRegistry();
    std::lock_guard lock(shared.mutex);
    // The key is the path as written, so two spellings of one file get two handles.
    auto& slot = shared.handles[path];
    if (!slot) {
        slot = std::make_shared<SystemSound>(Token{}, path, shared.recorder);
    }
    return slot;
}

void SystemSound::installRecorder(std::shared_ptr<SystemSoundRecorder> recorder) {
    SoundRegistry& shared = soundRegistry();
    // Declared outside the locked block so that the old handles are released after the mutex is
    // free. Handles still held elsewhere keep their former mode; later lookups make new ones.
    std::map<std::string, std::shared_ptr<SystemSound>> old;
    {
        std::lock_guard lock(shared.mutex);
        old.swap(shared.handles);
        shared.recorder = std::move(recorder);
    }
}

void SystemSound::play() {
    if (unplayable_) {
        return;
    }
    if (!effect_) {
        // The handle doesn't keep the recorder alive; once it is gone, plays are dropped.
        if (auto recorder = recorder_.lock()) {
            recorder->plays.push_back({path_, pf::Clock::uptime()});
        }
        return;
    }
    // Checked on each play, so sounds start working if a device appears later, while the message
    // is logged once for all sounds.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        SoundRegistry& shared = soundRegistry();
        std::lock_guard lock(shared.mutex);
        if (!shared.saidNoDevice) {
            shared.saidNoDevice = true;
            pf::log("No sound device: interface sounds stay silent");
        }
        return;
    }
    effect_->play();
}

SystemSound::Status SystemSound::status() const {
    // A recorded sound has nothing to load and counts as ready.
    if (!effect_) {
        return Status::Ready;
    }
    if (unplayable_) {
        return Status::Error;
    }
    switch (effect_->status()) {
        case QSoundEffect::Ready:
            return Status::Ready;
        case QSoundEffect::Error:
            return Status::Error;
        // Covers an effect that is still loading and one without a source.
        default:
            return Status::Loading;
    }
}

}  // namespace pf::ui
