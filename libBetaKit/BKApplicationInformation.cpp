// The application's version and the build id of the main executable.
#include "libBetaKit/BKApplicationInformation.h"

#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "platform/foundation/Bundle.h"

namespace {

// Forms the version text from the main bundle and finds the GNU build id in the running
// executable's ELF notes. bundleUUID hands a BuildIdSearch to dl_iterate_phdr; visitMainImage then
// scans the note segments through buildIdInNotes until one fills it, and uuidText formats the
// bytes. The search stays empty when no note matches.
struct BuildIdSearch {
    std::optional<std::string> uuid;
};

std::string uuidText(const uint8_t* bytes) {
    // Room for 32 hex digits, 4 hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// Walks the notes of one loaded segment for the GNU build id.
std::optional<std::string> buildIdInNotes(const uint8_t* notes, size_t size) {
    size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + offset, sizeof header);
        size_t name = offset + sizeof header;
        // Name and descriptor are each padded to 4 bytes. With a 4-byte name and a 20-byte id, the
        // next note starts 12 + 4 + 20 = 36 bytes after this one.
        size_t descriptor = name + ((header.n_namesz + 3) & ~size_t{3});
        size_t next = descriptor + ((header.n_descsz + 3) & ~size_t{3});
        // A note that claims to reach past the segment ends the walk before its name or descriptor
        // is read.
        if (next > size) {
            break;
        }
        // The name's 4 bytes include its terminator. At least 16 descriptor bytes are required
        // because uuidText reads that many; a longer id is cut.
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
            std::memcmp(notes + name, "GNU", 4) == 0 && header.n_descsz >= 16) {
            return uuidText(notes + descriptor);
        }
        offset = next;
    }
    return std::nullopt;
}

int visitMainImage(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<BuildIdSearch*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && !search->uuid; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_NOTE) {
            // Segment addresses are relative to where the image was loaded, so the load address is
            // added.
            search->uuid =
                buildIdInNotes(reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr),
                               segment.p_memsz);
        }
    }
    return 1;  // the first image is the main executable
}

}  // namespace

std::string BKApplicationInformation::getApplicationVersion() {
    pf::Bundle bundle = pf::Bundle::main();
    std::string shortVersion = bundle.shortVersionString();
    std::string version = bundle.version();
    if (!shortVersion.empty() && !version.empty()) {
        return shortVersion + " (" + version + ")";
    }
    if (!shortVersion.empty()) {
        return shortVersion;
    }
    return version.empty() ? "unknown_version" : version;
}

std::optional<std::string> BKApplicationInformation::bundleUUID() {
    BuildIdSearch search;
    dl_iterate_phdr(visitMainImage, &search);
    return search.uuid;
}
