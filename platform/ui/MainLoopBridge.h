// Private to platform/ui: serves pf::RunLoop::main() from inside Qt's event loop, so that one
// thread runs one loop: Qt watches the run loop's descriptors and a ready one runs a pass.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <map>
#include <memory>
#include <utility>

namespace pf::ui {

class MainLoopBridge : public QObject {
  public:
    MainLoopBridge();
    ~MainLoopBridge() override;
    // Runs one pass of the main run loop, then follows changes to its descriptor set.
    void servePass();

  private:
    void sync();
    using Key = std::pair<int, QSocketNotifier::Type>;
    std::map<Key, std::unique_ptr<QSocketNotifier>> notifiers_;
};

}  // namespace pf::ui
