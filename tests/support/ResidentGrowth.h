// How far the process's resident size grew while a piece of work ran: the
// kernel's high-water mark of the resident size, reset when this is made,
// less the resident size at that moment.
//
//     testsupport::ResidentGrowth growth;
//     ... the work ...
//     EXPECT_LT(growth.peakBytes(), 64u << 20);
//
// Memory that other threads touch meanwhile counts too; leave a margin.
#pragma once

#include <cstddef>

namespace testsupport {

class ResidentGrowth {
public:
    // Resets the high-water mark; throws when the system cannot.
    ResidentGrowth();
    // The most the resident size has grown by since this was made.
    std::size_t peakBytes() const;

private:
    std::size_t start_ = 0;
};

}  // namespace testsupport
