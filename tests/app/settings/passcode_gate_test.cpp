// The passcode gate: storing and checking the passcode, the grace period, the start-screen
// reset, a clock set back, a lock that holds when the keychain cannot check it, and that no
// secret reaches the settings file or the log.
#include <filesystem>
#include <functional>

#include "app/settings/KeychainSetting.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/settings/SettingsFixture.h"

namespace {

using SM = SettingsManager;

// Each SettingsManager object stands for one activation and carries its own verified state, while
// the passcode itself is shared through the static calls. The order matters: the refused attempts
// come after a good one, so the test can show that they leave "1234" in force.
TEST_F(SettingsTest, OnlyAFourCharacterPasscodeIsStoredAndItUnlocks) {
    EXPECT_FALSE(SM::isPasscodeSet());
    EXPECT_FALSE(SettingsManager().verifyPasscode("1234"));  // none stored
    ASSERT_TRUE(SM::setLockPasscode("1234"));
    for (const char* refused : {"123", "12345", ""}) {
        EXPECT_FALSE(SM::setLockPasscode(refused)) << refused;
    }
    SettingsManager activation;
    // A wrong passcode must leave the activation unverified, and must not keep the same object
    // from accepting the right one afterwards.
    EXPECT_FALSE(activation.verifyPasscode("4321"));
    EXPECT_FALSE(activation.passcodeVerified());
    EXPECT_TRUE(activation.verifyPasscode("1234"));
    EXPECT_TRUE(activation.passcodeVerified());
    EXPECT_TRUE(SM::setLockPasscode("9é8ß"));  // four characters, more bytes
    EXPECT_TRUE(SettingsManager().verifyPasscode("9é8ß"));
    // After clearing, both questions have to agree: no passcode is set, and a new activation asks
    // for none.
    EXPECT_TRUE(SM::clearLockPasscode());
    EXPECT_FALSE(SM::isPasscodeSet());
    EXPECT_FALSE(SettingsManager().isPasscodeRequired());
}

// The limit is inclusive. With a timeout of 60, an activation 60 seconds after the exit is let in,
// and one at 60.001 seconds is asked again.
TEST_F(SettingsTest, GracePeriodEndsAfterExactlyTheLockTimeout) {
    ASSERT_TRUE(SM::setLockPasscode("1234"));
    ASSERT_TRUE(SM::setLockTimeout(60));
    EXPECT_TRUE(SettingsManager().isPasscodeRequired());  // never left: "lastExit" is 0

    SettingsManager unlocked;
    // While a passcode is set, setExitTime() refuses to record an exit for an activation that was
    // not unlocked. Otherwise opening and leaving the locked app would start a new grace period
    // without the passcode.
    EXPECT_FALSE(unlocked.setExitTime());  // not unlocked in this activation
    EXPECT_EQ(unlocked.verifyPasscode("1234"), true);
    ASSERT_TRUE(unlocked.setExitTime());
    // The exit is in the file right after setExitTime(), with no synchronize() in between.
    EXPECT_EQ(onDisk().at("lastExit"), pf::Value(pf::Clock::now()));

    clock_->advance(60);
    // A new activation inside the grace period counts as verified without any call to
    // verifyPasscode().
    SettingsManager back;
    EXPECT_FALSE(back.isPasscodeRequired());
    EXPECT_TRUE(back.passcodeVerified());
    // The activation before this one recorded no exit, so the time still counts from the first
    // exit and now stands at 60.001 seconds.
    clock_->advance(0.001);
    SettingsManager later;
    EXPECT_TRUE(later.isPasscodeRequired());
    EXPECT_FALSE(later.passcodeVerified());
}

TEST_F(SettingsTest, AClockSetBackAsksForThePasscodeAndResetsTheStartScreen) {
    ASSERT_TRUE(SM::setLockPasscode("1234"));
    ASSERT_TRUE(SM::setLockTimeout(300));
    // The default start value never calls for the start screen, so a value that can call for it is
    // needed before the last check means anything.
    SM::setStartValue("startnew");
    SettingsManager unlocked;
    ASSERT_TRUE(unlocked.verifyPasscode("1234"));
    ASSERT_TRUE(unlocked.setExitTime());
    double exit = pf::Clock::now();

    // The new clock puts the recorded exit 30 seconds in the future. An elapsed time of -30 is
    // below both the 300 second timeout and the 180 second start-screen limit, so a plain
    // comparison would keep the journal open; both checks have to treat a negative time as
    // expired.
    pf::Clock::install(std::make_shared<pf::ManualClock>(exit - 30));
    EXPECT_TRUE(SettingsManager().isPasscodeRequired());
    EXPECT_TRUE(SM::isStartPageNeeded());
}

// The grace period runs on the boot clock within one boot: changing the wall clock neither
// skips the passcode nor asks for it early, and after a reboot, or when the boot clock cannot
// be trusted, the passcode is asked for.
TEST_F(SettingsTest, GracePeriodIsMeasuredOnTheBootClockWithinOneBoot) {
    ASSERT_TRUE(SM::setLockPasscode("1234"));
    ASSERT_TRUE(SM::setLockTimeout(300));
    struct Case {
        const char* what;
        // Runs after the exit is recorded and before the next activation. It gets the wall time of
        // the exit, so a case can place the wall clock relative to it.
        std::function<void(pf::ManualClock&, double exit)> away;
        bool required;
    } cases[] = {
        {"299 seconds later", [](pf::ManualClock& c, double) { c.advance(299); }, false},
        {"301 seconds later", [](pf::ManualClock& c, double) { c.advance(301); }, true},
        {"an hour later, the wall clock set back to a second after the exit",
         [](pf::ManualClock& c, double exit) {
             // The wall clock then shows 1 second since the exit, but the boot clock has moved
             // 3600, which is over the 300 allowed.
             c.advance(3600);
             c.setWallTime(exit + 1);
         },
         true},
        {"ten seconds later, the wall clock set a day ahead",
         [](pf::ManualClock& c, double exit) {
             // The reverse: the wall clock shows 86400 seconds away, the boot clock only 10, so
             // the passcode is not asked for.
             c.advance(10);
             c.setWallTime(exit + 86400);
         },
         false},
        {"ten seconds later after a reboot",
         [](pf::ManualClock& c, double) {
             // By the wall clock only 10 seconds have passed, well within 300. The reboot starts
             // another boot, with its clock at 5, so the recorded boot time can no longer be
             // compared.
             c.advance(10);
             c.reboot(5);
         },
         true},
        {"an exit recorded without the boot clock",
         [this](pf::ManualClock& c, double) {
             // Only "lastExit" remains. The wall clock alone would give 10 seconds, and that must
             // not be enough to skip the passcode.
             defaults().removeObject("lastExitBootID");
             defaults().removeObject("lastExitBootTime");
             c.advance(10);
         },
         true},
        {"a boot clock behind the recorded exit",
         [this](pf::ManualClock& c, double) {
             // The recorded exit lies 100 seconds ahead of the boot clock, so after 10 more
             // seconds the difference is -90. A negative time must not pass as a short one.
             defaults().setDouble("lastExitBootTime", c.bootTime()->seconds + 100);
             c.advance(10);
         },
         true},
        {"a boot clock that cannot be read",
         [](pf::ManualClock& c, double) {
             c.advance(10);
             c.loseBootTime();
         },
         true},
    };
    // The cases share one clock and one store. Each round unlocks and records a new exit, which
    // replaces the boot values an earlier case removed or changed. The case that loses the boot
    // time stands last, because nothing in the loop brings it back; the reboot after the loop
    // does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsManager unlocked;
        ASSERT_TRUE(unlocked.verifyPasscode("1234"));
        ASSERT_TRUE(unlocked.setExitTime());
        // The current time is read before the case moves the clock, so the value passed is the
        // wall time of the exit.
        c.away(*clock_, pf::Clock::now());
        SettingsManager back;
        EXPECT_EQ(back.isPasscodeRequired(), c.required);
        EXPECT_EQ(back.passcodeVerified(), !c.required);
    }

