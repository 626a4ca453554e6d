#pragma once

#include <cstdint>

namespace velnor {

// The record sizes, signatures and flag of the ZIP subset the writer writes and the reader
// reads back.
inline constexpr int kZipLocalHeaderBytes = 30;
inline constexpr int kZipCentralHeaderBytes = 46;
inline constexpr int kZipEndRecordBytes = 22;
inline constexpr std::uint32_t kZipLocalSignature = 0x04034B50;
inline constexpr std::uint32_t kZipCentralSignature = 0x02014B50;
inline constexpr std::uint32_t kZipEndSignature = 0x06054B50;
inline constexpr std::uint16_t kZipUtf8Flag = 0x0800;

}  // namespace velnor
