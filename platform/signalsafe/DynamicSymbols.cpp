// Dynamic-symbol look-ups over the recorded image table.
#include "platform/signalsafe/DynamicSymbols.h"

#include <elf.h>
#include <link.h>

#include "platform/signalsafe/SafeIO.h"

namespace pf::signalsafe {
namespace {

// The loader relocates the dynamic section's pointers, except in images it maps itself
// without relocation (the vDSO), whose pointers stay file-relative.
std::uintptr_t memoryAddress(const ImageRecord& image, std::uintptr_t pointer) {
    return pointer < image.header ? pointer + image.bias : pointer;
}

bool isDefinedFunction(const ElfW(Sym) & symbol) {
    unsigned type = ELF64_ST_TYPE(symbol.st_info);
    return symbol.st_shndx != SHN_UNDEF && symbol.st_value != 0 &&
           (type == STT_FUNC || type == STT_GNU_IFUNC);
}

}  // namespace

long imageContaining(std::uintptr_t address) {
    std::size_t count = ImageTable::count();
    for (std::size_t i = 0; i < count; ++i) {
        const ImageRecord& image = ImageTable::at(i);
        if (address >= image.header && address - image.header < image.size)
            return static_cast<long>(i);
    }
    return -1;
}

bool nearestDynamicSymbol(const ImageRecord& image, std::uintptr_t address, NearestSymbol* out) {
    out->address = 0;
    out->name[0] = '\0';
    if (image.dynsym == 0 || image.dynstr == 0)
        return false;
    std::uintptr_t table = memoryAddress(image, image.dynsym);
    std::uintptr_t strings = memoryAddress(image, image.dynstr);
    // The string table follows the symbol table in every image the linkers here produce.
    if (strings <= table)
        return false;
    std::size_t total = (strings - table) / sizeof(ElfW(Sym));
    constexpr std::size_t kBatch = 64;
    ElfW(Sym) batch[kBatch];
    std::uint32_t bestName = 0;
    for (std::size_t first = 0; first < total; first += kBatch) {
        std::size_t n = total - first < kBatch ? total - first : kBatch;
        if (!readMemory(table + first * sizeof(ElfW(Sym)), batch, n * sizeof(ElfW(Sym))))
            break;
        for (std::size_t i = 0; i < n; ++i) {
            if (!isDefinedFunction(batch[i]))
                continue;
            std::uintptr_t start = image.bias + batch[i].st_value;
            if (start <= address && start >= out->address) {
                out->address = start;
                bestName = batch[i].st_name;
            }
        }
    }
    if (out->address == 0)
        return false;
    if (bestName < image.dynstrSize) {
        std::size_t room = sizeof out->name - 1;
        std::size_t available = image.dynstrSize - bestName;
        std::size_t length = available < room ? available : room;
        // A read across the end of a mapping fails as a whole; fall back to shorter reads.
        while (length > 0 && !readMemory(strings + bestName, out->name, length))
            length /= 2;
        out->name[length] = '\0';
        out->name[boundedLength(out->name, length)] = '\0';
    }
    return true;
}

}  // namespace pf::signalsafe
