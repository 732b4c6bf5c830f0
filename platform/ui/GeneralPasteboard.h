// The general pasteboard: what the person copied, shared with the other programs of the
// desktop. It holds text, a URL or an image; the change count moves on with every change, ours
// or another program's. Tests install the recording one.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace pf::ui {

class GeneralPasteboard {
  public:
    virtual ~GeneralPasteboard() = default;

    // The process's pasteboard (the desktop clipboard unless a test installed another).
    static std::shared_ptr<GeneralPasteboard> shared();
    static void install(std::shared_ptr<GeneralPasteboard> pasteboard);

    virtual std::optional<std::string> string() = 0;
    virtual void setString(const std::string& text) = 0;
    // A URL is offered as its text too, so that any program can paste it.
    virtual std::optional<std::string> url() = 0;
    virtual void setURL(const std::string& url) = 0;
    virtual std::shared_ptr<pf::Image> image() = 0;
    virtual void setImage(const std::shared_ptr<const pf::Image>& image) = 0;
    virtual long changeCount() = 0;
    bool hasStrings() { return string().has_value(); }
};

// Over the desktop's clipboard; used on the main thread only.
class DesktopPasteboard : public GeneralPasteboard {
  public:
    DesktopPasteboard();
    ~DesktopPasteboard() override;
    std::optional<std::string> string() override;
    void setString(const std::string& text) override;
    std::optional<std::string> url() override;
    void setURL(const std::string& url) override;
    std::shared_ptr<pf::Image> image() override;
    void setImage(const std::shared_ptr<const pf::Image>& image) override;
    long changeCount() override;

  private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

// For tests: keeps one item in memory and records every write.
class RecordingPasteboard : public GeneralPasteboard {
  public:
    std::optional<std::string> string() override;
    void setString(const std::string& text) override;
    std::optional<std::string> url() override;
    void setURL(const std::string& url) override;
    std::shared_ptr<pf::Image> image() override;
    void setImage(const std::shared_ptr<const pf::Image>& image) override;
    long changeCount() override;
    // "string:TEXT", "url:URL" or "image:WxH", oldest first.
    std::vector<std::string> writes() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> string_, url_;
    std::shared_ptr<pf::Image> image_;
    long changes_ = 0;
    std::vector<std::string> writes_;
};

}  // namespace pf::ui
