// Memory for the solver's tables: zeroed, aligned, and in huge pages where the
// system offers them (a table is read at random: with small pages nearly every
// look-up also misses the address cache, and every first touch is a fault).
#pragma once

#include <cstddef>

namespace mowra::solver {

// `bytes` zeroed bytes aligned to 2 MiB; `block` receives what to free() at
// the end. Throws std::bad_alloc when the memory is not there.
void* AllocateTable(std::size_t bytes, void*& block);

}  // namespace mowra::solver
