#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace quarnvel {

// Turns a byte count into the size text the pages show.
using ByteFormatter = std::function<QString(std::int64_t)>;

} // namespace quarnvel
