#pragma once
// The checksums the compressed containers carry, computed the way a scan can
// afford over whole frames and pages: FLAC's CRC-8 of a frame header and
// CRC-16 of a frame, and Ogg's CRC-32 of a page. The longer two take 64 bytes
// a step by carry-less multiplication where the processor has it, else
// sixteen (one table per byte position): the probe checks every FLAC's first
// frame, which a byte a step made cost as much as the rest of the probe.
#include <cstddef>
#include <cstdint>

#include "read/bytes.h"

namespace orvane::audio_core {

// Polynomial 0x07, from 0, most significant bit first.
std::uint8_t flac_crc8(bytes::Bytes b);

// Polynomial 0x8005, from 0, most significant bit first: what a FLAC frame's
// last two bytes hold of every byte before them.
std::uint16_t flac_crc16(bytes::Bytes b);

// Polynomial 0x04C11DB7, most significant bit first, continued from `crc`.
std::uint32_t ogg_crc32(std::uint32_t crc, bytes::Bytes b);

// The same by the tables alone, which the tests hold the folded ones to.
std::uint16_t flac_crc16_by_tables_for_tests(bytes::Bytes b);
std::uint32_t ogg_crc32_by_tables_for_tests(std::uint32_t crc, bytes::Bytes b);

}  // namespace orvane::audio_core