    // What the exit stores, as another process reads it: the boot and where its clock stood.
    clock_->reboot(42);
    SettingsManager unlocked;
    ASSERT_TRUE(unlocked.verifyPasscode("1234"));
    ASSERT_TRUE(unlocked.setExitTime());
    pf::Value::Dictionary stored = onDisk();
    EXPECT_EQ(stored["lastExitBootID"], pf::Value(clock_->bootTime()->bootID));
    EXPECT_EQ(stored["lastExitBootTime"], pf::Value(42.0));
    EXPECT_EQ(stored["lastExit"], pf::Value(pf::Clock::now()));
}

// One absence: the seconds away, the chosen start value, the kind of device, and whether the start
// screen is then due.
struct StartPageCase {
    double away;
    const char* startValue;
    pf::ui::UserInterfaceIdiom idiom;
    bool needed;
};

// Three conditions have to meet: more than 180 seconds away, a start value other than "startlast",
// and the phone. The first two cases fix the limit, since 180 is not enough and 180.001 is; the
// other two stay away for 1000 seconds and fail on one of the remaining conditions.
TEST_F(SettingsTest, StartScreenIsNeededOnlyAfterMoreThan180SecondsOnThePhone) {
    const StartPageCase cases[] = {
        {180, "startnew", pf::ui::UserInterfaceIdiom::Phone, false},
        {180.001, "startnew", pf::ui::UserInterfaceIdiom::Phone, true},
        {1000, "startlast", pf::ui::UserInterfaceIdiom::Phone, false},
        {1000, "startmenu", pf::ui::UserInterfaceIdiom::Pad, false},
    };
    for (const StartPageCase& c : cases) {
        SCOPED_TRACE(c.away);
        SM::setStartValue(c.startValue);
        pf::ui::Device::setUserInterfaceIdiom(c.idiom);
        ASSERT_TRUE(SettingsManager().setExitTime());  // no passcode: always written
        // The exit was written anew in this round, so the absences of the cases do not add up.
        clock_->advance(c.away);
        EXPECT_EQ(SM::isStartPageNeeded(), c.needed);
    }
}

