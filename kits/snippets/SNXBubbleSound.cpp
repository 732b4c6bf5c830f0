/*
 * Synthesises a short tone as an AIFF image in memory, saves it to a private temporary file and
 * plays it as a system sound. The first bubbleSound call builds the shared instance, whose
 * constructor does the file work and the loading, so that bloop only has to play. File errors are
 * logged and leave an instance that stays silent. On the termination notification the shared
 * reference is dropped, and the file is deleted once the last holder lets go.
 */
#include "kits/snippets/SNXBubbleSound.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "kits/snippets/SNXKit.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/signalsafe/SafeIO.h"
#include "platform/ui/Application.h"
#include "platform/ui/SystemSound.h"

namespace snx {

namespace {

// At 44,100 frames a second this lasts about 0.51 s.
constexpr uint32_t kFrames = 22366;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBits = 16;

std::mutex sharedMutex;
std::shared_ptr<SNXBubbleSound> sharedSound;

// AIFF is big-endian, so the high byte goes first whatever the host's order.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Copies exactly four characters and no terminator; the tag must not be shorter.
void putTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

std::vector<uint8_t> makeSound() {
    std::vector<uint8_t> out;
    // 22366 frames × 2 channels × 2 bytes = 89464. The SSND chunk adds 8 for its offset and block
    // size, giving 89472; FORM counts all but its own 8-byte header, giving 89510.
    const uint32_t soundBytes = kFrames * kChannels * (kBits / 8);
    const uint32_t ssndSize = 8 + soundBytes;
    // Channels 2, frame count 4, bits 2 and sample rate 10 bytes.
    const uint32_t commSize = 18;
    out.reserve(12 + 8 + commSize + 8 + ssndSize);
    putTag(out, "FORM");
    put32(out, 4 + 8 + commSize + 8 + ssndSize);
    putTag(out, "AIFF");
    putTag(out, "COMM");
    put32(out, commSize);
    put16(out, kChannels);
    put32(out, kFrames);
    put16(out, kBits);
    // 44,100 as an 80-bit extended float: exponent 16383 + 15, mantissa 0xAC44 << 48.
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), rate, rate + 10);
    putTag(out, "SSND");
    put32(out, ssndSize);
    put32(out, 0);  // offset
    put32(out, 0);  // block size
    // A bubble: a tone gliding upwards under a fast decay.
    double phase = 0;
    for (uint32_t i = 0; i < kFrames; ++i) {
        double t = static_cast<double>(i) / 44100.0;
        double frequency = 380.0 + 1400.0 * t;
        // The phase is summed sample by sample because the frequency climbs, from 380 to about
        // 1090 Hz; the wave stays continuous that way.
        phase += 2 * M_PI * frequency / 44100.0;
        // The second factor fades the tone in over 2.5 ms to avoid a click at the start. The decay
        // brings it down to about 1% by the end.
        double envelope = std::exp(-t * 9.0) * std::min(1.0, t * 400.0);
        // A peak of 12000 stays well within the 16-bit range.
        auto sample = static_cast<int16_t>(std::lround(std::sin(phase) * envelope * 12000.0));
        for (int c = 0; c < kChannels; ++c) {
            put16(out, static_cast<uint16_t>(sample));
        }
    }
    return out;
}

}  // namespace

// Built on the first call and kept, so the reference stays valid after an instance is gone.
const std::vector<uint8_t>& SNXBubbleSound::soundData() {
    static const std::vector<uint8_t> data = makeSound();
    return data;
}

// The lock covers both the check and the construction, so simultaneous first callers share one
// instance. The constructor runs under it and must not call back into this function.
std::shared_ptr<SNXBubbleSound> SNXBubbleSound::bubbleSound() {
    std::lock_guard lock(sharedMutex);
    if (!sharedSound) {
        sharedSound.reset(new SNXBubbleSound);
    }
    return sharedSound;
}

// A bubbleSound call after this builds a new instance with a new file.
void SNXBubbleSound::appWillTerminate() {
    std::shared_ptr<SNXBubbleSound> doomed;
    {
        std::lock_guard lock(sharedMutex);
        doomed.swap(sharedSound);
    }
    // `doomed` goes here, outside the lock; callers may still hold the instance a little longer.
}

SNXBubbleSound::SNXBubbleSound() {
    // Created exclusively (mkstemp, 0600) in the process's private folder: no other program
    // can guess the name or slip a file in before us.
    pf::Error error;
    auto folder = pf::Container::current()->privateTemporaryPath(&error);
    if (!folder) {
        pf::log("Error writing bubble sound file: %s", error.localizedDescription.c_str());
    } else {
        std::string name = *folder + "/" + snippadIdentifier() + ".XXXXXX";
        // mkstemp replaces the six X's in place, so it needs a writable, terminated copy, with the
        // X's at the very end.
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        int fd = ::mkstemp(buffer.data());
        if (fd < 0) {
            pf::log("Error writing bubble sound file: %s", std::strerror(errno));
        } else {
            std::string path(buffer.data());
            const std::vector<uint8_t>& data = soundData();
            bool written = pf::signalsafe::writeAll(fd, data.data(), data.size());
            ::close(fd);
            // path_ is set only after a complete write; a partial file is removed at once, and the
            // destructor has nothing to delete.
            if (written) {
                path_ = path;
            } else {
                ::unlink(path.c_str());
                pf::log("Error writing bubble sound file: %s", path.c_str());
            }
        }
    }
    if (!path_.empty()) {
        sound_ = pf::ui::SystemSound::soundWithContentsOfFile(path_);
    }
    if (!sound_) {
        pf::log("AudioServicesCreateSystemSoundID error: %ld", static_cast<long>(-1));
    }
    // The handler captures nothing, so the registration does not keep this instance alive.
    terminateObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::ui::kApplicationWillTerminateNotification,
        [](const pf::Notification&) { appWillTerminate(); });
}

SNXBubbleSound::~SNXBubbleSound() {
    if (terminateObserver_) {
        terminateObserver_->remove();
    }
    // A file that is already gone is no error; the temporary folder may have been emptied
    // meanwhile.
    if (!path_.empty() && ::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        pf::log("Error deleting bubble sound file: %s", std::strerror(errno));
    }
}

void SNXBubbleSound::bloop() {
    if (sound_) {
        sound_->play();
    }
}

}  // namespace snx
