/*
 * Turns raw bytes into small LZFSE streams, so that decoder tests have input of a chosen block
 * kind. Both compressing paths start at parse(), which cuts the input into literal runs and
 * matches: the LZVN path writes these straight out as opcodes, while the FSE path splits them into
 * L, M, D triples, counts symbols, builds four tables and writes two bit streams. FSE encoding
 * runs from the last item to the first, so the states it ends with go into the header as the
 * decoder's starting states. Counting has to come before the tables are built, since a symbol with
 * no count has no state.
 */
#include "ZembKit/core/tests/support/LZFSETestEncoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace {

void putU16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void putU32(std::string& out, std::uint32_t v) {
    putU16(out, v & 0xffff);
    putU16(out, v >> 16);
}

void putU64(std::string& out, std::uint64_t v) {
    putU32(out, static_cast<std::uint32_t>(v));
    putU32(out, static_cast<std::uint32_t>(v >> 32));
}

struct Sequence {
    std::size_t literalStart = 0;
    std::size_t literals = 0;
    std::size_t match = 0;
    std::size_t distance = 0;
};

// Greedy longest-match parse; trailing literals end up in a last sequence with no match.
std::vector<Sequence> parse(std::string_view raw, std::size_t minimumMatch, std::size_t maximumDistance) {
    std::vector<Sequence> sequences;
    // Positions seen so far, grouped by the three bytes that start there. Each list is in rising
    // order, so walking it backwards meets the nearest position first.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> chains;
    auto key = [&](std::size_t i) {
        return std::uint32_t{static_cast<std::uint8_t>(raw[i])} |
               std::uint32_t{static_cast<std::uint8_t>(raw[i + 1])} << 8 |
               std::uint32_t{static_cast<std::uint8_t>(raw[i + 2])} << 16;
    };
    std::size_t literalStart = 0;
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t bestLength = 0, bestDistance = 0;
        if (i + 3 <= raw.size()) {
            auto& chain = chains[key(i)];
            for (auto it = chain.rbegin(); it != chain.rend() && it - chain.rbegin() < 64; ++it) {
                const std::size_t distance = i - *it;
                // Older candidates lie even farther back, so the search can end here.
                if (distance > maximumDistance)
                    break;
                std::size_t length = 0;
                // The source may run into the bytes being matched: in "aaaaaa" the match at
                // position 1 has distance 1 and length 5.
                while (i + length < raw.size() && raw[*it + length] == raw[i + length])
                    ++length;
                if (length > bestLength)
                    bestLength = length, bestDistance = distance;
            }
        }
        if (bestLength >= minimumMatch) {
            sequences.push_back({literalStart, i - literalStart, bestLength, bestDistance});
            for (std::size_t j = i; j < i + bestLength && j + 3 <= raw.size(); ++j)
                chains[key(j)].push_back(j);
            i += bestLength;
            literalStart = i;
        } else {
            // A position is recorded only after its own search, so it never finds itself and a
            // distance is at least 1.
            if (i + 3 <= raw.size())
                chains[key(i)].push_back(i);
            ++i;
        }
    }
    // Empty input still gives one all-zero sequence, so compressedBlock() has a triple to count
    // and encode.
    if (literalStart < raw.size() || sequences.empty()) {
        sequences.push_back({literalStart, raw.size() - literalStart, 0, 0});
    }
    return sequences;
}

// --- LZVN ---------------------------------------------------------------------------

void emitLiterals(std::string& out, std::string_view literals) {
    // The long form holds 16 to 271 literals and stores the length less 16; the short form holds 1
    // to 15. 280 literals become 271 (length byte 255) and then 9 (opcode 0xe9).
    while (literals.size() > 15) {
        const std::size_t x = std::min<std::size_t>(literals.size(), 271);
        out += static_cast<char>(0xe0);
        out += static_cast<char>(x - 16);
        out.append(literals.substr(0, x));
        literals.remove_prefix(x);
    }
    if (!literals.empty()) {
        out += static_cast<char>(0xe0 + literals.size());
        out.append(literals);
    }
}

