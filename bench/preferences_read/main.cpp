// Writes a preferences domain of about 8 MiB (the size limit) and times reading single
// values from it, as a launch does: the first read parses the file, later ones should not.
#include "platform/PropertyListStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace quarnvel;

int main()
{
    std::string folder = (std::filesystem::temp_directory_path() / "quarnvel-bench.XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string itself, so from here on folder holds
    // the name of the directory created.
    if (!::mkdtemp(folder.data()))
        return 1;
    const std::string path = folder + "/com.quarnvel.app.plist";
    PlistValue::Array neverClean;
    // Each path is 43 fixed characters plus the digits of i, so the last, with i = 89,999, has 48;
    // the text alone is about 4.3 MB.
    for (int i = 0; neverClean.size() < 90'000; ++i)
        neverClean.emplace_back("/home/someone/Projects/project-" + std::to_string(i) + "/build/cache");
    PlistValue::Dictionary domain {{"neverClean", std::move(neverClean)}, {"weeklyReminder", true}};
    {
        // The block ends the writer's life before the file is measured and read back.
        PropertyListStore writer(path);
        for (const auto &[key, value] : domain) {
            if (!writer.setValue(key, value))
                return 1;
        }
    }
    const auto bytes = std::filesystem::file_size(path);

    using Clock = std::chrono::steady_clock;
    // A new store, so the first read cannot use values held in the writer object; constructing it
    // is not timed.
    PropertyListStore store(path);
    const auto started = Clock::now();
    (void)store.value("weeklyReminder");
    const auto first = Clock::now();
    constexpr int reads = 200;
    for (int i = 0; i < reads; ++i)
        (void)store.value("weeklyReminder");
    const auto finished = Clock::now();
    const auto ms = [](auto duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
    // The later figure is a mean: 10 ms for all 200 reads prints as 0.050.
    std::printf("file_bytes %ju first_read_ms %.1f later_read_ms %.3f\n", static_cast<std::uintmax_t>(bytes),
        ms(first - started), ms(finished - first) / reads);
    std::filesystem::remove_all(folder);
    return 0;
}
