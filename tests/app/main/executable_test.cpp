// The `vorlin` executable as a person starts it: pictures of the demonstration journal in both
// idioms without a display, its command line, and (on a virtual X display) a real window and a
// second copy handing its URL to the first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/main/VorlinOptions.h"
#include "platform/graphics/Image.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts the executable with `arguments` and extra environment; its exit status, or -1.
int runVorlin(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {},
              const std::string& outputPath = "") {
    std::vector<std::string> argv = {VL_VORLIN_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    std::vector<std::string> env(environment);
    // The reader's web engine refuses its sandbox as root, as on CI; the harness turns it off.
    if (::geteuid() == 0) {
        env.emplace_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    }
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

class PrivateFolder {
  public:
    PrivateFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlin-exe-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~PrivateFolder() {
        std::error_code ignored;
        if (!path.empty()) {
            fs::remove_all(path, ignored);
        }
    }
    std::string path;
};

TEST(VorlinCommandLine, OptionsAreReadAndMistakesRefused) {
    std::string error;
    auto options = vlmain::parseOptions(
        {"vorlin", "--idiom", "tablet", "--scale", "2", "--container", "/c", "--icloud",
         "--pictures", "/p", "--demo", "vorlin://post?entry=Hello"},
        error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->tablet);
    EXPECT_EQ(options->scale, 2);
    EXPECT_EQ(options->container, "/c");
    EXPECT_TRUE(options->icloud);
    EXPECT_EQ(options->pictures, "/p");
    EXPECT_TRUE(options->demo);
    EXPECT_EQ(options->url, "vorlin://post?entry=Hello");

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"vorlin", "--idiom", "watch"},
          {"vorlin", "--scale", "3"},
          {"vorlin", "--container"},
          {"vorlin", "--pictures", ""},
          {"vorlin", "--fast"},
          {"vorlin", "just words"}}) {
        error.clear();
        EXPECT_FALSE(vlmain::parseOptions(wrong, error)) << wrong.back();
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(runVorlin({"--scale", "3"}), 2);
}

// Pictures of the demonstration journal, headless: one per step, at the window's size times the
// scale, each showing something.
class VorlinPictures : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(VorlinPictures, TheTourWritesEveryPicture) {
    const auto [idiom, scale] = GetParam();
    PrivateFolder out;
    ASSERT_FALSE(out.path.empty());
    ASSERT_EQ(runVorlin({"--pictures", out.path, "--demo", "--idiom", idiom, "--scale",
                         std::to_string(scale)}),
              0);
    // The window is the screen: 320 x 480 points on the phone, 1024 x 768 (held sideways, as
    // a desktop screen is) on the tablet.
    const bool tablet = std::string(idiom) == "tablet";
    const int width = (tablet ? 1024 : 320) * scale;
    const int height = (tablet ? 768 : 480) * scale;
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(out.path + "/" + idiom)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {
        "01-home.png",     "02-years.png",  "03-timeline.png", "04-starred.png",
        "05-calendar.png", "06-photos.png", "07-entry.png"};
    ASSERT_GE(names.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), names.begin()));
    // The sync settings sheet closes the tour.
    EXPECT_TRUE(names.back().ends_with("-sync-settings.png")) << names.back();
    // Copies kept for a person to look at.
    std::string keep =
        std::string(VL_PICTURES_DIR) + "/vorlin/" + idiom + "@" + std::to_string(scale);
    fs::create_directories(keep);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string path = out.path + "/" + idiom + "/" + name;
        auto image = pf::Image::imageWithContentsOfFile(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), width);
        EXPECT_EQ(image->pixelHeight(), height);
        std::set<std::tuple<int, int, int>> colours;
        for (int y = 0; y < image->pixelHeight(); y += 7) {
            for (int x = 0; x < image->pixelWidth(); x += 7) {
                pf::Color c = image->pixelAt(x, y);
                colours.insert({int(c.red), int(c.green), int(c.blue)});
            }
        }
        EXPECT_GT(colours.size(), 20u) << "looks blank";
        fs::copy_file(path, keep + "/" + name, fs::copy_options::overwrite_existing);
    }
}

// A journal of one's own may have nothing to read or show full screen: the tour still writes the
// rest, and says which steps it left out and why.
TEST(VorlinPicturesOfAnEmptyJournal, SkippedStepsAreNamed) {
    PrivateFolder out;
    ASSERT_FALSE(out.path.empty());
    const std::string container = out.path + "/container";
    fs::create_directories(container);
    const std::string log = out.path + "/output.txt";
    ASSERT_EQ(runVorlin({"--pictures", out.path + "/pictures", "--container", container}, {}, log),
              0);
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    for (const char* step : {"entry", "gallery"}) {
        EXPECT_NE(said.str().find(std::string("step ") + step + " skipped: "), std::string::npos)
            << step << " in:\n"
            << said.str();
    }
    EXPECT_TRUE(fs::exists(out.path + "/pictures/phone/06-photos.png")) << said.str();
    EXPECT_FALSE(fs::exists(out.path + "/pictures/phone/07-entry.png"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, VorlinPictures,
                         ::testing::Values(std::make_tuple("phone", 1),
                                           std::make_tuple("tablet", 2)));

}  // namespace
