// Records the largest single operator new request made while a probe is
// alive, to show that lying sizes in a file never turn into big allocations.
// The test binary replaces the global operator new for this.
#pragma once

#include <cstddef>

namespace packtest {

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    std::size_t Largest() const;
};

}  // namespace packtest
