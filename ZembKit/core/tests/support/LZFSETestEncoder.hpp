#pragma once

#include <string>
#include <string_view>

// A small LZFSE encoder for test fixtures: each function returns one block (no
// end-of-stream marker), so tests can chain blocks and damage them at will.
namespace LZFSETestEncoder {

enum class Block { uncompressed, lzvn, compressedV1, compressedV2 };

std::string uncompressedBlock(std::string_view raw);
// Greedy LZ77 parse emitted with every LZVN instruction form the data calls for.
std::string lzvnBlock(std::string_view raw);
// FSE-coded literals and (L, M, D) triples; `version` is 1 (fixed header) or 2 (packed).
std::string compressedBlock(std::string_view raw, int version);
std::string endOfStream();

// One block of the given kind followed by the end-of-stream marker.
std::string encode(std::string_view raw, Block block);

}  // namespace LZFSETestEncoder
