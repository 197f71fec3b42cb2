#pragma once

#include <string_view>

// The product server's installer addresses, fixed at build time.
inline constexpr std::string_view ProductUrlX86 = ZEF_PRODUCT_URL_X86;
inline constexpr std::string_view ProductUrlX64 = ZEF_PRODUCT_URL_X64;

inline constexpr std::string_view kInstallerNameX86 = "Quorvel.exe";
inline constexpr std::string_view kInstallerNameX64 = "Quorvelx64.exe";
