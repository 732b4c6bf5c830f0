// The fake storage service in a child process for the Dropbox benchmarks, so that its files,
// change lists and threads weigh nothing in the measured process (whose memory figures come from
// bench/MemoryAccounting.h).
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/MemoryAccounting.h"
#include "tests/fakes/StorageService.h"

namespace vlbench {

// Commands to the child, one line each, each answered by one line.
class ForkedStorageService {
  public:
    // Before the process starts any thread: the child is a plain copy of it.
    ForkedStorageService() {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) {
            std::abort();
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            serve(::fdopen(toChild[0], "r"), ::fdopen(toParent[1], "w"));
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        out_ = ::fdopen(toChild[1], "w");
        in_ = ::fdopen(toParent[0], "r");
    }
    ~ForkedStorageService() {
        command("quit");
        std::fclose(out_);
        std::fclose(in_);
        ::waitpid(pid_, nullptr, 0);
    }
    ForkedStorageService(const ForkedStorageService&) = delete;
    ForkedStorageService& operator=(const ForkedStorageService&) = delete;

    // A fresh account: `entries` entry files of `entryBytes` and `photos` photos of
    // `photoBytes`, pages of 2,000. Answers the port it listens on.
    int reset(int entries, size_t entryBytes, int photos = 0, size_t photoBytes = 0) {
        return std::stoi(command("reset " + std::to_string(entries) + " " +
                                 std::to_string(entryBytes) + " " + std::to_string(photos) + " " +
                                 std::to_string(photoBytes)));
    }
    // Requests whose path starts with `prefix` wait; an empty prefix lets all go.
    void hold(const std::string& prefix) { command("hold " + prefix); }
    void repeatAllChanges() { command("repeat"); }
    // Files (not folders) the account holds, and their bytes together.
    std::pair<size_t, size_t> fileCount() {
        std::string answer = command("count");
        return {std::stoull(answer), std::stoull(answer.substr(answer.find(' ') + 1))};
    }

    static vltest::StorageService::Credentials credentials() { return {}; }

    // A name of a journal file, spread over the key space as identifiers are.
    static std::string journalPath(int i, bool photo) {
        char id[40];
        std::snprintf(id, sizeof id, "%08X%08X%016X", 0x9e3779b9u * static_cast<unsigned>(i + 1), i,
                      i * 7);
        return std::string("/Journal.vorlin/") + (photo ? "photos/" : "entries/") + id +
               (photo ? ".jpg" : ".vlentry");
    }

  private:
    std::string command(const std::string& line) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
        char answer[256] = {};
        if (!std::fgets(answer, sizeof answer, in_)) {
            std::abort();
        }
        return answer;
    }

    static void serve(FILE* in, FILE* out) {
        // Freed blocks stay in the heap for the next request: fresh pages for every photo
        // would make the fake's page faults, not the engine, what a transfer figure measures.
        ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
        std::unique_ptr<vltest::StorageService> service;
        char line[512];
        while (std::fgets(line, sizeof line, in)) {
            std::string text(line);
            text.erase(text.find_last_not_of("\r\n") + 1);
            std::string answer = "ok";
            if (text.rfind("reset ", 0) == 0) {
                int entries = 0;
                int photos = 0;
                size_t entryBytes = 0;
                size_t photoBytes = 0;
                std::sscanf(text.c_str(), "reset %d %zu %d %zu", &entries, &entryBytes, &photos,
                            &photoBytes);
                service.reset();
                service = std::make_unique<vltest::StorageService>();
                service->setClockSource([] { return static_cast<int64_t>(std::time(nullptr)); });
                service->setPageSize(2000);
                for (int i = 0; i < entries + photos; ++i) {
                    bool photo = i >= entries;
                    service->putFile(journalPath(i, photo),
                                     std::string(photo ? photoBytes : entryBytes, 'x'));
                }
                answer = std::to_string(service->fixture().port());
            } else if (text.rfind("hold", 0) == 0) {
                service->holdRequests(text.size() > 5 ? text.substr(5) : "");
            } else if (text == "repeat") {
                service->repeatAllChanges();
            } else if (text == "count") {
                size_t files = 0;
                size_t bytes = 0;
                for (const auto& f : service->files()) {
                    files += f.isDir ? 0 : 1;
                    bytes += f.bytes.size();
                }
                answer = std::to_string(files) + " " + std::to_string(bytes);
            } else if (text == "quit") {
                service.reset();
                std::fprintf(out, "ok\n");
                std::fflush(out);
                return;
            }
            std::fprintf(out, "%s\n", answer.c_str());
            std::fflush(out);
        }
    }

    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
};

}  // namespace vlbench
