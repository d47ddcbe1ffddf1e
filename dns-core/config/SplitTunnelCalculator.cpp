/*
 * Turns a routing choice and a list of CIDR texts into the AllowedIPs of a WireGuard tunnel. The
 * exclusion modes start from the whole address space of a family and cut each excluded block out
 * of it, while the include mode only parses and merges the given blocks. The block algorithms are
 * templates shared by IPv4 and IPv6, and the small overloads for bits and width hide the
 * difference between the two. Lists pass through coalesce before they become text, so the prefix
 * counts are those of the merged lists.
 */
#include <algorithm>

#include "dns-core/config/WireGuardConfigEngine.hpp"

std::string SplitTunnelResult::allowedIPsCSV() const {
    std::string out;
    for (const std::string& block : allowedIPs) {
        if (!out.empty())
            out += ", ";
        out += block;
    }
    return out;
}

namespace WireGuardConfigEngine {

namespace {

// The bit just above a block's host part, counted from the most significant bit.
bool hasBit(const IPv4CIDR& block, int index) {
    // Index 0 is the most significant bit, so index 24 shifts right by 7 and tests the bit worth
    // 128 in the last octet. The index must lie in 0 to 31.
    return (block.network >> (31 - index)) & 1u;
}
IPv4CIDR withBit(const IPv4CIDR& block, int index) {
    return IPv4CIDR(block.network | (std::uint32_t{1} << (31 - index)), block.prefixLength);
}
constexpr int widthOf(const IPv4CIDR&) {
    return 32;
}

bool hasBit(const IPv6CIDR& block, int index) {
    return !((block.network & IPv6Address128::bit(index)) == IPv6Address128::zero());
}
IPv6CIDR withBit(const IPv6CIDR& block, int index) {
    return IPv6CIDR(block.network | IPv6Address128::bit(index), block.prefixLength);
}
constexpr int widthOf(const IPv6CIDR&) {
    return 128;
}

// Distinct, sorted, contained blocks dropped, then sibling halves merged into their
// parent: the unique smallest list of aligned blocks covering the same addresses.
template <class Block>
std::vector<Block> coalesce(std::vector<Block> blocks) {
    // The containment test below looks only at the last kept block, so it relies on this order
    // putting a wider block ahead of the blocks inside it.
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    std::vector<Block> kept;
    for (const Block& block : blocks) {
        if (kept.empty() || !kept.back().contains(block))
            kept.push_back(block);
    }
    std::vector<Block> stack;
    for (Block block : kept) {
        while (!stack.empty()) {
            const Block& top = stack.back();
            const int p = block.prefixLength;
            // The test for p == 0 must come before hasBit: a /0 block has no sibling, and index -1
            // would shift by the full width.
            if (top.prefixLength != p || p == 0 || hasBit(top, p - 1) || !(withBit(top, p - 1) == block))
                break;
            // The parent is built before the pop because top refers to the element that pop_back
            // destroys.
            block = Block(top.network, p - 1);
            stack.pop_back();
        }
        stack.push_back(block);
    }
    return stack;
}

// Recursive halving: the pieces of `block` outside `exclude`, in ascending order.
template <class Block>
void subtractSingle(const Block& block, const Block& exclude, std::vector<Block>& out) {
    if (!block.overlaps(exclude)) {
        out.push_back(block);
        return;
    }
    // A block wholly inside the exclusion leaves nothing. The width test also ends the recursion
    // at a single address, so split is only dereferenced for a block that can still be halved.
    if (exclude.contains(block) || block.prefixLength >= widthOf(block))
        return;
    const auto halves = block.split();
    subtractSingle(halves->first, exclude, out);
    subtractSingle(halves->second, exclude, out);
}

template <class Block>
std::vector<Block> subtract(std::vector<Block> base, const std::vector<Block>& exclusions) {
    // Each exclusion is applied to what the earlier ones left, so overlapping or repeated
    // exclusions do no harm. The result is empty when they cover the whole base.
    for (const Block& exclude : exclusions) {
        std::vector<Block> next;
        for (const Block& block : base)
            subtractSingle(block, exclude, next);
        base = std::move(next);
    }
    return coalesce(std::move(base));
}

template <class Block>
void appendText(const std::vector<Block>& blocks, std::vector<std::string>& out) {
    for (const Block& block : blocks)
        out.push_back(block.description());
}

}  // namespace

SplitTunnelResult calculateSplitTunnel(SplitTunnelMode mode, const std::vector<std::string>& customCIDRs,
                                       bool includeIPv6) {
    SplitTunnelResult result;
    switch (mode) {
        case SplitTunnelMode::fullTunnel:
            result.allowedIPs = {"0.0.0.0/0"};
            result.ipv4PrefixCount = 1;
            if (includeIPv6) {
                result.allowedIPs.push_back("::/0");
                result.ipv6PrefixCount = 1;
            }
            return result;
        // An entry that does not parse as IPv4 is tried as IPv6 only when that family is wanted,
        // and is otherwise skipped. excludedCIDRs stays empty in this mode.
        case SplitTunnelMode::includeOnly: {
            std::vector<IPv4CIDR> ipv4;
            std::vector<IPv6CIDR> ipv6;
            for (const std::string& entry : customCIDRs) {
                if (auto block = IPv4CIDR::parse(entry))
                    ipv4.push_back(*block);
                else if (includeIPv6) {
                    if (auto block6 = IPv6CIDR::parse(entry))
                        ipv6.push_back(*block6);
                }
            }
            ipv4 = coalesce(std::move(ipv4));
            ipv6 = coalesce(std::move(ipv6));
            appendText(ipv4, result.allowedIPs);
            appendText(ipv6, result.allowedIPs);
            result.ipv4PrefixCount = static_cast<int>(ipv4.size());
            result.ipv6PrefixCount = static_cast<int>(ipv6.size());
            return result;
        }
        case SplitTunnelMode::excludeLocalLAN:
        case SplitTunnelMode::customExclude:
            break;
    }
    std::vector<std::string> entries;
    if (mode == SplitTunnelMode::excludeLocalLAN) {
        entries.assign(defaultLocalLANExclusionsIPv4.begin(), defaultLocalLANExclusionsIPv4.end());
        if (includeIPv6)
            entries.insert(entries.end(), defaultLocalLANExclusionsIPv6.begin(),
                           defaultLocalLANExclusionsIPv6.end());
    }
    // The user's networks are excluded in both remaining modes; excludeLocalLAN merely adds them
    // to the built-in list.
    entries.insert(entries.end(), customCIDRs.begin(), customCIDRs.end());

    std::vector<IPv4CIDR> excluded4;
    std::vector<IPv6CIDR> excluded6;
    for (const std::string& entry : entries) {
        if (auto block = IPv4CIDR::parse(entry))
            excluded4.push_back(*block);
        if (includeIPv6) {
            if (auto block6 = IPv6CIDR::parse(entry))
                excluded6.push_back(*block6);
        }
    }
    const std::vector<IPv4CIDR> allowed4 = subtract<IPv4CIDR>({IPv4CIDR(0, 0)}, excluded4);
    const std::vector<IPv6CIDR> allowed6 =
        includeIPv6 ? subtract<IPv6CIDR>({IPv6CIDR(IPv6Address128::zero(), 0)}, excluded6)
                    : std::vector<IPv6CIDR>{};
    appendText(allowed4, result.allowedIPs);
    appendText(allowed6, result.allowedIPs);
    result.ipv4PrefixCount = static_cast<int>(allowed4.size());
    result.ipv6PrefixCount = static_cast<int>(allowed6.size());
    // The exclusions can be moved from only here, since the subtraction above still had to read
    // them.
    appendText(coalesce(std::move(excluded4)), result.excludedCIDRs);
    appendText(coalesce(std::move(excluded6)), result.excludedCIDRs);
    return result;
}

}  // namespace WireGuardConfigEngine