TEST_F(SettingsTest, NoSecretReachesTheSettingsFileOrTheLog) {
    // The capture has to start before the first secret is handled, or lines logged while storing
    // it would be missed.
    pf::LogCapture log;
    const std::string passcode = "7Q4z";
    const std::string token = "FSQ-token-93c1be77";
    ASSERT_TRUE(SM::setLockPasscode(passcode));
    SM::setFoursquareAccessToken(token);
    EXPECT_EQ(SM::foursquareAccessToken(), token);
    SettingsManager activation;
    ASSERT_TRUE(activation.verifyPasscode(passcode));
    ASSERT_TRUE(activation.setExitTime());
    // Forces values still held in memory into the file, so that the searches below cover
    // everything the store would write.
    ASSERT_TRUE(defaults().synchronize());

    std::string file = settingsFileBytes();
    // A file that cannot be read comes back as an empty string, in which no search finds anything.
    // This keeps the checks below from passing for that reason.
    ASSERT_FALSE(file.empty());
    // Searching the raw bytes finds a secret under whatever key it was stored; the two counts
    // further down look only at the keys by name.
    EXPECT_EQ(file.find(passcode), std::string::npos);
    EXPECT_EQ(file.find(token), std::string::npos);
    EXPECT_EQ(onDisk().count("lockPasscode"), 0u);
    EXPECT_EQ(onDisk().count("VLFoursquareTokenKey"), 0u);
    std::string keychain =
        pf::FileManager::contentsOfFile(container_->libraryPath() + "/Keychains/keychain.plist")
            .value_or("");
    EXPECT_EQ(keychain.find(passcode), std::string::npos);  // only its salted hash
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(passcode), std::string::npos) << line;
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
    // Passing no value removes the token, and the getter then gives none.
    SM::setFoursquareAccessToken(std::nullopt);
    EXPECT_FALSE(SM::foursquareAccessToken());
}

