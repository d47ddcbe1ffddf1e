#include "ZembKit/core/Support/ZembSnapshot.hpp"

std::uint64_t zembNextSnapshotVersion() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
