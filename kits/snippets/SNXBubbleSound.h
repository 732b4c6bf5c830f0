// The expansion sound: an AIFF of ours, written once per process to a private temporary file
// and played through the platform's system sounds. The file goes at termination.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pf {
class NotificationObserver;
}
namespace pf::ui {
class SystemSound;
}

namespace snx {

class SNXBubbleSound {
  public:
    // The shared instance, made on first use.
    static std::shared_ptr<SNXBubbleSound> bubbleSound();
    // Releases the shared instance (at the terminate notification), deleting its file.
    static void appWillTerminate();

    // The stored sound: 2 channels of 16-bit samples at 44,100 Hz, 22,366 frames.
    static const std::vector<uint8_t>& soundData();

    ~SNXBubbleSound();
    SNXBubbleSound(const SNXBubbleSound&) = delete;
    SNXBubbleSound& operator=(const SNXBubbleSound&) = delete;

    // The file path; empty when the file could not be made.
    const std::string& bubbleSoundURL() const { return path_; }
    void bloop();

  private:
    SNXBubbleSound();

    std::string path_;
    std::shared_ptr<pf::ui::SystemSound> sound_;
    std::shared_ptr<pf::NotificationObserver> terminateObserver_;
};

}  // namespace snx
