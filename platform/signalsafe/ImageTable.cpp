// ELF image records gathered with dl_iterate_phdr.
#include "platform/signalsafe/ImageTable.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/signalsafe/SafeIO.h"

namespace pf::signalsafe {
namespace {

// Entries below gCount are complete and stay unchanged. Only addImage writes here, at index gCount
// and while refresh holds gRefreshMutex, so readers need no lock.
ImageRecord gRecords[ImageTable::kCapacity];
std::atomic<std::size_t> gCount{0};
std::mutex gRefreshMutex;

// Both fields must match, so a different library mapped later at an address already recorded gets
// a record of its own.
bool alreadyListed(std::uintptr_t header, const char* path) {
    std::size_t count = gCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        if (gRecords[i].header == header && std::strcmp(gRecords[i].path, path) == 0)
            return true;
    }
    return false;
}

// Walks the notes of one segment, whose names and descriptors are each padded to 4 bytes. With
// 4-byte names and a 20-byte descriptor, the 12-byte header puts the name at 12, the descriptor at
// 16 and the next note at 36. A note that would run past the segment ends the walk, and
// buildIdLength stays 0.
void readBuildId(const dl_phdr_info* info, const ElfW(Phdr) & phdr, ImageRecord* record) {
    auto cursor = info->dlpi_addr + phdr.p_vaddr;
    auto end = cursor + phdr.p_memsz;
    while (cursor + sizeof(ElfW(Nhdr)) <= end) {
        const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(cursor);
        std::uintptr_t name = cursor + sizeof(ElfW(Nhdr));
        std::uintptr_t desc = name + ((note->n_namesz + 3) & ~3u);
        std::uintptr_t next = desc + ((note->n_descsz + 3) & ~3u);
        if (next > end)
            return;
        // The length 4 counts the NUL that ends "GNU", and memcmp compares that byte too.
        if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
            std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0) {
            std::uint32_t length = note->n_descsz < ImageRecord::kBuildIdCapacity
                                       ? note->n_descsz
                                       : ImageRecord::kBuildIdCapacity;
            std::memcpy(record->buildId, reinterpret_cast<const void*>(desc), length);
            record->buildIdLength = length;
            return;
        }
        cursor = next;
    }
}

// Stores the pointers just as the dynamic section holds them; nearestDynamicSymbol turns them into
// memory addresses. The array carries no length here, so DT_NULL alone ends the loop.
void readDynamic(const dl_phdr_info* info, const ElfW(Phdr) & phdr, ImageRecord* record) {
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + phdr.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_SYMTAB)
            record->dynsym = entry->d_un.d_ptr;
        if (entry->d_tag == DT_STRTAB)
            record->dynstr = entry->d_un.d_ptr;
        if (entry->d_tag == DT_STRSZ)
            record->dynstrSize = entry->d_un.d_val;
    }
}

// Expects a zeroed record: a buildIdLength of 0 is what lets the next PT_NOTE segment be tried.
void describe(const dl_phdr_info* info, ImageRecord* record) {
    std::uintptr_t first = 0, executableEnd = 0;
    bool haveFirst = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
        if (phdr.p_type == PT_LOAD) {
            // Subtracting the file offset gives the virtual address of file offset 0, where the
            // ELF header lies: a first segment at 0x400000 with offset 0 gives 0x400000.
            if (!haveFirst)
                first = phdr.p_vaddr - phdr.p_offset, haveFirst = true;
            if (phdr.p_flags & PF_X)
                executableEnd = phdr.p_vaddr + phdr.p_memsz;
        } else if (phdr.p_type == PT_NOTE && record->buildIdLength == 0) {
            readBuildId(info, phdr, record);
        } else if (phdr.p_type == PT_DYNAMIC) {
            readDynamic(info, phdr, record);
        }
    }
    record->header = info->dlpi_addr + first;
    record->bias = info->dlpi_addr;
    // Without an executable segment the size is 0, and imageContaining then matches no address to
    // this image.
    record->size = executableEnd > first ? executableEnd - first : 0;
}

int addImage(dl_phdr_info* info, std::size_t, void* data) {
    bool first = (*static_cast<int*>(data))++ == 0;
    std::size_t count = gCount.load(std::memory_order_relaxed);
    // A non-zero answer makes dl_iterate_phdr stop, so images beyond the capacity are not
    // recorded.
    if (count >= ImageTable::kCapacity)
        return 1;
    ImageRecord record{};
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        copyText(record.path, sizeof record.path, info->dlpi_name);
    } else if (first) {  // the executable itself comes first, without a name
        // readlink adds no NUL, hence the byte kept back for it; a failed call leaves the path
        // empty.
        ssize_t n = ::readlink("/proc/self/exe", record.path, sizeof record.path - 1);
        record.path[n > 0 ? n : 0] = '\0';
    }
    describe(info, &record);
    if (alreadyListed(record.header, record.path))
        return 0;
    gRecords[count] = record;
    // The release store comes after the record is written, so a reader that loads the new count
    // also sees the whole record.
    gCount.store(count + 1, std::memory_order_release);
    return 0;
}

}  // namespace

std::size_t ImageTable::refresh() {
    std::lock_guard lock(gRefreshMutex);
    int seen = 0;
    ::dl_iterate_phdr(addImage, &seen);
    return gCount.load(std::memory_order_acquire);
}

std::size_t ImageTable::count() {
    return gCount.load(std::memory_order_acquire);
}

// The index is not checked; it must be below a value that count() or refresh() has answered.
const ImageRecord& ImageTable::at(std::size_t index) {
    return gRecords[index];
}

}  // namespace pf::signalsafe
