// The desktop opener asks the real xdg-mime which handler the desktop has for a scheme, with
// the desktop's settings in a temporary home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/URLOpener.h"
#include "tests/support/TempContainer.h"

namespace {

// Points the XDG settings at the container and clears what would pick a desktop-specific tool.
class DesktopURLOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
              "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
            const char* value = std::getenv(name);
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
        std::string root = home.rootPath();
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root + "/data").c_str(), 1);
        home.writeFile("config/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/vorlin=vorlin.desktop\n");
        home.writeFile("data/applications/vorlin.desktop",
                       "[Desktop Entry]\nType=Application\nName=Vorlin\nExec=true %u\n"
                       "MimeType=x-scheme-handler/vorlin;\n");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    vltest::TempContainer home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(DesktopURLOpenerTest, OnlyASchemeWithANamedHandlerCanBeOpened) {
    pf::DesktopURLOpener opener;
    EXPECT_TRUE(opener.canOpenURL("vorlin://tags?name=x"));
    EXPECT_TRUE(opener.canOpenURL("VORLIN://edit")) << "schemes are case-insensitive";
    // The query succeeds with nothing printed for these.
    EXPECT_FALSE(opener.canOpenURL("twitter://user?screen_name=x"));
    EXPECT_FALSE(opener.canOpenURL("https://example.org/"));
    EXPECT_FALSE(opener.canOpenURL("no scheme at all"));
    EXPECT_FALSE(opener.openURL("-x")) << "never handed over as an option";
}

}  // namespace
