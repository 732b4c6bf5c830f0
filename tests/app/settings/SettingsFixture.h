// A fresh container, a manual clock and a phone for each settings test, with the change
// notifications the settings store posts recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings/SettingsManager.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "tests/support/TempContainer.h"

class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() {
        pf::ui::Device::reset();
        observer_ = pf::NotificationCenter::defaultCenter().addObserver(
            "", SettingsManager::classObject(), nullptr,
            [this](const pf::Notification& n) { posted.push_back(n.name); });
    }
    ~SettingsTest() override { pf::ui::Device::reset(); }

    std::string settingsPath() const {
        return container_->preferencesPath() + "/" + pf::Bundle::main().bundleIdentifier() +
               ".plist";
    }
    // What another process would read from the settings file now.
    pf::Value::Dictionary onDisk() const {
        return pf::UserDefaults::open(settingsPath())->dictionaryRepresentation();
    }
    // Every byte the settings store and the keychain stand-in have written.
    std::string settingsFileBytes() const {
        return pf::FileManager::contentsOfFile(settingsPath()).value_or("");
    }
    pf::UserDefaults& defaults() const { return *pf::UserDefaults::standard(); }

    vltest::TempContainer container_;
    // 2013-03-01 12:00 UTC, before the summer-time change the reminder tests cross.
    pf::ScopedManualClock clock_{383832000.0};
    std::vector<std::string> posted;

  private:
    std::shared_ptr<pf::NotificationObserver> observer_;
};
