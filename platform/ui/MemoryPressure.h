// Memory warnings on the desktop: a worker thread reads how much the kernel had to stall this
// process's tasks for memory (pressure stall information of its control group, else of the
// whole system) and, when it rises above a threshold, the application hears one memory
// warning on the main thread for that episode. The episode ends when the pressure falls below
// half the threshold. Tests give a stand-in source.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pf::ui {

class MemoryPressureSource {
  public:
    virtual ~MemoryPressureSource() = default;
    // The share of the last seconds (0-100) in which some task waited for memory; nothing
    // when it cannot be read. Called on the monitor's thread.
    virtual std::optional<double> stallPercent() = 0;
};

// Reads "some avg10" from the control group's memory.pressure, else /proc/pressure/memory.
class KernelMemoryPressure : public MemoryPressureSource {
  public:
    KernelMemoryPressure();
    std::optional<double> stallPercent() override;
    const std::string& path() const { return path_; }
    // The "some avg10" figure of a pressure file's text.
    static std::optional<double> parse(const std::string& text);

  private:
    std::string path_;
};

// For tests: a pressure set by hand.
class ManualMemoryPressure : public MemoryPressureSource {
  public:
    std::optional<double> stallPercent() override { return percent_.load(); }
    void setStallPercent(double percent) { percent_ = percent; }

  private:
    std::atomic<double> percent_{0};
};

class MemoryPressureMonitor {
  public:
    // `onWarning` runs on the main queue once per episode; by default it gives the
    // application its memory warning.
    explicit MemoryPressureMonitor(std::shared_ptr<MemoryPressureSource> source,
                                   double threshold = 10, double interval = 2,
                                   std::function<void()> onWarning = {});
    ~MemoryPressureMonitor();
    MemoryPressureMonitor(const MemoryPressureMonitor&) = delete;
    MemoryPressureMonitor& operator=(const MemoryPressureMonitor&) = delete;

    // How many readings have been taken; tests wait on it.
    unsigned long readings() const { return readings_.load(); }
    bool inEpisode() const { return episode_.load(); }

  private:
    void poll();

    std::shared_ptr<MemoryPressureSource> source_;
    double threshold_, interval_;
    std::function<void()> onWarning_;
    std::atomic<unsigned long> readings_{0};
    std::atomic<bool> episode_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pf::ui
