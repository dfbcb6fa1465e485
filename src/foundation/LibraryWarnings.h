#pragma once

// GCC 12's optimiser reports uninitialised, overlapping and out-of-bounds accesses inside
// libstdc++'s own std::string, std::variant, std::optional and std::vector code (GCC bugs
// 105329, 105562, 105651, 107138). The build includes this file before anything else in
// every optimised GCC 12 build, so those headers are read once, here, with the four
// warnings off; our own code keeps every warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wrestrict"
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include <optional>
#include <string>
#include <variant>
#include <vector>
#pragma GCC diagnostic pop