// Emits the literals and one match of m bytes at distance d. m has to be at least 3, because the
// opcodes store the length less 3; lzvnBlock() ensures this by the minimum it gives parse(). The
// caller keeps previous from match to match.
void emitMatch(std::string& out, std::string_view literals, std::size_t m, std::size_t d,
               std::size_t& previous) {
    while (literals.size() > 15) {
        const std::size_t x = std::min<std::size_t>(literals.size(), 271);
        out += static_cast<char>(0xe0);
        out += static_cast<char>(x - 16);
        out.append(literals.substr(0, x));
        literals.remove_prefix(x);
    }
    if (literals.size() > 3) {
        out += static_cast<char>(0xe0 + literals.size());
        out.append(literals);
        literals = {};
    }
    const std::size_t l = literals.size();
    // The more literals the opcode carries, the shorter its match can be: 10 bytes with none, 4
    // with three. The rest stays in m for the steps below.
    std::size_t x = std::min(m, 10 - 2 * l);
    m -= x;
    x -= 3;
    if (d == previous) {
        // A repeated distance is left out. Without literals the low four bits hold the length
        // itself, hence the 3 added back.
        out += static_cast<char>(l == 0 ? 0xf0 + x + 3 : (l << 6) + (x << 3) + 6);
    } else if (d < 1536) {
        // Below 1536 the high part of the distance is 0 to 5, which leaves 6 and 7 in the low
        // three bits to mark the other two forms.
        out += static_cast<char>((d >> 8) + (l << 6) + (x << 3));
        out += static_cast<char>(d & 0xff);
    } else if (d >= (1u << 14) || m == 0 || x + 3 + m > 34) {
        out += static_cast<char>((l << 6) + (x << 3) + 7);
        putU16(out, static_cast<std::uint32_t>(d));
    } else {
        // The whole match fits here, as its length less 3 is at most 31: the upper three bits go
        // into the opcode, the lower two beside the 14-bit distance. Length 20 gives x = 17,
        // stored as 4 and 1.
        x += m;
        m = 0;
        out += static_cast<char>(0xa0 + (x >> 2) + (l << 3));
        putU16(out, static_cast<std::uint32_t>((d << 2) | (x & 3)));
    }
    out.append(literals);
    while (m > 15) {
        const std::size_t y = std::min<std::size_t>(m, 271);
        out += static_cast<char>(0xf0);
        out += static_cast<char>(y - 16);
        m -= y;
    }
    if (m > 0)
        out += static_cast<char>(0xf0 + m);
    previous = d;
}

// --- FSE ----------------------------------------------------------------------------

constexpr std::array<std::uint8_t, 20> lBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
// Each symbol stands for a base plus extra bits: symbol 18 covers 28 to 59 with 5 bits. The last
// one reaches 60 + 255 = 315, where compressedBlock() splits L.
constexpr std::array<std::uint32_t, 20> lBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<std::uint8_t, 20> mBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::uint32_t, 20> mBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

// Distance symbols: four with no extra bits, then four per extra-bit count 1…15.
std::array<std::uint8_t, 64> dBits() {
    std::array<std::uint8_t, 64> bits{};
    for (std::size_t i = 4; i < 64; ++i)
        bits[i] = static_cast<std::uint8_t>(i / 4);
    return bits;
}

// Each base starts where the range before it ends: 0, 1, 2, 3, 4, 6, 8, 10, 12, 16 and so on. The
// top symbol ends at 262139, the largest distance compressedBlock() lets parse() use.
std::array<std::uint32_t, 64> dBase() {
    const auto bits = dBits();
    std::array<std::uint32_t, 64> base{};
    for (std::size_t i = 1; i < 64; ++i)
        base[i] = base[i - 1] + (1u << bits[i - 1]);
    return base;
}

// Collects bits with the low bit of each value first and fills bytes from bit 0 up. A reader that
// starts at the end meets the last pushed value first, which is what encoding backwards relies on.
class BitWriter {
public:
    void push(unsigned count, std::uint32_t value) {
        for (unsigned i = 0; i < count; ++i)
            bits_.push_back((value >> i) & 1);
    }
    // Bytes plus the (non-positive) count of unused high bits in the last one.
    std::pair<std::string, int> finish() const {
        std::string bytes((bits_.size() + 7) / 8, '\0');
        for (std::size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i])
                bytes[i / 8] = static_cast<char>(bytes[i / 8] | (1 << (i % 8)));
        }
        // 13 bits give two bytes and -3; an exact fit or no bits at all gives 0, so the count lies
        // between -7 and 0.
        return {bytes, static_cast<int>(bits_.size()) - static_cast<int>(bytes.size() * 8)};
    }

private:
    std::vector<bool> bits_;
};

