// Short interface sounds: one handle per sound file, made once and kept. Playing never waits,
// and without a sound device it does nothing (said once in the log). Tests install a recorder
// instead of the player, which notes the handles made and every play with its clock time.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QSoundEffect;

namespace pf::ui {

class SystemSoundRecorder {
  public:
    struct Play {
        std::string path;
        double time = 0;  // pf::Clock uptime
    };
    std::vector<std::string> handlesMade;  // paths, in order
    std::vector<Play> plays;
};

class SystemSound {
  public:
    enum class Status { Loading, Ready, Error };

    // The resource `name`.`type` under the resources' "sounds" folder; null when it is missing.
    static std::shared_ptr<SystemSound> soundNamed(const std::string& name,
                                                   const std::string& type);
    // A sound file anywhere (one the caller wrote, say); null when it is missing.
    static std::shared_ptr<SystemSound> soundWithContentsOfFile(const std::string& path);

    // Replaces the player with `recorder` (null puts the player back); forgets kept handles.
    static void installRecorder(std::shared_ptr<SystemSoundRecorder> recorder);

    ~SystemSound();
    SystemSound(const SystemSound&) = delete;
    SystemSound& operator=(const SystemSound&) = delete;

    // Starts the sound and returns at once.
    void play();
    const std::string& path() const { return path_; }
    // Loading goes on in the background; Ready once the samples are in.
    Status status() const;

  private:
    struct Token {};

  public:
    SystemSound(Token, std::string path, std::shared_ptr<SystemSoundRecorder> recorder);

  private:
    std::string path_;
    std::weak_ptr<SystemSoundRecorder> recorder_;
    QSoundEffect* effect_ = nullptr;  // owned; none under a recorder
    std::string playedPath_;          // a WAV made from an AIFF file, removed with the sound
    bool unplayable_ = false;         // an AIFF file that could not be converted
};

}  // namespace pf::ui
