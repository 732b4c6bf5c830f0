// Interface sounds over Qt's sound effects, kept per file.
#include "platform/ui/SystemSound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/ui/QtRuntime.h"

namespace pf::ui {

namespace {

struct SoundRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<SystemSound>> handles;
    std::shared_ptr<SystemSoundRecorder> recorder;
    bool saidNoDevice = false;
};

SoundRegistry& soundRegistry() {
    static SoundRegistry* shared =
        new SoundRegistry;  // never destroyed: handles may outlive main()
    return *shared;
}

}  // namespace

SystemSound::SystemSound(Token, std::string path, std::shared_ptr<SystemSoundRecorder> recorder)
    : path_(std::move(path)), recorder_(recorder) {
    if (recorder) {
        recorder->handlesMade.push_back(path_);
        return;
    }
    ensureQtApplication();
    effect_ = new QSoundEffect;
    effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(path_)));
}

SystemSound::~SystemSound() {
    delete effect_;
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
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    SoundRegistry& shared = soundRegistry();
    std::lock_guard lock(shared.mutex);
    auto& slot = shared.handles[path];
    if (!slot) {
        slot = std::make_shared<SystemSound>(Token{}, path, shared.recorder);
    }
    return slot;
}

void SystemSound::installRecorder(std::shared_ptr<SystemSoundRecorder> recorder) {
    SoundRegistry& shared = soundRegistry();
    std::map<std::string, std::shared_ptr<SystemSound>> old;
    {
        std::lock_guard lock(shared.mutex);
        old.swap(shared.handles);
        shared.recorder = std::move(recorder);
    }
}

void SystemSound::play() {
    if (!effect_) {
        if (auto recorder = recorder_.lock()) {
            recorder->plays.push_back({path_, pf::Clock::uptime()});
        }
        return;
    }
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
    if (!effect_) {
        return Status::Ready;
    }
    switch (effect_->status()) {
        case QSoundEffect::Ready:
            return Status::Ready;
        case QSoundEffect::Error:
            return Status::Error;
        default:
            return Status::Loading;
    }
}

}  // namespace pf::ui
