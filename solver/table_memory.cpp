#include "solver/table_memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mowra::solver {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

void* AllocateTable(std::size_t bytes, void*& block) {
    // calloc of a large block maps fresh zero pages: no time spent clearing,
    // and the parts never touched cost nothing.
    block = std::calloc(bytes + kHugePage, 1);
    if (block == nullptr) throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    void* table = reinterpret_cast<void*>((address + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1));
#if defined(MADV_HUGEPAGE)
    // Only a hint: without huge pages the table works the same, slower.
    if (bytes >= kHugePage) madvise(table, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return table;
}

}  // namespace mowra::solver
