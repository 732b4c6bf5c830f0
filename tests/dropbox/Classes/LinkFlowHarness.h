// Stand-ins for what the link flow meets outside the client: the settings screen that presents
// it, the application delegate that receives answers, and a login page's screen.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dropbox/Classes/DBConnectController.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

namespace vltest {

// The "state" a link request carries, which its answer must carry back ("" when none).
inline std::string linkState(const std::string& request) {
    std::optional<pf::URL> url = pf::URL::parse(request);
    for (const auto& [name, value] : url ? url->queryItems() : decltype(url->queryItems()){}) {
        if (name == "state") {
            return value;
        }
    }
    return "";
}

struct LinkPresenter : DBLinkPresenter {
    std::vector<std::shared_ptr<DBConnectController>> presented;
    std::vector<bool> formSheet;
    void presentLoginController(std::shared_ptr<DBConnectController> login, bool sheet) override {
        presented.push_back(std::move(login));
        formSheet.push_back(sheet);
    }
};

// Passes answers to the shared session, as the application delegate does.
struct LinkAppDelegate : pf::ui::ApplicationDelegate {
    std::vector<std::pair<std::string, std::string>> opened;  // URL, source application
    bool openURL(const std::string& url, const std::string& source) override {
        opened.emplace_back(url, source);
        auto session = DBSession::sharedSession();
        return session && session->handleOpenURL(url);
    }
};

// One navigation stack of login pages; each page gets its own screen view of the stack.
struct LinkStack {
    struct Screen : DBConnectScreen {
        LinkStack* stack;
        explicit Screen(LinkStack* s) : stack(s) {}
        void loadRequest(const pf::URLRequest& request) override {
            stack->loads.push_back(request.url().absoluteString());
            stack->timeouts.push_back(request.timeoutInterval());
        }
        bool isLoading() const override { return stack->loading; }
        void stopLoading() override {
            stack->loading = false;
            stack->events.push_back("stop");
        }
        void showAlert(const DBConnectAlert& alert) override { stack->alerts.push_back(alert); }
        size_t navigationDepth() const override { return stack->pages.size(); }
        void pushController(std::shared_ptr<DBConnectController> page, bool) override {
            stack->show(std::move(page));
            stack->events.push_back("push");
        }
        void popController(bool) override {
            stack->pages.pop_back();
            stack->events.push_back("pop");
        }
        void dismissFlow(bool animated) override {
            stack->pages.clear();
            stack->events.push_back(animated ? "dismiss animated" : "dismiss");
        }
    };

    void show(std::shared_ptr<DBConnectController> page) {
        screens.push_back(std::make_unique<Screen>(this));
        pages.push_back(page);
        page->setScreen(screens.back().get());
    }

    std::vector<std::shared_ptr<DBConnectController>> pages;
    std::vector<std::unique_ptr<Screen>> screens;  // kept for the test's length
    std::vector<std::string> loads;
    std::vector<double> timeouts;
    std::vector<DBConnectAlert> alerts;
    std::vector<std::string> events;
    bool loading = false;
};

}  // namespace vltest