// A passcode that was set keeps the lock even when the keychain cannot check it; the reason is
// told, and only a keychain that says there is none lets the journal open unlocked.
TEST_F(SettingsTest, ThePasscodeLockNeverTurnsItselfOff) {
    // Both paths are relative to the container's root, as writeFile() takes them; the root is put
    // in front where a full path is needed.
    const std::string settingsFile =
        "Library/Preferences/" + pf::Bundle::main().bundleIdentifier() + ".plist";
    const std::string keychainFile = "Library/Keychains/keychain.plist";
    struct Case {
        const char* name;
        std::function<void(const vltest::TempContainer&)> leave;  // what an earlier run left
        // Expected from both isPasscodeSet() and isPasscodeRequired(): in these cases a set
        // passcode also means a locked journal.
        bool set;
        // Empty when the passcode can still be checked or none is set.
        std::optional<std::string> problem;
        // The passcode that must still open the lock; empty where the case tries only a wrong one.
        std::optional<std::string> unlocksWith;
    };
    const Case cases[] = {
        {"a damaged keychain after a passcode was set",
         [&](const vltest::TempContainer& run) {
             // The settings say that a passcode was set, but the keychain file is a cut-off
             // property list, so there is nothing to check an entry against. The lock must hold.
             run.writeFile(settingsFile,
                           *pf::PropertyList::writeXML(pf::Value(
                               pf::Value::Dictionary{{"lockPasscodeSet", pf::Value(true)}})));
             run.writeFile(keychainFile, "<plist>cut off");
         },
         true, SM::kPasscodeKeychainUnreadable, std::nullopt},
        {"a damaged keychain without a passcode",
         [&](const vltest::TempContainer& run) {
             // The same damaged keychain with the flag false. The damage alone must neither lock
             // the journal nor report a problem.
             run.writeFile(settingsFile,
                           *pf::PropertyList::writeXML(pf::Value(
                               pf::Value::Dictionary{{"lockPasscodeSet", pf::Value(false)}})));
             run.writeFile(keychainFile, "<plist>cut off");
         },
         false, std::nullopt, std::nullopt},
        {"a keychain file removed after a passcode was set",
         [&](const vltest::TempContainer& run) {
             // The keychain folder exists but holds no file. A missing file must not be taken for
             // a keychain that says there is no passcode, as long as the flag is true.
             run.writeFile(settingsFile,
                           *pf::PropertyList::writeXML(pf::Value(
                               pf::Value::Dictionary{{"lockPasscodeSet", pf::Value(true)}})));
             std::filesystem::create_directories(run.rootPath() + "/Library/Keychains");
         },
         true, SM::kPasscodeKeychainUnreadable, std::nullopt},
        {"a keychain folder removed after a passcode was set",
         [&](const vltest::TempContainer& run) {
             // Here the folder is missing as well, and the outcome has to be the same.
             run.writeFile(settingsFile,
                           *pf::PropertyList::writeXML(pf::Value(
                               pf::Value::Dictionary{{"lockPasscodeSet", pf::Value(true)}})));
         },
         true, SM::kPasscodeKeychainUnreadable, std::nullopt},
        {"an older plain passcode the keychain cannot take",
         [&](const vltest::TempContainer& run) {
             // The passcode stands in plain form under its older key, and no flag is written
             // beside it. As it cannot be moved, it must go on working from where it is.
             run.writeFile(settingsFile,
                           *pf::PropertyList::writeXML(pf::Value(
                               pf::Value::Dictionary{{"lockPasscode", pf::Value("2468")}})));
             // A folder where the keychain's file goes: it can be neither read nor written.
             std::filesystem::create_directories(run.rootPath() + "/" + keychainFile);
         },
         true, std::nullopt, "2468"},
        {"a keychain item that is no hash this version knows",
         [](const vltest::TempContainer&) {
             // Writes the item directly, past setLockPasscode(), so that it holds text which is
             // not a known hash. No settings file is written, so the item alone has to make the
             // passcode count as set.
             ASSERT_TRUE(KeychainSetting("lockPasscode").setString("a hash of the future"));
         },
         true, SM::kPasscodeUnknownHash, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings calls from here on use this container and not the fixture's. It has to exist
        // before the case writes its files, and those have to be in place before the first
        // settings call reads them.
        vltest::TempContainer fresh;  // a new run: nothing read before
        pf::LogCapture log;
        c.leave(fresh);
        EXPECT_EQ(SM::isPasscodeSet(), c.set);
        EXPECT_EQ(SettingsManager().isPasscodeRequired(), c.set);
        EXPECT_EQ(SM::passcodeCheckProblem(), c.problem);
        // No case stores "1357", so it must be refused everywhere, including where no passcode is
        // set.
        EXPECT_FALSE(SettingsManager().verifyPasscode("1357"));
        if (c.set) {
            // Only setting or clearing the passcode changes what the settings file says.
            pf::Value::Dictionary saved =
                pf::UserDefaults::open(fresh.rootPath() + "/" + settingsFile)
                    ->dictionaryRepresentation();
            // Tests for "not false" and not for "true", because two of the cases write no flag.
            // The file is opened by its path in the fresh container, since onDisk() reads the
            // fixture's.
            EXPECT_NE(saved["lockPasscodeSet"], pf::Value(false));
        }
        if (c.unlocksWith) {
            SettingsManager activation;
            // The right passcode has to open the lock even though the keychain could not store it,
            // or the user would be shut out for good.
            EXPECT_TRUE(activation.verifyPasscode(*c.unlocksWith));
            EXPECT_TRUE(activation.setExitTime());
            for (const std::string& line : log.lines()) {
                EXPECT_EQ(line.find(*c.unlocksWith), std::string::npos) << line;
            }
        }
    }
}

// Each secret moves when its own getter is first called, not when the store is opened. The old
// file therefore has to be written before the first settings call.
TEST_F(SettingsTest, PlainSecretsOfAnOlderStoreMoveToTheKeychainOnFirstRead) {
    pf::Value::Dictionary older{{"lockPasscode", pf::Value("2468")},
                                {"VLFoursquareTokenKey", pf::Value("old-token-5d1e")},
                                {"VLShowCountsKey", pf::Value(true)}};
    container_.writeFile("Library/Preferences/" + pf::Bundle::main().bundleIdentifier() + ".plist",
                         *pf::PropertyList::writeXML(pf::Value(older)));

    // This read carries out the move. The plain passcode is gone from the file straight
    // afterwards, without a synchronize().
    EXPECT_TRUE(SM::isPasscodeSet());
    EXPECT_EQ(onDisk().count("lockPasscode"), 0u);
    EXPECT_EQ(settingsFileBytes().find("2468"), std::string::npos);
    EXPECT_FALSE(SettingsManager().verifyPasscode("1357"));
    // Shows that the passcode was carried over and not just deleted.
    EXPECT_TRUE(SettingsManager().verifyPasscode("2468"));

    EXPECT_EQ(SM::foursquareAccessToken(), "old-token-5d1e");
    EXPECT_EQ(onDisk().count("VLFoursquareTokenKey"), 0u);
    // The settings file no longer holds the token at this point, so the second read shows that it
    // was kept elsewhere.
    EXPECT_EQ(SM::foursquareAccessToken(), "old-token-5d1e");
    EXPECT_TRUE(SM::shouldShowCounts());  // the rest of the store is untouched
}

}  // namespace
