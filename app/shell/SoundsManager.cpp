// SoundsManager: which sound each action plays.
#include "app/shell/SoundsManager.h"

#include <array>
#include <cstring>

#include "app/settings/SettingsManager.h"
#include "platform/security/Random.h"
#include "platform/ui/SystemSound.h"

namespace {

// A static inside the function is built on first use, so it is ready even for a caller that runs
// during static initialisation. The reference lets setRandomSource replace it.
std::function<uint32_t()>& randomSource() {
    static std::function<uint32_t()> source;
    return source;
}

// Uses the bound source when there is one, else four bytes from the platform. If those cannot be
// had the value stays 0, which makes playSelectEntry choose its first sound.
uint32_t nextRandom() {
    if (randomSource()) {
        return randomSource()();
    }
    uint32_t value = 0;
    if (auto bytes = pf::randomBytes(sizeof value)) {
        std::memcpy(&value, bytes->data(), sizeof value);
    }
    return value;
}

void play(const char* name) {
    SoundsManager::playSoundWithName(name, SoundsManager::kSoundType);
}

}  // namespace

void SoundsManager::playSoundWithName(const std::string& name, const std::string& type) {
    // Read before every sound, so that switching effects off takes effect at once.
    if (!SettingsManager::shouldPlaySoundEffects()) {
        return;
    }
    // A name with no sound behind it gives null and stays silent, so a mistyped name shows up only
    // as a missing sound.
    if (auto sound = pf::ui::SystemSound::soundNamed(name, type)) {
        sound->play();
    }
}

// An empty function brings the platform's random bytes back, since nextRandom tests for one at
// each call.
void SoundsManager::setRandomSource(std::function<uint32_t()> source) {
    randomSource() = std::move(source);
}

void SoundsManager::playNewEntry() {
    play("vorlin-015-won-ba-da");
}
void SoundsManager::playEditEntry() {
    play("vorlin-016-won-bump");
}
void SoundsManager::playDoneView() {
    play("vorlin-017-won-bop");
}
void SoundsManager::playSelectEntry() {
    static constexpr std::array<const char*, 5> kSounds = {
        "vorlin-018-won", "vorlin-019-won", "vorlin-020-won", "vorlin-021-won", "vorlin-022-won"};
    // Drawn only when a sound will play, as the choice is part of playing.
    if (!SettingsManager::shouldPlaySoundEffects()) {
        return;
    }
    // The remainder keeps the index between 0 and 4: a draw of 7 gives 2, which is vorlin-020-won.
    // Adding a sound needs the array's size changed too, and the divisor follows it.
    play(kSounds[nextRandom() % kSounds.size()]);
}
// Shares its sound with playSyncReady and both full-screen methods, so replacing the sound file
// changes all four.
void SoundsManager::playDeleteEntry() {
    play("Ultrashock_Minibass");
}
// Silent whatever the setting; a pull is heard only through playDonePullEntry.
void SoundsManager::playStartPullEntry() {}
void SoundsManager::playDonePullEntry() {
    play("Tumbler_Tick");
}
void SoundsManager::playCorrectPass() {
    play("vorlin-009-bububu");
}
void SoundsManager::playIncorrectPass() {
    play("Ultrashock_Bass_Klik");
}
void SoundsManager::playSyncReady() {
    play("Ultrashock_Minibass");
}
void SoundsManager::playSyncStart() {
    play("Ultrashock_Mondo_Due");
}
void SoundsManager::playSyncDone() {
    play("Ultrashock_TikTakDough");
}
void SoundsManager::playOpenSettings() {
    play("vorlin-016-won-bump");
}
void SoundsManager::playToggleStarredOff() {
    play("vorlin-026-Da");
}
void SoundsManager::playToggleStarredOn() {
    play("vorlin-027-De");
}
void SoundsManager::playFullScreenOn() {
    play("Ultrashock_Minibass");
}
void SoundsManager::playFullScreenOff() {
    play("Ultrashock_Minibass");
}
void SoundsManager::playBackView() {
    play("vorlin-018-won");
}
void SoundsManager::playEditLocationDate() {
    play("vorlin-018-won");
}
void SoundsManager::playTakePicture() {
    play(kTakePictureSound);
}
void SoundsManager::playSendEntry() {
    play("vorlin-027-De");
}
void SoundsManager::playSlideCell() {}
