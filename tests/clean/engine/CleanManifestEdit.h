#pragma once

#include "clean/engine/CleanTreeFingerprint.h"

#include <functional>
#include <vector>

namespace quarnvel::test {

// Changes a reviewed manifest record by record, as a test that forges one does.
inline void editRecords(CleanTreeFingerprint &fingerprint, const std::function<void(std::vector<FileRecord> &)> &edit)
{
    std::vector<FileRecord> records = fingerprint.records();
    edit(records);
    fingerprint = records;
}

} // namespace quarnvel::test
