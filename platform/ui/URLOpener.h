// Handing URLs to the handlers the desktop has for their schemes. The application holds one
// opener; tests install the recording one.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pf {

class URLOpener {
  public:
    virtual ~URLOpener() = default;
    virtual bool canOpenURL(const std::string& url) = 0;
    virtual bool openURL(const std::string& url) = 0;

    // The process's opener (the desktop one unless a test installed another).
    static std::shared_ptr<URLOpener> shared();
    static void install(std::shared_ptr<URLOpener> opener);
};

// Opens URLs with xdg-open when a desktop handler claims the scheme. The URL goes to the
// handler as one argument, never through a shell. Opening never waits: xdg-open runs in a
// session of its own and is reaped off the calling thread. Which schemes have a handler is
// kept per scheme: a worker asks xdg-mime for the known schemes at once and again whenever the
// application becomes active; another scheme is asked the first time and then kept.
class DesktopURLOpener : public URLOpener {
  public:
    // The schemes the application asks about.
    static std::vector<std::string> knownSchemes();

    explicit DesktopURLOpener(std::vector<std::string> schemes = knownSchemes());
    ~DesktopURLOpener() override;
    bool canOpenURL(const std::string& url) override;
    bool openURL(const std::string& url) override;

    // Asks again for every scheme asked about so far, on the worker.
    void refresh();
    // True once the worker answered for every scheme it was last given.
    bool isCacheFilled() const;
    // The xdg-open processes started and not yet reaped.
    size_t runningOpeners() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// For tests: answers from a set of schemes and records what was opened.
class RecordingURLOpener : public URLOpener {
  public:
    explicit RecordingURLOpener(std::set<std::string> openableSchemes = {"http", "https"})
        : schemes_(std::move(openableSchemes)) {}
    bool canOpenURL(const std::string& url) override;
    bool openURL(const std::string& url) override;
    std::vector<std::string> openedURLs() const;
    void setOpenableSchemes(std::set<std::string> schemes);

  private:
    mutable std::mutex mutex_;
    std::set<std::string> schemes_;
    std::vector<std::string> opened_;
};

// The lower-cased scheme of `url`, or "" when it has none.
std::string urlScheme(const std::string& url);

}  // namespace pf
