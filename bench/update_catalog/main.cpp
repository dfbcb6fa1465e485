// The catalogue benchmark's helpers:
//   generate FILE SHAPE MIB   writes a seeded catalogue of about MIB MiB; SHAPE "regular" (every
//                             cask with the public catalogue's keys at one fixed size) or "varied"
//                             (its mix: variations, zap lists of any length, requirements, caveats,
//                             disabled casks, non-ASCII descriptions)
//   parse FILE                reads FILE whole and parses it as the update scan does; prints
//                             the number of app names found
//   measure OUT CMD ARGS...   runs CMD with its output in OUT and prints "seconds peak_kib"
#include "apps/updates/check/AppsUpdateParsing.h"

#include "../support/MeasuredCommand.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

using namespace quarnvel;
using nlohmann::json;

namespace {

// The keys every cask of the public catalogue has, with fixed sizes.
json baseCask(int index)
{
    const std::string token = "app-" + std::to_string(index);
    const std::string bundle = "com.example.app" + std::to_string(index);
    return {{"token", token}, {"full_token", token}, {"old_tokens", json::array()}, {"tap", "homebrew/cask"},
        {"name", {"App " + std::to_string(index)}}, {"desc", "Viewer for documents of every kind " + std::to_string(index)},
        {"homepage", "https://example.com/" + token}, {"url", "https://downloads.example.com/" + token + ".dmg"},
        {"url_specs", json::object()}, {"version", "1." + std::to_string(index % 50)},
        {"installed", nullptr}, {"outdated", false}, {"sha256", std::string(64, "0123456789abcdef"[index % 16])},
        {"caveats", nullptr}, {"depends_on", json::object()}, {"conflicts_with", nullptr}, {"container", nullptr},
        {"auto_updates", true}, {"deprecated", false}, {"disabled", false}, {"languages", json::array()},
        {"ruby_source_path", "Casks/a/" + token + ".rb"}, {"ruby_source_checksum", {{"sha256", std::string(64, 'f')}}},
        {"artifacts", json::array({{{"uninstall", {{{"quit", bundle}}}}}, {{"app", {"App " + std::to_string(index) + ".app"}}}})}};
}

json regularCask(int index)
{
    json cask = baseCask(index);
    json trash = json::array();
    for (int i = 0; i < 12; ++i)
        trash.push_back("~/Library/Application Support/Vendor " + std::to_string(index) + "/item " + std::to_string(i));
    cask["artifacts"].push_back({{"zap", {{{"trash", trash}}}}});
    return cask;
}

json variedCask(int index, std::mt19937 &random)
{
    json cask = baseCask(index);
    std::uniform_int_distribution<int> count(0, 40);
    cask["desc"] = "Lecteur de fichiers pour l’équipe — 文件查看器 " + std::to_string(index);
    cask["auto_updates"] = index % 3 == 0;
    cask["disabled"] = index % 97 == 0;
    if (index % 2 == 0)
        cask["depends_on"] = {{"macos", {{">=", {std::to_string(11 + index % 5)}}}}};
    json trash = json::array();
    for (int i = count(random); i > 0; --i)
        trash.push_back("~/Library/Application Support/Vendor " + std::to_string(index) + "/item " + std::to_string(i));
    cask["artifacts"].push_back({{"zap", {{{"trash", trash}}}}});
    if (index % 4 == 0) {
        json variations = json::object();
        for (const char *name : {"arm64_sequoia", "sequoia", "arm64_sonoma", "sonoma", "ventura", "monterey"})
            variations[name] = {{"url", "https://downloads.example.com/" + std::string(name) + "/" + std::to_string(index) + ".dmg"},
                {"sha256", std::string(64, 'e')}};
        cask["variations"] = variations;
    }
    if (index % 5 == 0)
        cask["caveats"] = std::string(static_cast<std::size_t>(count(random)) * 40, 'c');
    return cask;
}

int generate(const std::string &file, const std::string &shape, long mebibytes)
{
    std::mt19937 random(20261216);
    const auto limit = static_cast<std::size_t>(mebibytes) * 1024 * 1024;
    std::ofstream out(file, std::ios::binary);
    out << '[';
    std::size_t written = 1;
    for (int index = 0; written < limit; ++index) {
        const std::string text = (shape == "varied" ? variedCask(index, random) : regularCask(index)).dump();
        out << (index == 0 ? "" : ",") << text;
        written += text.size() + 1;
    }
    out << "]\n";
    return out ? 0 : 1;
}

int parse(const std::string &file)
{
    // Read in one piece, as the download hands the body over: no doubling buffer on top.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto records = AppsUpdateParsing::catalog(bytes, "arm64", "15.1");
    if (!records) {
        std::fprintf(stderr, "%s\n", records.error().message().c_str());
        return 1;
    }
    std::printf("%zu\n", records->size());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "generate") == 0)
        return generate(argv[2], argv[3], std::stol(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "parse") == 0)
        return parse(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "measure") == 0)
        return bench::measureCommand(argv[2], argv + 3);
    std::fprintf(stderr, "usage: update_catalog generate FILE SHAPE MIB | parse FILE | measure OUT CMD...\n");
    return 2;
}