// A coding table in the decoder's shape; encoding searches it backwards.
class FSETable {
public:
    // Scales the counts to frequencies that add up to states, then gives each symbol a run of that
    // many entries; an entry's index is its state. states has to be a power of two, since the bit
    // counts come from leading zeros.
    FSETable(int states, const std::vector<std::uint32_t>& counts) : frequencies_(counts.size()) {
        std::uint64_t total = 0;
        for (auto c : counts)
            total += c;
        int sum = 0;
        std::size_t largest = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] == 0)
                continue;
            // A symbol that occurs keeps at least one state, or encode() could not find it.
            frequencies_[i] =
                static_cast<std::uint16_t>(std::max<std::uint64_t>(1, counts[i] * states / total));
            sum += frequencies_[i];
            if (frequencies_[i] > frequencies_[largest])
                largest = i;
        }
        // With nothing counted, as for the literals of empty input, symbol 0 takes the whole
        // table.
        if (total == 0)
            frequencies_[0] = static_cast<std::uint16_t>(states), sum = states;
        // The minimum of 1 can push the sum too high, so the largest frequency gives up one at a
        // time. Counts 1, 1, 998 over 64 states give 1, 1, 63, and the last drops to 62.
        while (sum > states) {
            largest = static_cast<std::size_t>(std::max_element(frequencies_.begin(), frequencies_.end()) -
                                               frequencies_.begin());
            --frequencies_[largest], --sum;
        }
        frequencies_[largest] = static_cast<std::uint16_t>(frequencies_[largest] + states - sum);
        const int zeros = std::countl_zero(static_cast<std::uint32_t>(states));
        for (std::size_t symbol = 0; symbol < frequencies_.size(); ++symbol) {
            const int f = frequencies_[symbol];
            if (f == 0)
                continue;
            const int k = std::countl_zero(static_cast<std::uint32_t>(f)) - zeros;
            // The first j0 entries read k bits and the others k - 1, so that a symbol's ranges
            // cover each next state exactly once. For f = 5 of 64 states, k is 4 and j0 is 3:
            // three ranges of 16 start at 16, 32 and 48, and two of 8 start at 0 and 8.
            const int j0 = ((2 * states) >> k) - f;
            for (int j = 0; j < f; ++j) {
                if (j < j0) {
                    entries_.push_back({symbol, k, ((f + j) << k) - states});
                } else {
                    entries_.push_back({symbol, k - 1, (j - j0) << (k - 1)});
                }
            }
        }
    }

    const std::vector<std::uint16_t>& frequencies() const { return frequencies_; }

    // Given the state the decoder reaches after `symbol`, the state it must be in before
    // it, and the bits that lead from one to the other.
    int encode(std::size_t symbol, int nextState, unsigned& bits, std::uint32_t& value) const {
        for (std::size_t s = 0; s < entries_.size(); ++s) {
            const Entry& e = entries_[s];
            if (e.symbol != symbol)
                continue;
            if (nextState >= e.delta && nextState < e.delta + (1 << e.bits)) {
                bits = static_cast<unsigned>(e.bits);
                value = static_cast<std::uint32_t>(nextState - e.delta);
                return static_cast<int>(s);
            }
        }
        throw std::logic_error("FSE table has no state for the symbol");
    }

private:
    struct Entry {
        std::size_t symbol;
        int bits;
        int delta;
    };
    std::vector<std::uint16_t> frequencies_;
    std::vector<Entry> entries_;
};

// Finds the last symbol whose base does not exceed the value: 30 in lBase gives symbol 18, base
// 28. A value past the top range still gets the last symbol, so callers have to split it first.
template <std::size_t N>
std::size_t symbolFor(std::uint32_t value, const std::array<std::uint32_t, N>& base) {
    std::size_t symbol = 0;
    while (symbol + 1 < N && base[symbol + 1] <= value)
        ++symbol;
    return symbol;
}

// Returns the code for one table frequency and its length in bits. Pushed low bit first, no code
// begins another: low bits 011 mark 4 to 7, 0111 mark 8 to 23, and 1111 mark larger values.
std::pair<std::uint32_t, int> frequencyCode(int value) {
    switch (value) {
        case 0:
            return {0, 2};
        case 1:
            return {2, 2};
        case 2:
            return {1, 3};
        case 3:
            return {5, 3};
        case 4:
            return {3, 5};
        case 5:
            return {11, 5};
        case 6:
            return {19, 5};
        case 7:
            return {27, 5};
        default:
            break;
    }
    if (value < 24)
        return {7u + (static_cast<std::uint32_t>(value - 8) << 4), 8};
    return {(static_cast<std::uint32_t>(value - 24) << 4) + 15, 14};
}

}  // namespace

