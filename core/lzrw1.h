// LZRW1 codec: the fast Lempel-Ziv block format of stored pictures. A block is a 4-byte head (byte 0 the
// flag: 0 compressed, 1 a stored copy of the input; bytes 1..3 zero) and then either the input unchanged or
// groups of a 16-bit control word (low byte first) and up to 16 items: a literal byte, or a copy item of two
// bytes naming 3..18 bytes from 1..4095 bytes back in the output.
#pragma once

#include <cstdint>

// What callers allocate for the compressor's work memory. The compressor uses the first kLzrw1TableBytes of
// it: 4,096 positions in the source, kept as 32-bit numbers so the same input always gives the same block.
constexpr uint32_t kLzrw1WorkBytes = 17000;
constexpr uint32_t kLzrw1TableBytes = 4096 * 4;

// Compresses source into destination, which must hold sourceLength + 4 bytes; nothing is written past them.
// When the data does not shrink the block is a stored copy (flag 1, sourceLength + 4 bytes). Returns 0, or -1
// for a null argument.
int Lzrw1Compress(void *work, const uint8_t *source, uint32_t sourceLength, uint8_t *destination,
                  uint32_t *outputLength);

// Decodes a block into destination, which holds destinationSize bytes. Returns 0 and the decoded length, or
// -1 for a malformed block: a head of fewer than 4 bytes, an unknown flag, an item cut short, a copy reaching
// before the start of the output, or output that would not fit. Only byte 0 of the head is read. Bytes of
// destination past the decoded length may be overwritten.
int Lzrw1Decompress(const uint8_t *block, uint32_t blockLength, uint8_t *destination,
                    uint32_t destinationSize, uint32_t *outputLength);

// The same, each decoded byte b written as the 32-bit value lookup[b] (256 entries): destination holds
// destinationCount values, and the count decoded comes back. What Lzrw1Decompress followed by the lookup of
// every byte gives, in one pass; the same blocks are refused.
int Lzrw1DecompressThrough(const uint8_t *block, uint32_t blockLength, const uint32_t *lookup,
                           uint32_t *destination, uint32_t destinationCount, uint32_t *outputCount);
// The same into bytes, each the low byte of lookup[b] (for 8-bit pixels through a table of indices).
int Lzrw1DecompressThroughBytes(const uint8_t *block, uint32_t blockLength, const uint32_t *lookup,
                                uint8_t *destination, uint32_t destinationCount, uint32_t *outputCount);

// Decodes move up to 18 values at a time with AVX2 where the processor has it (the default); off, they take
// the plain road every processor has. For tests, which check both give the same.
void Lzrw1UseWideCopies(bool on);
