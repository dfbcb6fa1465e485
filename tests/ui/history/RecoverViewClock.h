#pragma once

#include "foundation/Date.h"

namespace quarnvel::test {

// The moment the history and recovery views are shown at: a Wednesday.
inline const Date now = *parseIso8601("2026-03-04T12:00:00Z");

} // namespace quarnvel::test
