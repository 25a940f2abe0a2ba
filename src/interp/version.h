// The program's version, shown in the start-up banner and by --version.
#pragma once

inline constexpr const char TAVO_VERSION[] = "0.1";
