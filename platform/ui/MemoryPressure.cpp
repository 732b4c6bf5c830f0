// Pressure stall readings and the episodes they make.
#include "platform/ui/MemoryPressure.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/Application.h"

namespace pf::ui {

namespace {

// Turns repeated pressure readings into single warnings. The source picks its file once, at
// construction; after that the monitor's thread asks it for a figure, compares that with the
// threshold and sleeps for the interval. A reading at or above the threshold opens an episode and
// queues the callback on the main queue, and no further warning follows until a low reading closes
// it. An unreadable file comes back as empty text, which parses to no figure.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The unified hierarchy's group of this process ("0::/path"), whose pressure counts only its
// own tasks.
std::string groupPressurePath() {
    std::istringstream lines(readAll("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("0::", 0) == 0) {
            std::string group = line.substr(3);
            // The root group "/" adds nothing, giving /sys/fs/cgroup/memory.pressure; a group
            // "/a/b" gives /sys/fs/cgroup/a/b/memory.pressure.
            std::string path = "/sys/fs/cgroup" + (group == "/" ? "" : group) + "/memory.pressure";
            if (std::ifstream(path).good())
                return path;
        }
    }
    return "";
}

}  // namespace

KernelMemoryPressure::KernelMemoryPressure() : path_(groupPressurePath()) {
    if (path_.empty())
        path_ = "/proc/pressure/memory";
}

std::optional<double> KernelMemoryPressure::parse(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("some ", 0) != 0)
            continue;
        auto at = line.find("avg10=");
        if (at == std::string::npos)
            return std::nullopt;
        // Skips the six characters of "avg10="; strtod then stops at the next blank, so "some
        // avg10=12.50 avg60=3.00" yields 12.5.
        const char* start = line.c_str() + at + 6;
        char* end = nullptr;
        double value = std::strtod(start, &end);
        if (end == start)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<double> KernelMemoryPressure::stallPercent() {
    return parse(readAll(path_));
}

MemoryPressureMonitor::MemoryPressureMonitor(std::shared_ptr<MemoryPressureSource> source,
                                             double threshold, double interval,
                                             std::function<void()> onWarning)
    : source_(std::move(source)),
      threshold_(threshold),
      interval_(interval),
      onWarning_(std::move(onWarning)) {
    // Settled before the thread starts, because poll() copies the callback first thing.
    if (!onWarning_)
        onWarning_ = [] { Application::shared().receiveMemoryWarning(); };
    thread_ = std::thread([this] { poll(); });
}

MemoryPressureMonitor::~MemoryPressureMonitor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MemoryPressureMonitor::poll() {
    // Queued blocks share this copy, so one that runs after the monitor is gone touches none of
    // its members.
    auto warn = std::make_shared<std::function<void()>>(onWarning_);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Reading happens unlocked, so a slow source does not keep the destructor from setting
        // stopping_.
        lock.unlock();
        auto percent = source_->stallPercent();
        if (percent) {
            // With a threshold of 10, a reading of 12 warns, 7 keeps the episode open and 4.9 ends
            // it, so hovering around 10 gives one warning. A missing reading changes nothing.
            if (!episode_ && *percent >= threshold_) {
                episode_ = true;
                // The caches that listen purge on the main thread, as they would on a phone.
                DispatchQueue::main()->async([warn] { (*warn)(); });
            } else if (episode_ && *percent < threshold_ / 2) {
                episode_ = false;
            }
        }
        ++readings_;
        lock.lock();
        wake_.wait_for(lock, std::chrono::duration<double>(interval_),
                       [this] { return stopping_; });
    }
}

}  // namespace pf::ui
