// SoundsManager: the interface sound of each user action, played only while sound effects are
// on. Playing never waits; a sound whose resource is missing is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class SoundsManager {
  public:
    static constexpr const char* kSoundType = "wav";
    static constexpr const char* kTakePictureSound = "camera-shutter";

    // Plays the resource `name`.`type` of the sounds folder when effects are on.
    static void playSoundWithName(const std::string& name, const std::string& type);

    static void playNewEntry();
    static void playEditEntry();
    static void playDoneView();
    // One of five selection sounds, by the random source.
    static void playSelectEntry();
    static void playDeleteEntry();
    static void playStartPullEntry();
    static void playDonePullEntry();
    static void playCorrectPass();
    static void playIncorrectPass();
    static void playSyncReady();
    static void playSyncStart();
    static void playSyncDone();
    static void playOpenSettings();
    static void playToggleStarredOff();
    static void playToggleStarredOn();
    static void playFullScreenOn();
    static void playFullScreenOff();
    static void playBackView();
    static void playEditLocationDate();
    static void playTakePicture();
    static void playSendEntry();
    static void playSlideCell();

    // The 32-bit source playSelectEntry draws from; empty restores the secure random source.
    static void setRandomSource(std::function<uint32_t()> source);
};
