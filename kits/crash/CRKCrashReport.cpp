// Decoding, symbolication and log merging of a stored crash report.
#include "kits/crash/CRKCrashReport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kits/crash/CRKLog.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UTF16.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/SafeIO.h"

namespace crashkit {
namespace {

using Execution = Crashkit__Session__Event__Application__Execution;

// Turns stored crash bytes into a report with symbol names and its log. initWithData unpacks the
// protobuf message, copies its image list, names the frames and then merges the log file; naming
// needs the image list, so that order matters. Only the first event is used. Frames and log are
// changed inside the message itself, which the report owns and frees at the end, so any string put
// into it must come from malloc.
void fail(pf::Error* error, const char* description) {
    if (error != nullptr)
        *error = pf::Error(CRKCrashReport::kErrorDomain, 2, description);
}

// A copy the message's own free releases.
char* ownedCopy(std::string_view text) {
    // The extra byte is for the terminator, which a string_view need not have.
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Null when there is no event, no application or no execution record. Later steps use the result
// unchecked and rely on the test in initWithData.
Execution* executionOf(Crashkit__Session* session) {
    if (session->n_events == 0 || session->events[0]->app == nullptr)
        return nullptr;
    return session->events[0]->app->execution;
}

}  // namespace

std::unique_ptr<CRKCrashReport> CRKCrashReport::initWithData(
    std::string_view data, const std::string& crashReportDirectory, pf::Error* error) {
    std::unique_ptr<CRKCrashReport> report(new CRKCrashReport());
    if (!report->decodeCrashData(data, error))
        return nullptr;
    // This exit leaves the error unset, so callers must go by the returned pointer. An early
    // return also destroys the report and with it the unpacked message.
    if (report->session_->n_events == 0 || executionOf(report->session_) == nullptr)
        return nullptr;
    if (!report->extractImageInfo(error))
        return nullptr;
    report->symbolicate();
    report->mergeReportWithLogFile(crashReportDirectory);
    return report;
}

CRKCrashReport::~CRKCrashReport() {
    if (session_ != nullptr)
        crashkit__session__free_unpacked(session_, nullptr);
}

bool CRKCrashReport::decodeCrashData(std::string_view data, pf::Error* error) {
    // A null allocator means plain malloc and free, which is what lets other methods free and
    // replace single strings in the message.
    session_ = crashkit__session__unpack(nullptr, data.size(),
                                         reinterpret_cast<const std::uint8_t*>(data.data()));
    if (session_ == nullptr)
        fail(error, "An unknown error occured decoding the crash report");
    return session_ != nullptr;
}

bool CRKCrashReport::extractImageInfo(pf::Error* error) {
    const Execution* execution = executionOf(session_);
    if (execution->n_binaries == 0) {
        fail(error, "Crash report is missing binary image information");
        return false;
    }
    // One image without a name rejects the whole report. An image without a UUID is kept, but
    // symbolicateFrame skips the frames that fall in it.
    for (std::size_t i = 0; i < execution->n_binaries; ++i) {
        const auto* binary = execution->binaries[i];
        if (binary->name == nullptr) {
            fail(error, "Missing image name in image record");
            return false;
        }
        CRKCrashReportBinaryImageInfo info;
        info.imageBaseAddress = binary->base_address;
        info.imageSize = binary->size;
        info.imageName = binary->name;
        if (binary->has_uuid) {
            info.hasImageUUID = true;
            info.imageUUID.assign(reinterpret_cast<const char*>(binary->uuid.data),
                                  binary->uuid.len);
        }
        images_.push_back(std::move(info));
    }
    return true;
}

// Maps the build id of each image loaded in this process to its address here, so that images from
// the crashed process can be found again.
std::map<std::string, std::uint64_t> CRKCrashReport::dictionaryWithBinaryImagesKeyedByUUID() {
    std::map<std::string, std::uint64_t> loaded;
    std::size_t count = pf::signalsafe::ImageTable::refresh();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& image = pf::signalsafe::ImageTable::at(i);
        // Without a build id there is nothing to match a stored image by.
        if (image.buildIdLength == 0)
            continue;
        // The same text the crash-time writer stores: the first 16 bytes in lower-case hex.
        char hex[33];
        // Build ids may be longer, 20 bytes for a SHA-1 one; the cap gives at most 32 digits,
        // which fit in hex.
        std::size_t bytes = std::min<std::size_t>(image.buildIdLength, 16);
        std::size_t length = pf::signalsafe::formatHexBytes(hex, sizeof hex, image.buildId, bytes);
        // If two images share an id, emplace keeps the first.
        loaded.emplace(std::string(hex, length), image.header);
    }
    return loaded;
}

const CRKCrashReportBinaryImageInfo* CRKCrashReport::imageForAddress(std::uint64_t address) const {
    for (const auto& image : images_) {
        // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids an
        // overflow that base plus size could have. The end is exclusive: base 0x1000 with size
        // 0x200 covers 0x1000 to 0x11ff.
        if (address >= image.imageBaseAddress && address - image.imageBaseAddress < image.imageSize)
            return &image;
    }
    return nullptr;
}

void CRKCrashReport::symbolicateFrame(Frame* frame,
                                      const std::map<std::string, std::uint64_t>& loaded) const {
    const CRKCrashReportBinaryImageInfo* image = imageForAddress(frame->pc);
    if (image == nullptr || !image->hasImageUUID)
        return;
    // Equal UUIDs mean the same build, so an offset into the image is valid in both processes. A
    // frame whose image is not loaded here stays as it was stored.
    auto here = loaded.find(image->imageUUID);
    if (here == loaded.end())
        return;
    // Moves the address from the crashed process to this one: pc 0x5010 in an image at 0x5000 that
    // is now loaded at 0x9000 becomes 0x9010.
    std::uint64_t moved = frame->pc - image->imageBaseAddress + here->second;
    Dl_info info{};
    // dladdr can find the image and still have no symbol for the address, so the name is tested as
    // well as the result.
    if (::dladdr(reinterpret_cast<void*>(static_cast<std::uintptr_t>(moved)), &info) == 0 ||
        info.dli_sname == nullptr) {
        return;
    }
    updateFrame(frame, moved, info.dli_sname, reinterpret_cast<std::uintptr_t>(info.dli_saddr));
}

void CRKCrashReport::updateFrame(Frame* frame, std::uint64_t movedPc, const char* name,
                                 std::uint64_t symbolAddress) {
    std::free(frame->symbol);
    frame->symbol = ownedCopy(name);
    // protobuf-c treats an optional number as absent while its has_ flag is 0.
    frame->has_offset = 1;
    // Both addresses belong to this process, so the difference holds for the crashed one too:
    // 0x9010 in a symbol starting at 0x9000 gives 0x10.
    frame->offset = movedPc - symbolAddress;
}

void CRKCrashReport::symbolicate() {
    // Built once, as the same map serves all the frames below.
    auto loaded = dictionaryWithBinaryImagesKeyedByUUID();
    Execution* execution = executionOf(session_);
    for (std::size_t t = 0; t < execution->n_threads; ++t) {
        auto* thread = execution->threads[t];
        for (std::size_t f = 0; f < thread->n_frames; ++f)
            symbolicateFrame(thread->frames[f], loaded);
    }
    // The exception carries its own frames apart from the threads' and may be absent.
    if (auto* exception = execution->exception) {
        for (std::size_t f = 0; f < exception->n_frames; ++f)
            symbolicateFrame(exception->frames[f], loaded);
    }
}

void CRKCrashReport::mergeReportWithLogFile(const std::string& crashReportDirectory) {
    // Built with an explicit length, so that a zero byte inside the identifier survives to be
    // caught by the check below.
    std::string identifier(reinterpret_cast<const char*>(session_->identifier.data),
                           session_->identifier.len);
    // The name comes from the file's bytes: only a plain file name can pick the log.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier[0] == '.' ||
        identifier.find('\0') != std::string::npos) {
        return;
    }
    std::string path = crashReportDirectory + "/" + identifier + ".log";
    // Without a readable log the report stays as decoded and logPath_ is not set.
    auto bytes = pf::FileManager::contentsOfFile(path);
    if (!bytes)
        return;
    crkDebugLog("[CrashKit] Found log %s.", path.c_str());
    logPath_ = path;
    auto* event = session_->events[0];
    if (event->log == nullptr) {
        // Taken from malloc because the message frees it later; the init call must come before any
        // field is read.
        event->log = static_cast<Crashkit__Session__Event__Log*>(
            std::malloc(sizeof(Crashkit__Session__Event__Log)));
        crashkit__session__event__log__init(event->log);
    }
    // The limit keeps substr from throwing when the stored offset lies beyond the file's end. With
    // no offset the size is used, which leaves the text in file order.
    std::size_t offset = event->log->has_last_offset
                             ? std::min<std::size_t>(event->log->last_offset, bytes->size())
                             : bytes->size();
    // The log wraps round, with its oldest bytes starting at the offset: "EFGABCD" with offset 3
    // becomes "ABCD" followed by "EFG".
    std::string unrolled = bytes->substr(offset) + bytes->substr(0, offset);
    std::free(event->log->content);
    // The wrap can cut a character in two; the content field must stay valid UTF-8.
    event->log->content = ownedCopy(pf::UTF16::repairedUTF8(unrolled));
}

}  // namespace crashkit
