/*
 * Decodes an LZFSE stream, a run of blocks closed by an end marker, into one string. decode()
 * reads each block's four-byte magic and hands the rest of the input to the decoder for that kind,
 * which returns how many bytes it consumed. All blocks write into one Output, which enforces the
 * size limit and lets matches copy from earlier blocks. An FSE-compressed block goes through
 * header, decoding tables, all literals, and then the match triples that place those literals.
 * Malformed input leaves through fail() as a ZembLZFSEError, so no partial output is returned.
 */
#include "ZembKit/core/Localization/ZembLZFSE.hpp"

#include <array>
#include <bit>
#include <vector>

namespace {

using Kind = ZembLZFSEError::Kind;

// The magics are compared as little-endian words, so the first character sits in the lowest byte.
constexpr std::uint32_t endOfStreamMagic = 0x24787662;   // "bvx$"
constexpr std::uint32_t uncompressedMagic = 0x2d787662;  // "bvx-"
constexpr std::uint32_t compressedV1Magic = 0x31787662;  // "bvx1"
constexpr std::uint32_t compressedV2Magic = 0x32787662;  // "bvx2"
constexpr std::uint32_t lzvnMagic = 0x6e787662;          // "bvxn"

constexpr int lSymbols = 20;
constexpr int mSymbols = 20;
constexpr int dSymbols = 64;
constexpr int literalSymbols = 256;
// State counts must be powers of two, because buildTable() derives bit counts from their leading
// zeros.
constexpr int lStates = 64;
constexpr int mStates = 64;
constexpr int dStates = 256;
constexpr int literalStates = 1024;
constexpr int frequencyCount = lSymbols + mSymbols + dSymbols + literalSymbols;

// 50 bytes of fields and 360 two-byte frequencies make 770, which the padding takes to 772.
constexpr std::size_t v1HeaderSize = 772;  // the fixed header, padded to 4 bytes
constexpr std::size_t v2FixedHeaderSize = 32;

// A symbol stands for its base plus the number in its extra bits. L symbol 17 has base 20 and
// three extra bits, so it covers 20 to 27, and symbol 18 goes on at 28. Bases and bit counts must
// change together or the ranges gap or overlap.
constexpr std::array<std::uint8_t, lSymbols> lExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::int32_t, lSymbols> lBaseValue = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                           10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<std::uint8_t, mSymbols> mExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::int32_t, mSymbols> mBaseValue = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                           10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
// Symbol 0 carries distance 0, which the block decoder takes as a repeat of the previous distance.
// The last symbol reaches 229372 + 32767 = 262139.
constexpr std::array<std::uint8_t, dSymbols> dExtraBits = {
    0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
    5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
    11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
constexpr std::array<std::int32_t, dSymbols> dBaseValue = {
    0,     1,     2,     3,     4,     6,     8,     10,     12,     16,     20,     24,    28,
    36,    44,    52,    60,    76,    92,    108,   124,    156,    188,    220,    252,   316,
    380,   444,   508,   636,   764,   892,   1020,  1276,   1532,   1788,   2044,   2556,  3068,
    3580,  4092,  5116,  6140,  7164,  8188,  10236, 12284,  14332,  16380,  20476,  24572, 28668,
    32764, 40956, 49148, 57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

[[noreturn]] void fail(Kind kind, const std::string& message) {
    throw ZembLZFSEError(kind, "LZFSE: " + message);
}

// Assembled byte by byte, so neither alignment nor the host's byte order matters. The caller must
// have checked that four bytes exist.
std::uint32_t loadU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint64_t loadU64(const std::uint8_t* p) {
    return std::uint64_t{loadU32(p)} | std::uint64_t{loadU32(p + 4)} << 32;
}

std::uint16_t loadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The mask is built in 64 bits because a field may be 32 bits wide, as the v2 header size is.
std::uint32_t field(std::uint64_t word, int offset, int bits) {
    return static_cast<std::uint32_t>((word >> offset) & ((std::uint64_t{1} << bits) - 1));
}

// The whole output of the stream: matches may reach back into earlier blocks.
class Output {
public:
    explicit Output(std::size_t limit) : limit_(limit) {}

    // Claims room for a block of `size` bytes before any of them is produced.
    void beginBlock(std::uint64_t size) {
        // Cannot wrap: appends stop at blockEnd_, which this check keeps within limit_.
        if (size > limit_ - bytes_.size())
            fail(Kind::tooLarge, "output exceeds the size limit");
        blockEnd_ = bytes_.size() + static_cast<std::size_t>(size);
    }
    std::size_t blockRemaining() const { return blockEnd_ - bytes_.size(); }
    void endBlock() const {
        // The append methods already refuse to overshoot, so only a short block can fail here.
        if (bytes_.size() != blockEnd_)
            fail(Kind::corrupted, "block decodes to fewer bytes than its header says");
    }

    void appendLiterals(const std::uint8_t* data, std::size_t count) {
        if (count > blockRemaining())
            fail(Kind::corrupted, "literals run past the end of the block");
        bytes_.append(reinterpret_cast<const char*>(data), count);
    }

    void appendMatch(std::uint64_t distance, std::size_t length) {
        if (length == 0)
            return;
        if (length > blockRemaining())
            fail(Kind::corrupted, "match runs past the end of the block");
        // Distance 1 is the byte written last, and a distance equal to size() is the very first
        // byte of the whole output.
        if (distance == 0 || distance > bytes_.size())
            fail(Kind::corrupted, "match distance out of range");
        const std::size_t start = bytes_.size();
        const std::size_t from = start - static_cast<std::size_t>(distance);
        // Growing may move the buffer, hence the copy by index. After "ab", distance 2 and length
        // 5 append "ababa", reading bytes this same match has just written.
        bytes_.resize(start + length);
        // Byte by byte: a match may overlap the bytes it produces.
        for (std::size_t i = 0; i < length; ++i)
            bytes_[start + i] = bytes_[from + i];
    }

    // Empties the object, so it is the last call made on it.
    std::string take() { return std::move(bytes_); }

private:
    std::size_t limit_;
    std::size_t blockEnd_ = 0;
    std::string bytes_;
};

// FSE bit streams are written forwards, least significant bit first, and read from the
// end backwards; `extraBits` (-7…0) removes the unused high bits of the last byte.
class BackwardBitReader {
public:
    BackwardBitReader(const std::uint8_t* data, std::size_t size, std::int32_t extraBits) : data_(data) {
        if (extraBits < -7 || extraBits > 0)
            fail(Kind::corrupted, "bit stream padding out of range");
        // Leaves position_ at 0, so a later pull() of one or more bits fails before touching
        // data_.
        if (size == 0) {
            if (extraBits != 0)
                fail(Kind::corrupted, "empty bit stream with padding");
            return;
        }
        if (extraBits < 0 && (data[size - 1] >> (8 + extraBits)) != 0) {
            fail(Kind::corrupted, "bit stream padding is not zero");
        }
        // position_ is the number of bits still unread. Two bytes with extraBits -3 leave 13, and
        // the top three bits of the second byte were checked to be zero above.
        position_ = size * 8 - static_cast<std::size_t>(-extraBits);
    }

    // The next `count` bits (at most 32), the first of them as the most significant.
    std::uint32_t pull(unsigned count) {
        // Must come first: with position_ at 0 the loop start below would wrap.
        if (count == 0)
            return 0;
        if (count > position_)
            fail(Kind::corrupted, "bit stream exhausted");
        const std::size_t low = position_ - count;
        std::uint64_t accumulator = 0;
        // Gathers every byte that the wanted bits touch, highest first. With position_ 13 and
        // count 4, low is 9, so only byte 1 is read, and shifting by 1 leaves bits 9 to 12. Even
        // 32 bits touch at most five bytes, which fit the accumulator.
        for (std::size_t byte = (position_ - 1) / 8 + 1; byte-- > low / 8;) {
            accumulator = accumulator << 8 | data_[byte];
        }
        position_ = low;
        return static_cast<std::uint32_t>((accumulator >> (low % 8)) & ((std::uint64_t{1} << count) - 1));
    }

private:
    const std::uint8_t* data_;
    std::size_t position_ = 0;
};

// One decoding state: the symbol it yields, and the next state as delta plus a number read from
// `bits` bits.
struct LiteralEntry {
    bool valid = false;
    std::uint8_t symbol = 0;
    std::uint8_t bits = 0;
    std::int32_t delta = 0;
};

// Like LiteralEntry, but the symbol is already resolved to its base. totalBits covers both the
// state bits and the valueBits extra bits, so one read serves both.
struct ValueEntry {
    bool valid = false;
    std::uint8_t valueBits = 0;
    std::uint8_t totalBits = 0;
    std::int32_t delta = 0;
    std::int32_t base = 0;
};

// Spreads each symbol over `frequency` consecutive states. States beyond the sum of the
// frequencies stay invalid; reaching one means the stream is corrupt.
template <typename Entry, typename Fill>
std::vector<Entry> buildTable(int states, const std::uint16_t* frequencies, int symbols, Fill fill) {
    std::vector<Entry> table(static_cast<std::size_t>(states));
    int sum = 0;
    for (int symbol = 0; symbol < symbols; ++symbol)
        sum += frequencies[symbol];
    // Also guards the writes through `next` below, which would otherwise run past the table.
    if (sum > states)
        fail(Kind::corrupted, "symbol frequencies exceed the state count");
    const int stateZeros = std::countl_zero(static_cast<std::uint32_t>(states));
    std::size_t next = 0;
    for (int symbol = 0; symbol < symbols; ++symbol) {
        const int frequency = frequencies[symbol];
        if (frequency == 0)
            continue;
        // States 64 and frequency 5 give k = 4 and j0 = 3. The first three states read 4 bits and
        // lead to 16–31, 32–47 and 48–63; the other two read 3 bits and lead to 0–7 and 8–15.
        // Together they reach each of the 64 states exactly once.
        const int k = std::countl_zero(static_cast<std::uint32_t>(frequency)) - stateZeros;
        const int j0 = ((2 * states) >> k) - frequency;
        for (int j = 0; j < frequency; ++j) {
            Entry& entry = table[next++];
            entry.valid = true;
            if (j < j0) {
                fill(entry, symbol, k, ((frequency + j) << k) - states);
            } else {
                // k is at least 1 here: k = 0 needs a frequency equal to the state count, and then
                // j0 equals the frequency too.
                fill(entry, symbol, k - 1, (j - j0) << (k - 1));
            }
        }
    }
    return table;
}

std::vector<LiteralEntry> literalTable(const std::uint16_t* frequencies) {
    return buildTable<LiteralEntry>(literalStates, frequencies, literalSymbols,
                                    [](LiteralEntry& e, int symbol, int bits, int delta) {
                                        e.symbol = static_cast<std::uint8_t>(symbol);
                                        e.bits = static_cast<std::uint8_t>(bits);
                                        e.delta = delta;
                                    });
}

// N ties the two arrays to the same symbol count, which is also the number of frequencies read.
template <std::size_t N>
std::vector<ValueEntry> valueTable(int states, const std::uint16_t* frequencies,
                                   const std::array<std::uint8_t, N>& extraBits,
                                   const std::array<std::int32_t, N>& baseValues) {
    return buildTable<ValueEntry>(states, frequencies, static_cast<int>(N),
                                  [&](ValueEntry& e, int symbol, int bits, int delta) {
                                      e.valueBits = extraBits[static_cast<std::size_t>(symbol)];
                                      e.totalBits = static_cast<std::uint8_t>(bits + e.valueBits);
                                      e.base = baseValues[static_cast<std::size_t>(symbol)];
                                      e.delta = delta;
                                  });
}

// One step of the state machine: the current state gives the byte, and the bits read pick the next
// state. The state must be inside the table on entry; the block decoder checks the initial ones
// and the test below each later one.
std::uint8_t decodeLiteral(std::uint32_t& state, const std::vector<LiteralEntry>& table,
                           BackwardBitReader& in) {
    const LiteralEntry& entry = table[state];
    if (!entry.valid)
        fail(Kind::corrupted, "literal state outside the table");
    state = static_cast<std::uint32_t>(entry.delta + static_cast<std::int32_t>(in.pull(entry.bits)));
    if (state >= table.size())
        fail(Kind::corrupted, "literal state out of range");
    return entry.symbol;
}

std::int32_t decodeValue(std::uint32_t& state, const std::vector<ValueEntry>& table, BackwardBitReader& in) {
    const ValueEntry& entry = table[state];
    if (!entry.valid)
        fail(Kind::corrupted, "value state outside the table");
    // The high part selects the next state and the low valueBits are added to the base. For base
    // 20 with three extra bits and two state bits, reading 10101 adds 2 to delta and returns 20 +
    // 5 = 25.
    const std::uint32_t bits = in.pull(entry.totalBits);
    state = static_cast<std::uint32_t>(entry.delta + static_cast<std::int32_t>(bits >> entry.valueBits));
    if (state >= table.size())
        fail(Kind::corrupted, "value state out of range");
    return entry.base + static_cast<std::int32_t>(bits & ((1u << entry.valueBits) - 1));
}

// Everything an FSE-compressed block header says, in one form for both versions.
struct CompressedHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literals = 0;
    std::uint32_t matches = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    // Zero or negative, from -7: the unused high bits in the last byte of the literal stream.
    // BackwardBitReader checks the range, for lmdBits too.
    std::int32_t literalBits = 0;
    std::array<std::uint32_t, 4> literalState{};
    std::int32_t lmdBits = 0;
    std::uint32_t lState = 0;
    std::uint32_t mState = 0;
    std::uint32_t dState = 0;
    std::array<std::uint16_t, frequencyCount> frequencies{};  // l, m, d, literal
    // Counted from the block's magic, so the literal payload begins at this offset.
    std::size_t headerSize = 0;
};

// Reads the plain layout, with every field at a fixed offset and every frequency as two bytes.
// Ranges of states and counts are left to decodeCompressedBlock().
CompressedHeader readV1Header(std::span<const std::uint8_t> block) {
    if (block.size() < v1HeaderSize)
        fail(Kind::truncated, "compressed block header cut short");
    const std::uint8_t* p = block.data();
    CompressedHeader h;
    h.rawBytes = loadU32(p + 4);
    const std::uint32_t payloadBytes = loadU32(p + 8);
    h.literals = loadU32(p + 12);
    h.matches = loadU32(p + 16);
    h.literalPayloadBytes = loadU32(p + 20);
    h.lmdPayloadBytes = loadU32(p + 24);
    h.literalBits = static_cast<std::int32_t>(loadU32(p + 28));
    for (std::size_t i = 0; i < 4; ++i)
        h.literalState[i] = loadU16(p + 32 + 2 * i);
    h.lmdBits = static_cast<std::int32_t>(loadU32(p + 40));
    h.lState = loadU16(p + 44);
    h.mState = loadU16(p + 46);
    h.dState = loadU16(p + 48);
    for (std::size_t i = 0; i < frequencyCount; ++i)
        h.frequencies[i] = loadU16(p + 50 + 2 * i);
    // Added in 64 bits, since two 32-bit sizes could wrap around to a matching total.
    if (std::uint64_t{h.literalPayloadBytes} + h.lmdPayloadBytes != payloadBytes) {
        fail(Kind::corrupted, "payload sizes disagree");
    }
    h.headerSize = v1HeaderSize;
    return h;
}

// The frequency tables of a v2 header: a fixed prefix code read least significant bit first.
void readFrequencies(std::span<const std::uint8_t> bytes, std::array<std::uint16_t, frequencyCount>& out) {
    // Indexed by the next five bits. Codes of 2, 3 and 5 bits give the values 0 to 7 through
    // codeValue; 8 bits give 8 to 23 and 14 bits give 24 to 1047, computed below.
    static constexpr std::array<std::uint8_t, 32> codeBits = {
        2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14, 2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
    static constexpr std::array<std::uint8_t, 32> codeValue = {
        0, 2, 1, 4, 0, 3, 1, 0, 0, 2, 1, 5, 0, 3, 1, 0, 0, 2, 1, 6, 0, 3, 1, 0, 0, 2, 1, 7, 0, 3, 1, 0};
    if (bytes.empty())
        return;  // tables omitted: every frequency is zero
    const std::size_t totalBits = bytes.size() * 8;
    std::size_t position = 0;
    for (auto& value : out) {
        // Peek 14 bits (zeros past the end); the code's length decides how many count.
        std::uint32_t peek = 0;
        // Three bytes are enough: up to 7 bits already used in the first byte plus 14 for the
        // longest code make 21.
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t byte = position / 8 + i;
            if (byte < bytes.size())
                peek |= std::uint32_t{bytes[byte]} << (8 * i);
        }
        peek >>= position % 8;
        const std::uint8_t bits = codeBits[peek & 31];
        if (position + bits > totalBits)
            fail(Kind::corrupted, "frequency table cut short");
        if (bits == 8) {
            // The four low bits are the prefix and the next four the number: byte 0x27 read from
            // its lowest bit gives 8 + 2 = 10.
            value = static_cast<std::uint16_t>(8 + ((peek >> 4) & 0xf));
        } else if (bits == 14) {
            value = static_cast<std::uint16_t>(24 + ((peek >> 4) & 0x3ff));
        } else {
            value = codeValue[peek & 31];
        }
        position += bits;
    }
    // Fewer than eight bits may be left over, the padding to a whole byte.
    if (totalBits - position >= 8)
        fail(Kind::corrupted, "frequency table longer than its values");
}

// Unpacks the same facts as the v1 reader from three 64-bit words, followed by the prefix-coded
// frequencies.
CompressedHeader readV2Header(std::span<const std::uint8_t> block) {
    if (block.size() < v2FixedHeaderSize)
        fail(Kind::truncated, "compressed block header cut short");
    const std::uint8_t* p = block.data();
    const std::uint64_t v0 = loadU64(p + 8);
    const std::uint64_t v1 = loadU64(p + 16);
    const std::uint64_t v2 = loadU64(p + 24);
    CompressedHeader h;
    h.rawBytes = loadU32(p + 4);
    h.literals = field(v0, 0, 20);
    h.literalPayloadBytes = field(v0, 20, 20);
    h.matches = field(v0, 40, 20);
    // Stored with 7 added to fit three unsigned bits, so 7 means no padding and 0 means -7.
    h.literalBits = static_cast<std::int32_t>(field(v0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i)
        h.literalState[static_cast<std::size_t>(i)] = field(v1, 10 * i, 10);
    h.lmdPayloadBytes = field(v1, 40, 20);
    h.lmdBits = static_cast<std::int32_t>(field(v1, 60, 3)) - 7;
    h.headerSize = field(v2, 0, 32);
    // Ten bits can hold more than the 64 or 256 states there are, so decodeCompressedBlock()
    // checks these values.
    h.lState = field(v2, 32, 10);
    h.mState = field(v2, 42, 10);
    h.dState = field(v2, 52, 10);
    // Must precede the subtraction below, which would wrap for a smaller size.
    if (h.headerSize < v2FixedHeaderSize)
        fail(Kind::corrupted, "compressed block header size too small");
    if (h.headerSize > block.size())
        fail(Kind::truncated, "compressed block header cut short");
    readFrequencies(block.subspan(v2FixedHeaderSize, h.headerSize - v2FixedHeaderSize), h.frequencies);
    return h;
}

// Decodes one FSE block and returns its full size, header included. `block` runs to the end of the
// input, so the returned size is what tells decode() where the next block starts.
std::size_t decodeCompressedBlock(std::span<const std::uint8_t> block, bool version2, Output& out) {
    const CompressedHeader h = version2 ? readV2Header(block) : readV1Header(block);
    // Summed in 64 bits so that large 32-bit sizes cannot wrap below the length check.
    const std::uint64_t blockSize = std::uint64_t{h.headerSize} + h.literalPayloadBytes + h.lmdPayloadBytes;
    if (blockSize > block.size())
        fail(Kind::truncated, "compressed block payload cut short");
    // The v2 fields are ten bits wide and always pass; the 16-bit ones of v1 may not.
    for (std::uint32_t state : h.literalState) {
        if (state >= literalStates)
            fail(Kind::corrupted, "literal state out of range");
    }
    if (h.lState >= lStates || h.mState >= mStates || h.dState >= dStates) {
        fail(Kind::corrupted, "match state out of range");
    }
    // Comes before the literal buffer is allocated, so the output limit is applied first.
    out.beginBlock(h.rawBytes);
    // Literals never outnumber the block's bytes (plus padding to four), and every match
    // but a final literal-only one produces at least one byte: this bounds the work.
    if (h.literals > std::uint64_t{h.rawBytes} + 3 || h.matches > std::uint64_t{h.rawBytes} + 1) {
        fail(Kind::corrupted, "more literals or matches than bytes in the block");
    }

    // The four tables lie back to back: L at 0, M at 20, D at 40 and literals at 104.
    const std::uint16_t* frequencies = h.frequencies.data();
    const auto lTable = valueTable(lStates, frequencies, lExtraBits, lBaseValue);
    const auto mTable = valueTable(mStates, frequencies + lSymbols, mExtraBits, mBaseValue);
    const auto dTable = valueTable(dStates, frequencies + lSymbols + mSymbols, dExtraBits, dBaseValue);
    const auto literalDecoder = literalTable(frequencies + lSymbols + mSymbols + dSymbols);

    const std::uint8_t* literalPayload = block.data() + h.headerSize;
    // Rounded up to a multiple of four because literals are decoded in groups of four: a count of
    // 5 makes 8.
    std::vector<std::uint8_t> literals((h.literals + 3) & ~std::size_t{3});
    {
        BackwardBitReader in(literalPayload, h.literalPayloadBytes, h.literalBits);
        std::array<std::uint32_t, 4> state = h.literalState;
        for (std::size_t i = 0; i < literals.size(); i += 4) {
            // Four states take turns on one bit stream, so this order is part of the format and
            // cannot be rearranged.
            for (std::size_t j = 0; j < 4; ++j)
                literals[i + j] = decodeLiteral(state[j], literalDecoder, in);
        }
    }

    // The second stream begins directly after the literal payload and has its own padding count.
    BackwardBitReader in(literalPayload + h.literalPayloadBytes, h.lmdPayloadBytes, h.lmdBits);
    std::uint32_t lState = h.lState, mState = h.mState, dState = h.dState;
    std::int64_t distance = -1;  // no earlier match to repeat yet
    std::size_t literalPosition = 0;
    for (std::uint32_t match = 0; match < h.matches; ++match) {
        // L, M and D share one bit stream and must be read in exactly this order.
        const auto literalCount = static_cast<std::size_t>(decodeValue(lState, lTable, in));
        const auto matchLength = static_cast<std::size_t>(decodeValue(mState, mTable, in));
        const std::int32_t newDistance = decodeValue(dState, dTable, in);
        if (newDistance != 0)
            distance = newDistance;
        // literalPosition never passes the buffer's size, so the subtraction cannot wrap.
        if (literalCount > literals.size() - literalPosition)
            fail(Kind::corrupted, "match uses missing literals");
        out.appendLiterals(literals.data() + literalPosition, literalCount);
        literalPosition += literalCount;
        // A zero length is a literal-only step, which is valid even while no distance has been
        // given.
        if (matchLength > 0) {
            if (distance < 1)
                fail(Kind::corrupted, "match repeats a distance before any was given");
            out.appendMatch(static_cast<std::uint64_t>(distance), matchLength);
        }
    }
    out.endBlock();
    return static_cast<std::size_t>(blockSize);
}

// Decodes one LZVN block: a 12-byte header, then byte-aligned instructions that each carry
// literals, a match or both. Returns the size of header and payload together.
std::size_t decodeLZVNBlock(std::span<const std::uint8_t> block, Output& out) {
    if (block.size() < 12)
        fail(Kind::truncated, "LZVN block header cut short");
    const std::uint32_t rawBytes = loadU32(block.data() + 4);
    const std::uint32_t payloadBytes = loadU32(block.data() + 8);
    if (payloadBytes > block.size() - 12)
        fail(Kind::truncated, "LZVN payload cut short");
    out.beginBlock(rawBytes);
    const std::uint8_t* p = block.data() + 12;
    const std::size_t size = payloadBytes;
    std::size_t at = 0;
    // Zero until an instruction sets it; appendMatch() refuses zero, so a repeat with nothing to
    // repeat fails.
    std::uint64_t previousDistance = 0;
    auto need = [&](std::size_t count) {
        // `at` moves only past bytes already checked, so it stays within size and the subtraction
        // holds.
        if (count > size - at)
            fail(Kind::truncated, "LZVN payload ends inside an instruction");
    };
    for (;;) {
        need(1);
        const std::uint8_t opcode = p[at];
        std::size_t length = 1;
        std::size_t literalCount = 0;
        std::size_t matchLength = 0;
        std::uint64_t distance = previousDistance;
        if (opcode == 0x06) {  // end of stream: the opcode and seven zero bytes
            need(8);
            at += 8;
            break;
        }
        // Like 0x06 above, these two also fit the pattern rejected below, so they have to be
        // handled first.
        if (opcode == 0x0e || opcode == 0x16) {  // no operation
            at += 1;
            continue;
        }
        if ((opcode >= 0x70 && opcode <= 0x7f) || (opcode >= 0xd0 && opcode <= 0xdf) ||
            (opcode < 0x40 && (opcode & 7) == 6)) {
            fail(Kind::corrupted, "undefined LZVN instruction");
        }
        if (opcode >= 0xf0) {  // match with the previous distance
            if (opcode == 0xf0) {
                need(2);
                // The long form covers 16 to 271; the short one below holds 1 to 15 in the opcode
                // itself.
                matchLength = std::size_t{p[at + 1]} + 16;
                length = 2;
            } else {
                matchLength = opcode & 0x0f;
            }
        } else if (opcode >= 0xe0) {  // literals only
            if (opcode == 0xe0) {
                need(2);
                literalCount = std::size_t{p[at + 1]} + 16;
                length = 2;
            } else {
                literalCount = opcode & 0x0f;
            }
        } else if (opcode >= 0xa0 && opcode <= 0xbf) {  // medium distance
            need(3);
            const std::uint8_t b1 = p[at + 1], b2 = p[at + 2];
            // The match length is split over two bytes. Opcode 0xAB with b1 = 0x06 and b2 = 0x01
            // gives 1 literal, length (12 | 2) + 3 = 17 and distance 64 + 1 = 65.
            literalCount = (opcode >> 3) & 3;
            matchLength = (((opcode & 7u) << 2) | (b1 & 3u)) + 3;
            distance = (std::uint64_t{b2} << 6) | (b1 >> 2);
            length = 3;
        } else {
            // Two bits of literal count, three of match length, three that choose the distance
            // form. 0x4A followed by 0x05 gives 1 literal, length 4 and distance 512 + 5 = 517.
            literalCount = opcode >> 6;
            matchLength = ((opcode >> 3) & 7u) + 3;
            if ((opcode & 7) == 7) {  // large distance
                need(3);
                distance = loadU16(p + at + 1);
                length = 3;
            } else if ((opcode & 7) != 6) {  // small distance; 6 repeats the previous one
                need(2);
                distance = (std::uint64_t{opcode & 7u} << 8) | p[at + 1];
                length = 2;
            }
        }
        // The literals sit right behind the instruction's own bytes, so both are checked together
        // before the copy.
        need(length + literalCount);
        // Literals go out before the match, whose distance is counted from the end of them.
        out.appendLiterals(p + at + length, literalCount);
        at += length + literalCount;
        if (matchLength > 0)
            out.appendMatch(distance, matchLength);
        // After a literal-only instruction this stores the old value again, so a later repeat
        // still finds it.
        previousDistance = distance;
    }
    // The end instruction must use up the payload exactly.
    if (at != size)
        fail(Kind::corrupted, "LZVN payload continues after its end");
    out.endBlock();
    return 12 + size;
}

}  // namespace

std::string ZembLZFSE::decode(std::span<const std::uint8_t> input, std::size_t maximumOutputSize) {
    Output out(maximumOutputSize);
    std::size_t at = 0;
    for (;;) {
        // Each block decoder returns no more than it was given, so `at` stays within the input.
        // Empty input also ends here, as truncated.
        if (input.size() - at < 4)
            fail(Kind::truncated, "stream ends before its end-of-stream block");
        const auto block = input.subspan(at);
        switch (loadU32(block.data())) {
            case endOfStreamMagic:
                // The only way out without an exception; bytes after the marker are not looked at.
                return out.take();
            case uncompressedMagic: {
                if (block.size() < 8)
                    fail(Kind::truncated, "uncompressed block header cut short");
                const std::uint32_t rawBytes = loadU32(block.data() + 4);
                // Compared by subtraction, so a huge size cannot wrap the sum.
                if (rawBytes > block.size() - 8)
                    fail(Kind::truncated, "uncompressed block cut short");
                out.beginBlock(rawBytes);
                out.appendLiterals(block.data() + 8, rawBytes);
                out.endBlock();
                // Every block moves `at` forward by at least its header, so the loop comes to an
                // end.
                at += 8 + std::size_t{rawBytes};
                break;
            }
            case compressedV1Magic:
                at += decodeCompressedBlock(block, false, out);
                break;
            case compressedV2Magic:
                at += decodeCompressedBlock(block, true, out);
                break;
            case lzvnMagic:
                at += decodeLZVNBlock(block, out);
                break;
            default:
                fail(Kind::corrupted, "unknown block type");
        }
    }
}
