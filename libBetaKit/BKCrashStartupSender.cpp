// Start-up sending of crash files that did not leave at crash time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKCrashSender.h"
#include "libBetaKit/BKTeamTokenEntry.h"
#include "platform/net/URLConnection.h"

namespace fs = std::filesystem;

namespace {

// Delivers crash files still lying in the cache folder and deletes each one once it has been
// accepted. A post takes the crash socket when that is prepared and verified TLS otherwise. The
// last crash, backtrace.mpack, is either posted directly or renamed to a waiting name, and one
// that begins with the sent mark is deleted without a post. Waiting files are posted in name order
// until one fails.
bool postOverSocket(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool sent = BKSendCrashFile(fd) == 0;
    ::close(fd);
    return sent;
}

// The same body the crash-time post carries, over verified TLS.
bool postOverTLS(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream body;
    body << in.rdbuf();
    auto url = pf::URL::parse(BKAirTrafficController::postURL());
    if (!url)
        return false;
    pf::URLRequest request(*url, 30);
    request.setHTTPMethod("POST");
    request.setValue("application/octet-stream", "Content-Type");
    // The explicit length 2 keeps the NUL in the trailer; built from the bare literal, the string
    // would end after the newline.
    request.setHTTPBody(BKTeamTokenEntry::addTo(body.str()) + std::string("\n\0", 2));
    std::optional<pf::HTTPURLResponse> response;
    pf::Error error;
    auto answer = pf::URLConnection::sendSynchronousRequest(request, &response, &error);
    // Only status 200 counts as delivered, because the callers delete the file on true.
    return answer && response && response->statusCode() == 200;
}

bool postCrashFile(const std::string& path) {
    return BKCrashSocketPrepared() ? postOverSocket(path) : postOverTLS(path);
}

bool beginsWithSent(const std::string& path) {
    char head[5] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, 5);
    // 0xA4 is the MessagePack header of a four-byte string, so the mark is the string "sent". A
    // file shorter than five bytes counts as unsent.
    return in.gcount() == 5 && std::string(head, 5) == "\xA4sent";
}

// "crash<seconds>.mpack", one second later while that name is taken.
std::string waitingName(const std::string& folder) {
    auto seconds = static_cast<unsigned long>(std::time(nullptr));
    for (;; ++seconds) {
        std::string name = folder + "/crash" + std::to_string(seconds) + ".mpack";
        if (!fs::exists(name))
            return name;
    }
}

}  // namespace

void BKSetAsideLastCrashFile() {
    std::string folder = BKAirTrafficController::cachePath();
    std::string path = folder + "/backtrace.mpack";
    std::error_code ignored;
    if (!fs::exists(path, ignored))
        return;
    if (beginsWithSent(path)) {
        fs::remove(path, ignored);
    } else {
        // The new name contains "crash", which is what BKSendOldCrashFiles looks for.
        fs::rename(path, waitingName(folder), ignored);
    }
}

bool BKSendPendingBacktrace() {
    std::string folder = BKAirTrafficController::cachePath();
    std::string path = folder + "/backtrace.mpack";
    std::error_code ignored;
    if (!fs::exists(path, ignored))
        return true;
    // The sent mark is tested first, so a marked file skips the post and goes straight to removal.
    if (!beginsWithSent(path) && !postCrashFile(path)) {
        fs::rename(path, waitingName(folder), ignored);
        return false;
    }
    fs::remove(path, ignored);
    return true;
}

void BKSendOldCrashFiles() {
    std::string folder = BKAirTrafficController::cachePath();
    std::vector<std::string> names;
    std::error_code ignored;
    // Names are collected before any post, so files are not deleted while the folder is being
    // listed.
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        std::string name = entry.path().filename().string();
        if (name.find("crash") != std::string::npos && entry.is_regular_file(ignored))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The first failure ends the run; that file and the ones after it stay for a later call.
        if (!postCrashFile(folder + "/" + name))
            return;
        fs::remove(folder + "/" + name, ignored);
    }
}
