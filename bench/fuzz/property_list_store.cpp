/*
 * Opens a property list store on a file of arbitrary bytes, writes one key through it and compares
 * the keys held before and after.
 */
#include "FuzzSupport.h"

#include "platform/PropertyListStore.h"

#include <algorithm>

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::scratchFolder() + "/com.example.domain.plist";
    fuzz::writeFile(path, fuzz::bytes(data, size));
    PropertyListStore store(path);
    PlistValue::Dictionary before = store.snapshot();
    (void)store.value("SUEnableAutomaticChecks");
    // A write keeps every key that was read (a damaged file is moved aside first).
    fuzz::require(store.setValue("fuzzed", PlistValue(std::int64_t {1})).has_value());
    PlistValue::Dictionary after = store.snapshot();
    // The input may already hold "fuzzed", so it is taken out of both sides; its absence here is
    // fine, but after the write it must exist.
    before.erase("fuzzed");
    fuzz::require(after.erase("fuzzed") == 1);
    fuzz::require(std::ranges::equal(before, after, [](const auto &a, const auto &b) { return a.first == b.first; }));
    return 0;
}