std::string LZFSETestEncoder::uncompressedBlock(std::string_view raw) {
    std::string out = "bvx-";
    putU32(out, static_cast<std::uint32_t>(raw.size()));
    out.append(raw);
    return out;
}

std::string LZFSETestEncoder::lzvnBlock(std::string_view raw) {
    std::string payload;
    std::size_t previous = 0;
    for (const Sequence& s : parse(raw, 3, 65535)) {
        const std::string_view literals = raw.substr(s.literalStart, s.literals);
        if (s.match == 0) {
            emitLiterals(payload, literals);
        } else {
            emitMatch(payload, literals, s.match, s.distance, previous);
        }
    }
    // The end opcode and seven zero bytes, counted in the payload size. The length is given
    // because the string would otherwise stop at the first zero.
    payload += std::string("\x06\0\0\0\0\0\0\0", 8);
    std::string out = "bvxn";
    putU32(out, static_cast<std::uint32_t>(raw.size()));
    putU32(out, static_cast<std::uint32_t>(payload.size()));
    return out + payload;
}

std::string LZFSETestEncoder::compressedBlock(std::string_view raw, int version) {
    static const auto dExtra = dBits();
    static const auto dBaseValues = dBase();
    // Split sequences to the value ranges of L (<= 315) and M (<= 2359).
    struct Triple {
        std::uint32_t l, m, d;  // d = 0 repeats the previous distance
    };
    std::vector<Triple> triples;
    std::string literals;
    std::size_t previousDistance = 0;
    for (const Sequence& s : parse(raw, 4, 262139)) {
        literals.append(raw.substr(s.literalStart, s.literals));
        std::size_t l = s.literals, m = s.match;
        while (l > 315) {
            triples.push_back({315, 0, 0});
            l -= 315;
        }
        std::uint32_t d = 0;
        if (m > 0) {
            // previousDistance starts at 0, which no match has, so the first match writes its
            // distance in full.
            d = s.distance == previousDistance ? 0 : static_cast<std::uint32_t>(s.distance);
            previousDistance = s.distance;
        }
        while (m > 2359) {
            triples.push_back({static_cast<std::uint32_t>(l), 2359, d});
            // The literals and the distance belong to the first piece; the later ones repeat that
            // distance. A match of 5000 becomes 2359, 2359 and 282.
            l = 0, m -= 2359, d = 0;
        }
        triples.push_back({static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(m), d});
    }
    // Each of the four states takes one literal per round, so the number has to be a multiple of
    // 4. Padding comes before the counting, so that the added zeros have a state too; the header
    // still gives the true raw size.
    while (literals.size() % 4 != 0)
        literals += '\0';

    std::vector<std::uint32_t> lCounts(20), mCounts(20), dCounts(64), literalCounts(256);
    for (const Triple& t : triples) {
        ++lCounts[symbolFor(t.l, lBase)];
        ++mCounts[symbolFor(t.m, mBase)];
        ++dCounts[symbolFor(t.d, dBaseValues)];
    }
    for (char c : literals)
        ++literalCounts[static_cast<std::uint8_t>(c)];
    const FSETable lTable(64, lCounts), mTable(64, mCounts), dTable(256, dCounts),
        literalTable(1024, literalCounts);

    // Literals: four interleaved states, encoded last to first.
    BitWriter literalBits;
    // Zero is the state the decoder ends in; after the loop these are the states it starts from.
    std::array<int, 4> literalState{};
    for (std::size_t i = literals.size(); i > 0; i -= 4) {
        for (std::size_t j = 4; j-- > 0;) {
            unsigned bits;
            std::uint32_t value;
            literalState[j] = literalTable.encode(static_cast<std::uint8_t>(literals[i - 4 + j]),
                                                  literalState[j], bits, value);
            literalBits.push(bits, value);
        }
    }
    const auto [literalPayload, literalExtra] = literalBits.finish();

    BitWriter lmdBits;
    int lState = 0, mState = 0, dState = 0;
    auto pushValue = [&](const FSETable& table, int& state, std::uint32_t v, const auto& base,
                         const auto& extra) {
        const std::size_t symbol = symbolFor(v, base);
        unsigned bits;
        std::uint32_t value;
        state = table.encode(symbol, state, bits, value);
        const unsigned extraBits = extra[symbol];
        // The state bits sit above the extra bits, so a reader coming from the end gets them
        // first. The widest case, a distance, needs 8 + 15 bits and fits in 32.
        lmdBits.push(bits + extraBits, value << extraBits | (v - base[symbol]));
    };
    // Last triple first, and D, M, L within each, so that decoding yields L, M, D in order.
    for (std::size_t i = triples.size(); i-- > 0;) {
        pushValue(dTable, dState, triples[i].d, dBaseValues, dExtra);
        pushValue(mTable, mState, triples[i].m, mBase, mBits);
        pushValue(lTable, lState, triples[i].l, lBase, lBits);
    }
    const auto [lmdPayload, lmdExtra] = lmdBits.finish();

    std::vector<std::uint16_t> frequencies;
    // Both header versions hold the frequencies in this order: 20 + 20 + 64 + 256 = 360 values.
    for (const FSETable* t : {&lTable, &mTable, &dTable, &literalTable}) {
        frequencies.insert(frequencies.end(), t->frequencies().begin(), t->frequencies().end());
    }

    std::string out;
    if (version == 1) {
        out = "bvx1";
        putU32(out, static_cast<std::uint32_t>(raw.size()));
        putU32(out, static_cast<std::uint32_t>(literalPayload.size() + lmdPayload.size()));
        putU32(out, static_cast<std::uint32_t>(literals.size()));
        putU32(out, static_cast<std::uint32_t>(triples.size()));
        putU32(out, static_cast<std::uint32_t>(literalPayload.size()));
        putU32(out, static_cast<std::uint32_t>(lmdPayload.size()));
        putU32(out, static_cast<std::uint32_t>(literalExtra));
        for (int s : literalState)
            putU16(out, static_cast<std::uint32_t>(s));
        putU32(out, static_cast<std::uint32_t>(lmdExtra));
        putU16(out, static_cast<std::uint32_t>(lState));
        putU16(out, static_cast<std::uint32_t>(mState));
        putU16(out, static_cast<std::uint32_t>(dState));
        for (auto f : frequencies)
            putU16(out, f);
        out.append(2, '\0');  // pads the header to 772 bytes
    } else {
        BitWriter table;
        for (auto f : frequencies) {
            const auto [code, bits] = frequencyCode(f);
            table.push(static_cast<unsigned>(bits), code);
        }
        const auto tableBytes = table.finish().first;
        // Counts and sizes have 20 bits each. The unused-bit count is -7 to 0, so adding 7 makes
        // it fit in three bits.
        const std::uint64_t v0 = std::uint64_t{literals.size()} | std::uint64_t{literalPayload.size()} << 20 |
                                 std::uint64_t{triples.size()} << 40 | std::uint64_t(literalExtra + 7) << 60;
        const std::uint64_t v1 = std::uint64_t(literalState[0]) | std::uint64_t(literalState[1]) << 10 |
                                 std::uint64_t(literalState[2]) << 20 | std::uint64_t(literalState[3]) << 30 |
                                 std::uint64_t{lmdPayload.size()} << 40 | std::uint64_t(lmdExtra + 7) << 60;
        // The header size is 32 fixed bytes (magic, raw size and three packed words) plus the
        // frequency table.
        const std::uint64_t v2 = std::uint64_t{32 + tableBytes.size()} | std::uint64_t(lState) << 32 |
                                 std::uint64_t(mState) << 42 | std::uint64_t(dState) << 52;
        out = "bvx2";
        putU32(out, static_cast<std::uint32_t>(raw.size()));
        putU64(out, v0);
        putU64(out, v1);
        putU64(out, v2);
        out += tableBytes;
    }
    return out + literalPayload + lmdPayload;
}

std::string LZFSETestEncoder::endOfStream() {
    return "bvx$";
}

std::string LZFSETestEncoder::encode(std::string_view raw, Block block) {
    switch (block) {
        case Block::uncompressed:
            return uncompressedBlock(raw) + endOfStream();
        case Block::lzvn:
            return lzvnBlock(raw) + endOfStream();
        case Block::compressedV1:
            return compressedBlock(raw, 1) + endOfStream();
        case Block::compressedV2:
            return compressedBlock(raw, 2) + endOfStream();
    }
    return {};
}
