/*
 * Takes apart the text of /proc files by shrinking views in place: nextField() and nextLine() move
 * the caller's view forward, so the order of the calls decides which field is read. Some parsers
 * return nothing when a figure they need is missing, while parseProcessStatus() and
 * parseProcessIO() leave their byte counts at zero for lines they don't find. Names and paths are
 * copied out, so results outlive the text that was read.
 */
#include "platform/ProcFileParse.h"

#include "platform/TextFields.h"

#include <algorithm>

namespace quarnvel {

namespace {

// The next run of text between blanks, tabs or new lines, with text moved past it; empty
// at the end. The parsers walk the fields in place: a sample parses a thousand processes.
std::string_view nextField(std::string_view &text)
{
    constexpr std::string_view blanks = " \t\n";
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    // The minimum turns "not found" into the end of the text, so a last field without a blank
    // after it is still returned.
    const std::size_t end = std::min(text.find_first_of(blanks), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

// The next line of text, with text moved past it.
std::string_view nextLine(std::string_view &text)
{
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The newline goes too, which means non-empty text always gets shorter and the loops over
    // lines end. The minimum covers a last line without a newline.
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

// A line "Key:<blanks>number[ kB]" of status, in bytes where the kernel gives kB.
std::optional<std::uint64_t> statusFigure(std::string_view line, std::string_view key)
{
    if (!line.starts_with(key))
        return std::nullopt;
    line.remove_prefix(key.size());
    const auto value = wholeNumber<std::uint64_t>(nextField(line));
    // "4 kB" gives 4096. A figure that would overflow when multiplied counts as missing instead of
    // wrapping.
    if (value && nextField(line) == "kB")
        return *value > UINT64_MAX / 1024 ? std::nullopt : std::optional(*value * 1024);
    return value;
}

} // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view stat)
{
    // The command name is in parentheses and may itself hold spaces and ')', so the
    // fields are counted from the last ')'.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    // With close after open, the length computed for the name below can't wrap. For "12 (a) b) S"
    // the name is "a) b".
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    std::string_view fields[20]; // fields[0] is field 3, the state
    for (std::string_view &field : fields) {
        field = nextField(rest);
        if (field.empty())
            return std::nullopt;
    }
    // The index plus 3 is the field number: parent is field 4, user and system time are 14 and 15,
    // threads 20 and start time 22.
    const auto parent = wholeNumber<pid_t>(fields[1]);
    const auto user = wholeNumber<std::uint64_t>(fields[11]);
    const auto system = wholeNumber<std::uint64_t>(fields[12]);
    const auto threads = wholeNumber<std::uint64_t>(fields[17]);
    const auto started = wholeNumber<std::uint64_t>(fields[19]);
    // The last test guarantees that the two tick counts can be added without overflow.
    if (!parent || !user || !system || !threads || !started || *user > UINT64_MAX - *system)
        return std::nullopt;
    // A state longer than one character becomes NUL, and a thread count above a billion becomes 0
    // rather than being narrowed to int.
    return ProcessStat {.name = std::string(stat.substr(open + 1, close - open - 1)),
        .state = fields[0].size() == 1 ? fields[0][0] : '\0',
        .parent = *parent,
        .userTicks = *user,
        .systemTicks = *system,
        .threads = *threads > 1'000'000'000 ? 0 : static_cast<int>(*threads),
        .startTime = *started};
}

std::optional<std::string> parseCommandName(std::string_view cmdline)
{
    const std::string_view first = cmdline.substr(0, cmdline.find('\0'));
    if (first.empty())
        return std::nullopt;
    return std::string(first);
}

std::string wholeCommandName(std::string_view name, std::string_view executable, std::string_view cmdline)
{
    if (name.size() != longestCommandName)
        return std::string(name);
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is the file
    // name.
    const auto fileName = [](std::string_view path) { return path.substr(path.rfind('/') + 1); };
    const auto extends
        = [name](std::string_view candidate) { return candidate.size() > name.size() && candidate.starts_with(name); };
    if (const std::string_view file = fileName(executable); extends(file))
        return std::string(file);
    while (!cmdline.empty()) {
        const std::string_view element = cmdline.substr(0, cmdline.find('\0'));
        // Steps over the element and its NUL; the last element may have none.
        cmdline.remove_prefix(std::min(element.size() + 1, cmdline.size()));
        const std::string_view file = fileName(element);
        if (!extends(file))
            continue;
        // The search starts after the kept part because that part may hold spaces itself: "my long
        // program" with the element "/opt/my long programmer --fast" gives "my long programmer".
        return std::string(file.substr(0, file.find(' ', name.size())));
    }
    return std::string(name);
}

ProcessStatus parseProcessStatus(std::string_view status)
{
    ProcessStatus result;
    std::uint64_t anonymous = 0;
    std::uint64_t shared = 0;
    while (!status.empty()) {
        std::string_view line = nextLine(status);
        if (line.starts_with("Uid:")) {
            line.remove_prefix(4);
            result.owner = wholeNumber<uid_t>(nextField(line));
        } else if (const auto bytes = statusFigure(line, "RssAnon:")) {
            anonymous = *bytes;
        } else if (const auto bytes = statusFigure(line, "RssShmem:")) {
            shared = *bytes;
        }
    }
    // Either figure stays 0 when its line is absent, and a sum too large is held at the maximum.
    result.residentBytes = anonymous > UINT64_MAX - shared ? UINT64_MAX : anonymous + shared;
    return result;
}

std::optional<StatusUids> parseStatusUids(std::string_view status)
{
    constexpr std::string_view key = "Uid:";
    // The key counts only at the start of a line, hence the newline in the search, which is
    // skipped together with the key below.
    const std::size_t found = status.starts_with(key) ? 0 : status.find("\nUid:");
    if (found == std::string_view::npos)
        return std::nullopt;
    status.remove_prefix(found == 0 ? key.size() : found + 1 + key.size());
    std::string_view line = nextLine(status);
    const auto real = wholeNumber<uid_t>(nextField(line));
    if (!real)
        return std::nullopt;
    // The initializers run in order, so this nextField() reads the second uid, right after the
    // real one. If it can't be read, the real uid stands in. A status without the "Kthread:" line
    // gives false.
    return StatusUids {.real = *real,
        .effective = wholeNumber<uid_t>(nextField(line)).value_or(*real),
        .kernelThread = status.find("\nKthread:\t1\n") != std::string_view::npos};
}

std::optional<ScheduledRun> parseSchedstat(std::string_view schedstat)
{
    const auto run = wholeNumber<std::uint64_t>(nextField(schedstat));
    // The result is dropped, but the call is needed to reach the third field.
    nextField(schedstat); // time spent waiting to run
    const auto switches = wholeNumber<std::uint64_t>(nextField(schedstat));
    if (!run || *run == 0)
        return std::nullopt;
    return ScheduledRun {*run, switches.value_or(0)};
}

std::pair<std::uint64_t, std::uint64_t> parseProcessIO(std::string_view io)
{
    std::pair<std::uint64_t, std::uint64_t> result {0, 0};
    while (!io.empty()) {
        const std::string_view line = nextLine(io);
        // The key must begin the line, so "cancelled_write_bytes:" is not taken for
        // "write_bytes:".
        if (const auto bytes = statusFigure(line, "read_bytes:"))
            result.first = *bytes;
        else if (const auto bytes = statusFigure(line, "write_bytes:"))
            result.second = *bytes;
    }
    return result;
}

std::string parseUnifiedCgroup(std::string_view cgroup)
{
    for (const std::string_view line : splitFields(cgroup, "\n")) {
        if (line.starts_with("0::"))
            return std::string(line.substr(3));
    }
    return {};
}

std::optional<pid_t> parseLastPid(std::string_view loadavg)
{
    // Skips the three load averages and the running/total pair: "0.10 0.20 0.30 2/345 6789" leaves
    // 6789.
    for (int field = 1; field < 5; ++field)
        nextField(loadavg);
    const auto pid = wholeNumber<pid_t>(nextField(loadavg));
    return pid && *pid > 0 ? pid : std::nullopt;
}

} // namespace quarnvel
