// How the `vorlin` program starts and ends, with real processes running their event loop under
// Qt's offscreen platform: one copy per journal (a second start on the same journal hands over
// or refuses; another journal runs side by side), demonstration folders that never outlive
// their process, and the refusal to run as root with the reading view's sandbox on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/main/DemoContainer.h"
#include "app/main/VorlinOptions.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/app/main/StartsFixture.h"

namespace {

using namespace startstest;

// Leaves a socket file at `path` with nobody listening on it, as a process killed outright does.
bool leaveSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

TEST_F(VorlinStarts, TwoJournalsRunSideBySideAndASecondStartOnOneRaisesItsCopy) {
    const std::string first = sandbox.root + "/first";
    const std::string second = sandbox.root + "/second";
    auto a = startOn(first, "a");
    auto b = startOn(second, "b");
    EXPECT_TRUE(a->running());
    // Each listens on a socket of its own.
    const std::string aSocket = a->listeningSocket(sandbox.runtime);
    const std::string bSocket = b->listeningSocket(sandbox.runtime);
    EXPECT_FALSE(aSocket.empty());
    EXPECT_NE(aSocket, bSocket);

    // Without a URL: the running copy raises its window and the start says so.
    Vorlin raise({"--container", first}, setup(), output("raise"));
    EXPECT_EQ(raise.wait(), 0) << raise.err();
    EXPECT_EQ(raise.out(), "Vorlin is already open on " + first + ": raised its window.\n");
    // With one: the URL goes to that copy, quietly.
    Vorlin url({"--container", second, "vorlin://starred"}, setup(), output("url"));
    EXPECT_EQ(url.wait(), 0) << url.err();
    EXPECT_EQ(url.out(), "");

    a->signal(SIGTERM);
    b->signal(SIGTERM);
    EXPECT_EQ(a->wait(), 128 + SIGTERM);
    EXPECT_EQ(b->wait(), 128 + SIGTERM);
    // Their channels went with them.
    EXPECT_FALSE(fs::exists(fs::symlink_status(aSocket)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(bSocket)));
}

// A journal folder copied whole (a backup restored, a copy made to try something) remembers the
// original's package: the copy opens only the journal inside it, and the original opened while
// the copy runs is a journal of its own, never the one the copy has open.
TEST_F(VorlinStarts, ACopiedJournalFolderOpensOnlyTheJournalInsideIt) {
    const std::string original = sandbox.root + "/original";
    const std::string copy = sandbox.root + "/copy";
    const std::string package = "/Documents/Journal.vorlin";
    const std::string settings = "/Library/Preferences/net.vorlin.journal.plist";
    {
        auto first = startOn(original, "original-first");
        first->signal(SIGTERM);
        EXPECT_EQ(first->wait(), 128 + SIGTERM);
    }
    ASSERT_TRUE(fs::is_directory(original + package + "/entries"));
    ASSERT_NE(readFile(original + settings).find(original + package), std::string::npos)
        << "the original does not remember its package: nothing to test";
    fs::copy(original, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    OpenWatch watch;
    for (const std::string& folder :
         {original + "/Documents", original + package, original + package + "/entries"}) {
        ASSERT_TRUE(watch.add(folder)) << folder;
    }
    auto copied = startOn(copy, "copy");
    EXPECT_EQ(watch.touched(), std::vector<std::string>{}) << "the copy opened the original";

    auto again = startOn(original, "original-again");
    EXPECT_TRUE(copied->running()) << copied->err();
    EXPECT_TRUE(holdsLock(copied->pid(), copy + "/.vorlin.lock"));
    EXPECT_TRUE(holdsLock(again->pid(), original + "/.vorlin.lock"));

    for (Vorlin* running : {copied.get(), again.get()}) {
        running->signal(SIGTERM);
        EXPECT_EQ(running->wait(), 128 + SIGTERM) << running->err();
    }
    std::optional<std::string> remembered =
        pf::UserDefaults::open(copy + settings)->stringForKey("JournalPackageURL");
    ASSERT_TRUE(remembered);
    EXPECT_NE(remembered->find(copy + package), std::string::npos) << *remembered;
    EXPECT_NE(copied->err().find("is outside the container"), std::string::npos) << copied->err();
}

// An entry written into `package`; returns its file's name.
std::string writeEntry(const std::string& package, const std::string& text) {
    auto journal = VLJournalPackageFile::initWithURL(pf::URL::fileURL(package, true), false);
    auto entry = VLJournalEntryFile::emptyJournalEntry();
    entry->setString(text);
    EXPECT_TRUE(journal && entry->saveToJournal(journal)) << package;
    return entry->uuid() + ".vlentry";
}

// Journal folders copied whole with `cp -a`, after the original was used as a person does: the
// copy opens its own journal at the place the original remembers and reads its entries, with
// or without --icloud, whatever else lies in it; the original is never touched.
TEST_F(VorlinStarts, ACopiedJournalFolderOpensItsOwnJournalWithItsEntries) {
    const std::string iCloud = std::string("/iCloud/") + pf::UbiquityContainer::kDefaultIdentifier +
                               "/Documents/Journal_vorlin";
    const std::string local = "/Documents/Journal.vorlin";
    const std::string settings = "/Library/Preferences/net.vorlin.journal.plist";
    struct Case {
        const char* name;
        bool originalICloud;  // the original was started with --icloud: its journal is in iCloud
        bool staleICloud;     // an older package left in iCloud, as a move out of it leaves it
        bool copyICloud;      // the copy is started with --icloud
        std::string opens;    // the copy's own journal, below it
    };
    const Case cases[] = {
        {"an iCloud journal, the copy started without iCloud", true, false, false, iCloud},
        {"an iCloud journal, the copy started with iCloud", true, false, true, iCloud},
        {"a journal moved out of iCloud, the copy started with iCloud", false, true, true, local},
        {"a plain copy", false, false, false, local},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = sandbox.root + "/original-" + std::to_string(n);
        const std::string copy = sandbox.root + "/copy-" + std::to_string(n);
        ++n;
        std::vector<std::string> icloud;
        if (c.originalICloud) {
            icloud.push_back("--icloud");
        }
        end(*startOn(original, std::string("original ") + c.name, icloud));
        const std::string package = original + (c.originalICloud ? iCloud : local);
        ASSERT_TRUE(fs::is_directory(package + "/entries")) << "not made where expected";
        const std::string mine = writeEntry(package, "Written before the copy was made.");
        std::string stale;
        if (c.staleICloud) {
            fs::create_directories(original + iCloud);
            stale = writeEntry(original + iCloud, "Left behind in iCloud.");
        }
        fs::copy(original, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

        // Its own journal read, or any other journal: the start has chosen.
        OpenWatch own, others;
        ASSERT_TRUE(own.add(copy + c.opens + "/entries"));
        for (const std::string& folder :
             {original + local, original + iCloud, copy + local, copy + iCloud}) {
            if (copy + c.opens != folder && fs::is_directory(folder + "/entries")) {
                ASSERT_TRUE(others.add(folder + "/entries")) << folder;
            }
        }
        ASSERT_TRUE(others.add(original + "/Documents"));
        std::vector<std::string> copyArguments;
        if (c.copyICloud) {
            copyArguments.push_back("--icloud");
        }
        auto copied = startOn(copy, std::string("copy ") + c.name, copyArguments);
        std::vector<std::string> read, elsewhere;
        ASSERT_TRUE(waitFor(
            "the copy to read its entry or another journal's files",
            [&] {
                for (std::string& name : own.touched()) {
                    read.push_back(name);
                }
                for (std::string& name : others.touched()) {
                    elsewhere.push_back(name);
                }
                return std::find(read.begin(), read.end(), mine) != read.end() ||
                       !elsewhere.empty() || (c.opens != local && fs::exists(copy + local)) ||
                       !copied->running();
            },
            [&] { return seen(*copied); }));
        EXPECT_EQ(elsewhere, std::vector<std::string>{}) << "another journal was opened";
        EXPECT_NE(std::find(read.begin(), read.end(), mine), read.end())
            << "its entry was not read";
        if (c.opens != local) {
            EXPECT_FALSE(fs::exists(copy + local)) << "an empty journal was made";
        }
        end(*copied);
        std::optional<std::string> remembered =
            pf::UserDefaults::open(copy + settings)->stringForKey("JournalPackageURL");
        ASSERT_TRUE(remembered);
        EXPECT_EQ(*remembered, pf::URL::fileURL(copy + c.opens, true).absoluteString());
        if (!stale.empty()) {
            EXPECT_TRUE(fs::exists(copy + iCloud + "/entries/" + stale)) << "nothing is deleted";
        }
    }
}

// Containers that reach one journal folder through a link, as `cp -a` of a container whose
// documents folder (or iCloud stand-in) is a link leaves them, started at once: the journal is
// open in one copy only. The other start hands over to it, and is refused while that copy does
// not answer, without touching the journal.
TEST_F(VorlinStarts, ContainersSharingALinkedJournalFolderNeverOpenItTwice) {
    struct Case {
        const char* name;
        const char* linked;  // the folder of the container that is a link
        std::vector<std::string> more;
        std::string lockBelowShared;  // the lock file of the shared journal folder
    };
    const Case cases[] = {
        {"a linked documents folder", "Documents", {}, "/.vorlin.lock"},
        {"a linked iCloud stand-in",
         "iCloud",
         {"--icloud"},
         std::string("/") + pf::UbiquityContainer::kDefaultIdentifier + "/Documents/.vorlin.lock"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shared = sandbox.root + "/shared-" + std::to_string(n);
        const std::string first = sandbox.root + "/first-" + std::to_string(n);
        const std::string second = sandbox.root + "/second-" + std::to_string(n);
        ++n;
        fs::create_directories(shared);
        fs::create_directories(first);
        fs::create_directory_symlink(shared, first + "/" + c.linked);
        fs::copy(first, second, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        ASSERT_TRUE(fs::is_symlink(second + "/" + c.linked));

        auto arguments = [&](const std::string& container, std::vector<std::string> more) {
            std::vector<std::string> all = {"--container", container};
            all.insert(all.end(), c.more.begin(), c.more.end());
            all.insert(all.end(), more.begin(), more.end());
            return all;
        };
        Vorlin a(arguments(first, {}), setup(), output(std::string("a ") + c.name));
        Vorlin b(arguments(second, {}), setup(), output(std::string("b ") + c.name));
        // One ends, or both come to listen: the journal open twice.
        ASSERT_TRUE(waitFor(
            "one copy to end or both to listen",
            [&] {
                return !a.running() || !b.running() ||
                       (!a.listeningSocket(sandbox.runtime).empty() &&
                        !b.listeningSocket(sandbox.runtime).empty());
            },
            [&] { return seen(a) + "\n" + seen(b); }));
        ASSERT_FALSE(a.running() && b.running()) << "both copies opened the journal";
        const bool aHolds = a.running();
        Vorlin& holder = aHolds ? a : b;
        Vorlin& other = aHolds ? b : a;
        const std::string holderRoot = fs::canonical(aHolds ? first : second);
        const std::string otherRoot = aHolds ? second : first;
        EXPECT_EQ(other.wait(), 0) << other.err();
        EXPECT_EQ(
            other.out().rfind("Vorlin is already open on " + holderRoot + ", which shares", 0), 0u)
            << other.out();
        EXPECT_NE(other.out().find(": raised its window.\n"), std::string::npos) << other.out();
        ASSERT_TRUE(waitFor(
            "the copy that has the journal to listen",
            [&] { return !holder.listeningSocket(sandbox.runtime).empty() || !holder.running(); },
            [&] { return seen(holder); }));
        EXPECT_TRUE(holder.running()) << holder.err();
        EXPECT_TRUE(holdsLock(holder.pid(), shared + c.lockBelowShared));

        // With a link: it goes to the copy that has the journal, quietly.
        Vorlin url(arguments(otherRoot, {"vorlin://starred"}), setup(),
                   output(std::string("url ") + c.name));
        EXPECT_EQ(url.wait(), 0) << url.err();
        EXPECT_EQ(url.out(), "");

        // That copy does not answer: the start is refused and opens nothing of the journal.
        ASSERT_TRUE(holder.stop());
        OpenWatch watch;
        ASSERT_TRUE(watch.add(std::string(c.linked) == "Documents"
                                  ? shared
                                  : shared + "/" + pf::UbiquityContainer::kDefaultIdentifier +
                                        "/Documents"));
        Vorlin::Setup late = setup();
        late.handOverWait = "3";
        Vorlin refused(arguments(otherRoot, {}), late, output(std::string("refused ") + c.name));
        EXPECT_NE(refused.wait(), 0);
        EXPECT_NE(refused.err().find("Vorlin is open on " + holderRoot), std::string::npos)
            << refused.err();
        EXPECT_NE(refused.err().find(" but busy: it will raise its window once it is free."),
                  std::string::npos)
            << refused.err();
        std::vector<std::string> touched = watch.touched();
        touched.erase(std::remove(touched.begin(), touched.end(), ".vorlin.lock"), touched.end());
        EXPECT_EQ(touched, std::vector<std::string>{}) << "the journal was opened twice";
        ::kill(holder.pid(), SIGCONT);
        end(holder);
    }
}

// A container named through a link and "..": the folder is the one the kernel resolves, and so
// is every path the journal is opened and remembered under (the sync's local root is its
// folder), never the text with ".." taken away.
TEST_F(VorlinStarts, AContainerNamedThroughALinkAndDotDotIsTheFolderTheKernelResolves) {
    const std::string settings = "/Library/Preferences/net.vorlin.journal.plist";
    fs::create_directories(sandbox.root + "/elsewhere/inner");
    fs::create_directory_symlink(sandbox.root + "/elsewhere/inner", sandbox.root + "/lnk");
    const std::string written = sandbox.root + "/lnk/../journal";
    const std::string real = fs::canonical(sandbox.root + "/elsewhere").string() + "/journal";
    auto copy = startOn(written, "dot-dot");
    EXPECT_TRUE(holdsLock(copy->pid(), real + "/.vorlin.lock"));
    EXPECT_TRUE(fs::is_directory(real + "/Documents/Journal.vorlin/entries"));
    EXPECT_FALSE(fs::exists(sandbox.root + "/journal")) << "made where the text points";

    Vorlin raise({"--container", real}, setup(), output("raise"));
    EXPECT_EQ(raise.wait(), 0) << raise.err();
    EXPECT_EQ(raise.out(), "Vorlin is already open on " + real + ": raised its window.\n");
    end(*copy);
    std::optional<std::string> remembered =
        pf::UserDefaults::open(real + settings)->stringForKey("JournalPackageURL");
    ASSERT_TRUE(remembered);
    EXPECT_EQ(*remembered,
              pf::URL::fileURL(real + "/Documents/Journal.vorlin", true).absoluteString());
}

TEST_F(VorlinStarts, AStartDuringTheFirstCopysStartUpHandsItsURLOverOnceThatCopyListens) {
    const std::string journal = sandbox.root + "/opening";
    fs::create_directories(journal);
    OpenWatch watch;
    ASSERT_TRUE(watch.add(journal));
    Vorlin::Setup held = setup();
    held.environment.push_back("VORLIN_STOP_AFTER_CLAIM=1");
    Vorlin first({"--container", journal}, held, output("first"));
    ASSERT_TRUE(first.started());
    // It holds the journal at once and listens only once the journal is open: it stops itself
    // in between, a copy still starting up for as long as the test likes.
    ASSERT_TRUE(first.waitUntilStopped()) << first.err();
    EXPECT_TRUE(holdsLock(first.pid(), journal + "/.vorlin.lock"));
    EXPECT_EQ(first.listeningSocket(sandbox.runtime), "") << "listening already: nothing shown";
    watch.touched();

    Vorlin url({"--container", journal, "vorlin://post?entry=Hello"}, setup(), output("url"));
    // It has offered the URL and found the journal taken (it opens the lock file to see).
    ASSERT_TRUE(waitFor(
        "the start to look at the journal's lock",
        [&] {
            std::vector<std::string> touched = watch.touched();
            return !url.running() ||
                   std::find(touched.begin(), touched.end(), ".vorlin.lock") != touched.end();
        },
        [&] { return seen(url); }));
    ::kill(first.pid(), SIGCONT);
    EXPECT_EQ(url.wait(), 0) << url.err();
    EXPECT_EQ(url.out(), "");
    EXPECT_EQ(url.err(), "");
    EXPECT_TRUE(first.running()) << first.err();

    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 128 + SIGTERM);
}

TEST_F(VorlinStarts, AJournalHeldByACopyThatDoesNotAnswerIsNotOpenedAgain) {
    struct Case {
        const char* name;
        // The second start looks for the channel in another runtime folder: it finds none.
        bool channelElsewhere;
        std::vector<std::string> url;
        // What the second start says after the journal's folder: a stopped copy has the
        // command line in its socket and acts on it once it runs again, so nothing is lost
        // and the person must not start again.
        const char* told;
    };
    int n = 0;
    for (const Case& c :
         {Case{"the copy is stopped", false, {}, " but busy: it will raise its window once"},
          Case{"the copy is stopped, given a link",
               false,
               {"vorlin://starred"},
               " but busy: it has been given the link and will act on it once it is free. Do "
               "not start it again; should it never come back (stopped or hung), end that "
               "copy's process (kill -KILL when a plain kill does not end it) and start again "
               "with the link, which went with it."},
          Case{"no channel", true, {}, " is in use"}}) {
        SCOPED_TRACE(c.name);
        const std::string journal = sandbox.root + "/held-" + std::to_string(n++);
        auto holder = startOn(journal, std::string("holder-") + c.name);
        ASSERT_TRUE(holder->stop());
        OpenWatch watch;
        for (const std::string& folder :
             {journal + "/Documents", journal + "/Library/Application Support/indexes",
              journal + "/Library/Preferences"}) {
            ASSERT_TRUE(watch.add(folder)) << folder;
        }

        Vorlin::Setup second = setup();
        // A stopped copy never answers, however long the wait: the usual few seconds do.
        second.handOverWait = "3";
        if (c.channelElsewhere) {
            second.runtime = sandbox.root + "/rt-elsewhere";
            fs::create_directories(second.runtime);
            fs::permissions(second.runtime, fs::perms::owner_all, fs::perm_options::replace);
        }
        std::vector<std::string> arguments = {"--container", journal};
        arguments.insert(arguments.end(), c.url.begin(), c.url.end());
        Vorlin late(arguments, second, output(std::string("late-") + c.name));
        // Ends as soon as it ends, or as soon as it touches the journal (were it to open the
        // journal, it would go on running).
        std::vector<std::string> touched;
        ASSERT_TRUE(waitFor(
            "the second start to end or touch the journal",
            [&] {
                for (std::string& name : watch.touched()) {
                    touched.push_back(name);
                }
                return !late.running() || !touched.empty();
            },
            [&] { return seen(late); }));
        EXPECT_EQ(touched, std::vector<std::string>{})
            << "the journal's files were opened by the second start";
        late.signal(SIGKILL);  // only when still running
        EXPECT_NE(late.wait(), 0);
        EXPECT_NE(late.err().find(journal + c.told), std::string::npos) << late.err();

        ::kill(holder->pid(), SIGCONT);
        holder->signal(SIGTERM);
        EXPECT_EQ(holder->wait(), 128 + SIGTERM);
        // Gone with its holder: the next start takes the journal.
        EXPECT_FALSE(pf::FileLock::isHeld(journal + "/.vorlin.lock"));
    }
}

TEST_F(VorlinStarts, NoDemonstrationFolderOutlivesItsProcess) {
    // Killed outright: its folder goes all the same, once the process has ended.
    {
        Vorlin killed({"--demo"}, setup(), output("killed"));
        std::string socket;
        ASSERT_TRUE(waitFor(
            "the demonstration copy to listen",
            [&] {
                socket = killed.listeningSocket(sandbox.runtime);
                return !socket.empty() || !killed.running();
            },
            [&] { return seen(killed); }));
        const std::string folder = demoFolderOf(killed);
        EXPECT_EQ(sandbox.demoFolders(), std::vector<std::string>{folder});
        killed.signal(SIGKILL);
        EXPECT_EQ(killed.wait(), 128 + SIGKILL);
        EXPECT_TRUE(waitGone(folder, killed));
        // Its channel's socket, which lives in the runtime folder, with it.
        EXPECT_TRUE(waitGone(socket, killed));
    }
    // One that not even that removed (its lock is free): the next start removes it, and the
    // socket its process left.
    const std::string abandoned =
        sandbox.temporary + "/vorlin-demos-" + std::to_string(::geteuid()) + "/demo-abandoned";
    fs::create_directories(abandoned + "/container/Documents");
    std::ofstream(abandoned + "/lock").put('\n');
    std::ofstream(abandoned + "/container/Documents/Journal.sqlite").put('\n');
    std::string abandonedSocket;
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string saved = runtime ? runtime : "";
        ::setenv("XDG_RUNTIME_DIR", sandbox.runtime.c_str(), 1);
        abandonedSocket = pf::ui::Application::instanceChannelPath(abandoned + "/container");
        runtime ? ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    }
    ASSERT_EQ(abandonedSocket.rfind(sandbox.runtime + "/", 0), 0u) << abandonedSocket;
    ASSERT_TRUE(leaveSocket(abandonedSocket));
    struct Case {
        const char* name;
        int signal;
        bool whileWriting;  // before the loop runs: the journal is still being written
    };
    for (const Case& c : {Case{"terminated", SIGTERM, false}, Case{"hung up", SIGHUP, false},
                          Case{"interrupted while writing", SIGINT, true}}) {
        SCOPED_TRACE(c.name);
        Vorlin demo({"--demo"}, setup(), output(c.name));
        ASSERT_TRUE(demo.started());
        std::string folder, socket;
        if (c.whileWriting) {
            // Its folder is locked as soon as it is made, before the journal is written.
            ASSERT_TRUE(waitFor(
                "the demonstration copy to lock its folder",
                [&] {
                    folder = demoFolderOf(demo);
                    return !folder.empty() || !demo.running();
                },
                [&] { return seen(demo); }));
        } else {
            ASSERT_TRUE(waitFor(
                "the demonstration copy to listen",
                [&] {
                    socket = demo.listeningSocket(sandbox.runtime);
                    return !socket.empty() || !demo.running();
                },
                [&] { return seen(demo); }));
            folder = demoFolderOf(demo);
            // The abandoned folder and its socket went when this one started.
            EXPECT_EQ(sandbox.demoFolders(), std::vector<std::string>{folder});
            EXPECT_FALSE(fs::exists(abandoned));
            EXPECT_FALSE(fs::exists(fs::symlink_status(abandonedSocket)));
        }
        ASSERT_FALSE(folder.empty()) << seen(demo);
        demo.signal(c.signal);
        EXPECT_EQ(demo.wait(), 128 + c.signal) << demo.err();
        EXPECT_TRUE(waitGone(folder, demo));
        if (!socket.empty()) {
            EXPECT_TRUE(waitGone(socket, demo));
        }
    }
    EXPECT_EQ(sandbox.sockets(sandbox.runtime), std::vector<std::string>{});
}

TEST(DemonstrationSweep, RemovesOnlyTheSocketOfAFolderOfItsOwn) {
    Sandbox sandbox;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = runtime ? runtime : "";
    ::setenv("XDG_RUNTIME_DIR", sandbox.runtime.c_str(), 1);
    const std::string parent = sandbox.temporary + "/demos";
    ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
    // A journal open in another copy, its socket in the runtime folder.
    const std::string live = sandbox.root + "/live";
    fs::create_directories(live + "/Documents");
    const std::string liveSocket = pf::ui::Application::instanceChannelPath(live);
    ASSERT_EQ(liveSocket.rfind(sandbox.runtime + "/", 0), 0u) << liveSocket;
    ASSERT_TRUE(leaveSocket(liveSocket));
    struct Case {
        const char* name;
        bool linked;  // its `container` a symbolic link to the live journal's
    };
    for (const Case& c : {Case{"linked", true}, Case{"own", false}}) {
        SCOPED_TRACE(c.name);
        // Abandoned: its lock is free.
        const std::string abandoned = parent + "/demo-" + c.name;
        ASSERT_EQ(::mkdir(abandoned.c_str(), 0700), 0);
        std::ofstream(abandoned + "/lock").put('\n');
        std::string ownSocket;
        if (c.linked) {
            fs::create_directory_symlink(live, abandoned + "/container");
        } else {
            fs::create_directory(abandoned + "/container");
            ownSocket = pf::ui::Application::instanceChannelPath(abandoned + "/container");
            ASSERT_NE(ownSocket, liveSocket);
            ASSERT_TRUE(leaveSocket(ownSocket));
        }
        EXPECT_EQ(vlmain::DemoContainer::removeAbandoned(parent), 1u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(abandoned)));
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(liveSocket))) << "the live copy's socket";
        EXPECT_TRUE(fs::exists(live + "/Documents"));
        if (!ownSocket.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(ownSocket)));
        }
    }
    runtime ? ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(VorlinAsRoot, TheEngineNeedsAnOrdinaryUserUnlessItsSandboxIsOff) {
    struct Case {
        unsigned user;
        const char* disable;
        const char* flags;
        bool refused;
    };
    for (const Case& c : {Case{0, nullptr, nullptr, true},
                          {0, "1", nullptr, false},
                          {0, "", nullptr, true},
                          {0, "0", nullptr, true},
                          {0, nullptr, "--disable-gpu --no-sandbox", false},
                          {0, nullptr, "--no-sandboxes", true},
                          {1000, nullptr, nullptr, false}}) {
        EXPECT_EQ(vlmain::engineRefusesUser(c.user, c.disable, c.flags), c.refused)
            << c.user << " " << (c.disable ? c.disable : "-") << " " << (c.flags ? c.flags : "-");
    }

    if (::geteuid() != 0) {
        GTEST_SKIP() << "not root: the program itself is not refused here";
    }
    Sandbox sandbox;
    Vorlin::Setup setup{sandbox.runtime, sandbox.temporary, false};
    const std::string journal = sandbox.root + "/journal";
    const std::string data = sandbox.root + "/data";
    // Were it to go on, it would open its journal, make the default one or write a
    // demonstration one: that ends the wait as its exit does.
    auto refused = [&](const std::vector<std::string>& arguments, const std::string& name) {
        Vorlin copy(arguments, setup, sandbox.root + "/" + name);
        EXPECT_TRUE(waitFor(
            "the start to end or make something",
            [&] {
                std::error_code absent;
                return !copy.running() || fs::exists(journal + "/Documents/Journal.sqlite") ||
                       fs::exists(sandbox.temporary + "/vorlin-demos-0") ||
                       (fs::exists(data) && !fs::is_empty(data, absent));
            },
            [&] { return copy.describe(); }));
        copy.signal(SIGKILL);  // only when still running
        EXPECT_EQ(copy.wait(), 1);
        EXPECT_EQ(copy.err(), vlmain::kRootRefusal);
    };
    // Nothing of the journal is made or locked first: root-owned folders there would keep the
    // user's own next start out.
    fs::create_directory(journal);
    refused({"--container", journal}, "root");
    std::error_code ignored;
    EXPECT_TRUE(fs::is_empty(journal, ignored));
    // Nor the default one, under the data folder a `sudo -E` start keeps.
    fs::create_directory(data);
    setup.environment = {"XDG_DATA_HOME=" + data};
    refused({}, "root-default");
    EXPECT_TRUE(fs::is_empty(data, ignored));
    setup.environment = {};
    // Nor is a demonstration journal written first.
    refused({"--demo"}, "root-demo");
    EXPECT_TRUE(fs::is_empty(sandbox.temporary, ignored));
}

}  // namespace
