// The catalogue benchmark's helpers:
//   generate FILE SHAPE MIB   writes a seeded catalogue of about MIB MiB; SHAPE "regular" (small
//                             uniform casks) or "varied" (the public catalogue's mix: variations,
//                             long uninstall lists, requirements, non-ASCII descriptions)
//   parse FILE                reads FILE whole and parses it as the update scan does; prints
//                             the number of app names found
//   measure OUT CMD ARGS...   runs CMD with its output in OUT and prints "seconds peak_kib"
#include "apps/updates/check/AppsUpdateParsing.h"

#include "../support/MeasuredCommand.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

using namespace quarnvel;
using nlohmann::json;

namespace {

json regularCask(int index)
{
    const std::string token = "app-" + std::to_string(index);
    return {{"token", token}, {"name", {"App " + std::to_string(index)}}, {"version", "1." + std::to_string(index % 50)},
        {"url", "https://downloads.example.com/" + token + ".dmg"}, {"homepage", "https://example.com/" + token},
        {"sha256", std::string(64, "0123456789abcdef"[index % 16])},
        {"artifacts", json::array({{{"app", {"App " + std::to_string(index) + ".app"}}}})}};
}

json variedCask(int index, std::mt19937 &random)
{
    json cask = regularCask(index);
    std::uniform_int_distribution<int> count(0, 40);
    cask["full_token"] = cask["token"];
    cask["tap"] = "homebrew/cask";
    cask["desc"] = "Lecteur de fichiers pour l’équipe — 文件查看器 " + std::to_string(index);
    cask["auto_updates"] = index % 3 == 0;
    cask["deprecated"] = false;
    cask["disabled"] = index % 97 == 0;
    cask["depends_on"] = {{"macos", {{">=", {"12"}}}}};
    json uninstall = json::array();
    for (int i = count(random); i > 0; --i)
        uninstall.push_back("~/Library/Application Support/Vendor " + std::to_string(index) + "/item " + std::to_string(i));
    cask["artifacts"] = json::array({{{"uninstall", {{{"quit", "com.example.app" + std::to_string(index)}}}}},
        {{"app", {"App " + std::to_string(index) + ".app"}}}, {{"zap", {{{"trash", uninstall}}}}}});
    if (index % 4 == 0) {
        json variations = json::object();
        for (const char *name : {"arm64_sequoia", "sequoia", "arm64_sonoma", "sonoma", "ventura", "monterey"})
            variations[name] = {{"url", "https://downloads.example.com/" + std::string(name) + "/" + std::to_string(index) + ".dmg"},
                {"sha256", std::string(64, 'e')}};
        cask["variations"] = variations;
    }
    cask["caveats"] = index % 5 == 0 ? json(std::string(static_cast<std::size_t>(count(random)) * 40, 'c')) : json();
    cask["ruby_source_checksum"] = {{"sha256", std::string(64, 'f')}};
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
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
