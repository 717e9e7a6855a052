/*
 * Reads the link information of an ELF image from its bytes alone, going from the file header to
 * the program headers, the dynamic table and then the string table. Names are kept as offsets
 * until the whole dynamic table is walked, because the string table's entry may come after them. A
 * read outside the bytes ends with no result instead of a partial one.
 */
#include "platform/ElfLinks.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace elf {
namespace {

// Tables larger than this are not believed (a real library has a few dozen
// dynamic entries and program headers).
constexpr uint64_t kMostHeaders = 256;
constexpr uint64_t kMostDynamicEntries = 4096;

template <class T>
bool ReadAt(std::string_view bytes, uint64_t offset, T& out) {
    // Compares by subtraction, since offset + sizeof(T) could wrap for a huge offset.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    // Copied because the offset need not be aligned for T.
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// The file offset of a virtual address, through the loadable segment that holds it.
bool FileOffset(const std::vector<Elf64_Phdr>& loads, uint64_t address, uint64_t& offset) {
    // Measured by p_filesz, since the rest of a segment in memory has no bytes in the file. With
    // p_vaddr 0x1000, p_offset 0x400 and p_filesz 0x200, address 0x1080 gives 0x480 and 0x1200
    // gives nothing.
    for (const Elf64_Phdr& load : loads)
        if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz) {
            offset = load.p_offset + (address - load.p_vaddr);
            return true;
        }
    return false;
}

std::vector<std::string> SplitPath(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    // Empty parts are dropped: "a::b" gives "a" and "b".
    while (at <= text.size()) {
        size_t end = text.find(':', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

}  // namespace

std::optional<SLinks> ReadLinks(std::string_view bytes) {
    Elf64_Ehdr header{};
    if (!ReadAt(bytes, 0, header)) return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB)
        return std::nullopt;
    // Entries may be larger than Elf64_Phdr, as the loop steps by e_phentsize, but smaller ones
    // could not hold the fields read.
    if (header.e_phnum > kMostHeaders || header.e_phentsize < sizeof(Elf64_Phdr)) return std::nullopt;
    SLinks links;
    links.machine = header.e_machine;
    std::vector<Elf64_Phdr> loads;
    std::optional<Elf64_Phdr> dynamic;
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program{};
        // Bounding e_phoff first keeps the sum from wrapping; the product is small, with at most
        // 256 headers and a 16-bit entry size.
        if (header.e_phoff > bytes.size() || !ReadAt(bytes, header.e_phoff + i * header.e_phentsize, program))
            return std::nullopt;
        if (program.p_type == PT_LOAD) loads.push_back(program);
        if (program.p_type == PT_DYNAMIC) dynamic = program;
    }
    if (!dynamic) return links;  // links nothing: a static object
    uint64_t strtab = 0, strsz = 0;
    bool haveStrtab = false;
    std::vector<uint64_t> needed;
    std::optional<uint64_t> soname, runpath, rpath;
    // Ends the walk even when no DT_NULL comes; entries past the limit are ignored.
    const uint64_t count = std::min<uint64_t>(dynamic->p_filesz / sizeof(Elf64_Dyn), kMostDynamicEntries);
    for (uint64_t i = 0; i < count; ++i) {
        Elf64_Dyn entry{};
        if (dynamic->p_offset > bytes.size() || !ReadAt(bytes, dynamic->p_offset + i * sizeof(Elf64_Dyn), entry))
            return std::nullopt;
        if (entry.d_tag == DT_NULL) break;
        switch (entry.d_tag) {
            // This value is a virtual address, which FileOffset translates later; the names'
            // values are offsets into that table.
            case DT_STRTAB: strtab = entry.d_un.d_ptr, haveStrtab = true; break;
            case DT_STRSZ: strsz = entry.d_un.d_val; break;
            case DT_NEEDED: needed.push_back(entry.d_un.d_val); break;
            case DT_SONAME: soname = entry.d_un.d_val; break;
            case DT_RUNPATH: runpath = entry.d_un.d_val; break;
            case DT_RPATH: rpath = entry.d_un.d_val; break;
            default: break;
        }
    }
    const bool namesSomething = !needed.empty() || soname || runpath || rpath;
    // Without names a missing string table is no error.
    if (!namesSomething) return links;
    uint64_t table = 0;
    if (!haveStrtab || !FileOffset(loads, strtab, table) || table > bytes.size()) return std::nullopt;
    // Clamped to the file's end. Without a DT_STRSZ the view is empty, so the first name looked up
    // fails the read.
    const std::string_view strings = bytes.substr(table, std::min<uint64_t>(strsz, bytes.size() - table));
    // A name is the zero-terminated text at its offset in the string table.
    const auto text = [&](uint64_t offset, std::string& out) {
        if (offset >= strings.size()) return false;
        const size_t end = strings.find('\0', offset);
        // A name with no zero byte inside the table is refused, not cut at its end.
        if (end == std::string_view::npos) return false;
        out.assign(strings.substr(offset, end - offset));
        return true;
    };
    for (uint64_t offset : needed) {
        std::string name;
        if (!text(offset, name)) return std::nullopt;
        links.needed.push_back(std::move(name));
    }
    if (soname && !text(*soname, links.soname)) return std::nullopt;
    // The loader ignores RPATH once a RUNPATH is there.
    if (const std::optional<uint64_t> path = runpath ? runpath : rpath) {
        std::string value;
        if (!text(*path, value)) return std::nullopt;
        links.searchPath = SplitPath(value);
    }
    return links;
}

uint16_t HostMachine() {
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__i386__)
    return EM_386;
#else
    // Other architectures get EM_NONE, so they have no machine number to match.
    return EM_NONE;
#endif
}

std::filesystem::path OriginEntry(const std::string& entry, const std::filesystem::path& origin) {
    for (const std::string_view word : {std::string_view("$ORIGIN"), std::string_view("${ORIGIN}")}) {
        if (entry.compare(0, word.size(), word) != 0) continue;
        const std::string rest = entry.substr(word.size());
        if (!rest.empty() && rest.front() != '/') continue;  // "$ORIGINAL" is no origin
        // The slash is dropped because joining an absolute path would replace the origin.
        // "$ORIGIN/../lib" with origin /opt/app/plug gives /opt/app/lib; the normalising works on
        // the text alone and does not follow symbolic links.
        return rest.empty() ? origin : (origin / rest.substr(1)).lexically_normal();
    }
    return {};
}

}  // namespace elf
