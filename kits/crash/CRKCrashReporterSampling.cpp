// Reporter sampling: device attributes every 10 seconds on the main queue; processes,
// interfaces and images every 30 seconds on a background thread.
#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kits/crash/CRKCrashReporter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"
#include "platform/signalsafe/ImageTable.h"

namespace crashkit {
namespace {

// Both intervals, in seconds, are the delay of a timer that its own callback arms again after its
// work, so the true period is the interval plus the time that work took.
constexpr double kDeviceInterval = 10.0;
constexpr double kExternalInterval = 30.0;
constexpr const char* kDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
constexpr const char* kWillEnterForeground = "UIApplicationWillEnterForegroundNotification";

// The first battery's charge as a fraction, or 0 without one.
float batteryLevel() {
    std::error_code code;
    // Without this folder the range is empty and the result is 0. Supplies of another type, such
    // as mains, are passed over.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", code)) {
        std::string type;
        std::ifstream(entry.path() / "type") >> type;
        if (type != "Battery")
            continue;
        int percent = 0;
        // The file holds a whole percentage, so 87 becomes 0.87. A battery whose capacity cannot
        // be read is skipped in favour of the next.
        if (std::ifstream(entry.path() / "capacity") >> percent)
            return static_cast<float>(percent) / 100.0f;
    }
    return 0.0f;
}

std::string commandName(const std::string& pid) {
    std::string name;
    // If the process has ended, the file cannot be opened and the name stays empty, which
    // updateRunningProcesses takes as a reason to leave it out.
    std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
    return name;
}

}  // namespace

void CRKCrashReporter::startSampling() {
    auto& center = pf::NotificationCenter::defaultCenter();
    // The observers capture the state pointer and not the reporter, so a notification touches only
    // the background flag.
    backgroundObserver_ = center.addObserver(
        kDidEnterBackground,
        [state = state_](const pf::Notification&) { state->background.store(true); });
    foregroundObserver_ = center.addObserver(
        kWillEnterForeground,
        [state = state_](const pf::Notification&) { state->background.store(false); });
    // Device facts are taken at once so that an early crash has them; the process and interface
    // tables are first built when the external timer fires, 30 seconds later.
    updateDeviceAttributes();
    scheduleDeviceSampling();
    scheduleExternalSampling();
}

void CRKCrashReporter::scheduleDeviceSampling() {
    // The callback holds only a weak reference, so a pending timer does not keep `alive_` going.
    // Once the reporter is gone the reference has expired, and the callback returns before it uses
    // `this`.
    std::weak_ptr<bool> alive = alive_;
    deviceTimer_ = pf::DispatchQueue::main()->after(kDeviceInterval, [this, alive] {
        if (alive.expired())
            return;
        updateDeviceAttributes();
        scheduleDeviceSampling();
    });
}

void CRKCrashReporter::scheduleExternalSampling() {
    std::weak_ptr<bool> alive = alive_;
    externalTimer_ = pf::DispatchQueue::main()->after(kExternalInterval, [this, alive] {
        if (alive.expired())
            return;
        updateExternalData();
        scheduleExternalSampling();
    });
}

void CRKCrashReporter::updateDeviceAttributes() {
    // No orientation or proximity sensor here; the background flag follows the lifecycle.
    state_->device_orientation.store(0);
    state_->ui_orientation.store(0);
    state_->battery_level.store(batteryLevel());
    state_->proximity_on.store(false);
}

void CRKCrashReporter::updateExternalData() {
    std::lock_guard lock(samplersMutex_);
    // Finished threads are dropped on each pass, otherwise the list would grow by one every 30
    // seconds. A slow pass may still be running when the next starts, so more than one can be
    // listed.
    std::erase_if(samplers_, [](const auto& thread) { return thread->isFinished(); });
    // The thread uses the bare `this`; that holds because the destructor joins every thread still
    // listed.
    samplers_.push_back(
        pf::Thread::detach("CrashKit sampling", [this] { updateExternalDataInBackground(); }));
}

void CRKCrashReporter::joinSamplers() {
    std::vector<std::shared_ptr<pf::Thread>> samplers;
    {
        // The list is taken under the lock but joined outside it, so `samplersMutex_` is not held
        // while a sampler finishes.
        std::lock_guard lock(samplersMutex_);
        samplers.swap(samplers_);
    }
    for (const auto& thread : samplers)
        thread->join();
}

void CRKCrashReporter::updateExternalDataInBackground() {
    updateRunningProcesses();
    updateNetworkInterfaces();
    pf::signalsafe::ImageTable::refresh();
}

void CRKCrashReporter::updateRunningProcesses() {
    // Only the user's own processes: names of other users' programs are not ours to report.
    auto next = std::make_unique<ProcessTable::Version>();
    uid_t self = ::getuid();
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", code)) {
        std::string pid = entry.path().filename().string();
        // Only all-digit names under /proc are processes; entries such as "meminfo" or "self" are
        // not.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat info;
        // A process can exit between the listing and this call; a failed stat just leaves it out.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != self)
            continue;
        std::string name = commandName(pid);
        if (name.empty())
            continue;
        next->records.push_back({next->keep(name),
                                 static_cast<std::uint32_t>(std::atoi(pid.c_str())), nullptr,
                                 nullptr, 0});
    }
    // The scan runs unlocked and only the publish is serialised, so when two passes overlap, the
    // last to publish determines the table.
    std::lock_guard lock(tablesMutex_);
    processTable_.publish(std::move(next), state_->processes);
}

void CRKCrashReporter::updateNetworkInterfaces() {
    struct ifaddrs* list = nullptr;
    // On failure the table published earlier stays in place.
    if (::getifaddrs(&list) != 0)
        return;
    auto next = std::make_unique<InterfaceTable::Version>();
    for (auto* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr)
            continue;
        int family = it->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        char text[INET6_ADDRSTRLEN] = "";
        const void* address =
            family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr)
                : &reinterpret_cast<sockaddr_in6*>(it->ifa_addr)->sin6_addr;
        ::inet_ntop(family, address, text, sizeof text);
        const char* kept = next->keep(text);
        next->records.push_back({next->keep(it->ifa_name),
                                 family == AF_INET ? "AF_INET" : "AF_INET6",
                                 reinterpret_cast<const std::uint8_t*>(kept),
                                 static_cast<std::uint32_t>(std::strlen(kept))});
    }
    ::freeifaddrs(list);
    std::lock_guard lock(tablesMutex_);
    interfaceTable_.publish(std::move(next), state_->interfaces);
}

}  // namespace crashkit
