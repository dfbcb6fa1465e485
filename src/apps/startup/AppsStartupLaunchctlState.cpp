/*
 * Reads and writes the JSON that records a domain's disabled overrides and loaded jobs, plus the
 * smaller JSON of a single job. Both decode() and loadedJob() feed the parser's events to one
 * StateReader, which tracks its nesting depth to know what a key means: 1 is the top object, 2 the
 * labels of a section, 3 the members of a job. A handler that returns false stops the parse, and a
 * parse that ends well still counts only when complete() holds. Job files go through an ordinary
 * document decode instead.
 */
#include "apps/startup/AppsStartupLaunchctlState.h"

#include "apps/inventory/AppsFS.h"
#include "apps/startup/AppsStartupFS.h"
#include "foundation/JsonFileName.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace quarnvel {

namespace {

// Shared by the state file and the job files; the readers demand this exact number, so raising it
// makes files already written unreadable to them.
constexpr int version = 1;

// Reads the state straight from the parser's events: the tool runs once per agent a scan
// looks at, and building the whole document first cost more than the rest of the process.
// Accepts what a document decode would: the members it does not know are passed over.
class StateReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // With only, the rest is checked but not kept.
    explicit StateReader(std::optional<std::string_view> only = std::nullopt)
        : m_only(only)
    {
    }

    AppsStartupLaunchctlState state;

    // Well-formed JSON such as {} raises no error, so the version and both sections have to be
    // checked for once the parse is over.
    [[nodiscard]] bool complete() const { return m_versionMatches && m_sawDisabled && m_sawJobs; }

    bool null() override { return scalar(Kind::null); }
    bool boolean(bool value) override
    {
        if (m_skipFrom == 0 && m_depth == 2 && m_section == Section::disabled) {
            if (!m_only)
                state.disabled.insert_or_assign(m_label, value);
            return true;
        }
        return scalar(Kind::other);
    }
    bool number_integer(number_integer_t value) override { return number(value == version); }
    bool number_unsigned(number_unsigned_t value) override { return number(value == version); }
    bool number_float(number_float_t, const string_t &) override { return number(false); }
    bool string(string_t &value) override
    {
        if (m_skipFrom == 0 && m_depth == 3) {
            if (m_key == "path") {
                m_path = std::move(value);
                return true;
            }
            if (m_key == "pathEncoded") {
                m_encoded = std::move(value);
                return true;
            }
        }
        return scalar(Kind::other);
    }
    bool binary(binary_t &) override { return false; }
    bool key(string_t &name) override
    {
        if (m_skipFrom != 0)
            return true;
        if (m_depth == 2) {
            // A bad label fails the whole state rather than dropping one entry.
            if (!AppsStartupFS::validLabel(name))
                return false;
            m_label = std::move(name);
            return true;
        }
        m_key = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override
    {
        if (m_skipFrom != 0 || (m_depth == 1 && m_key != "disabled" && m_key != "jobs")
            || (m_depth == 3 && m_key != "path" && m_key != "pathEncoded"))
            return skip();
        if (m_depth == 1) {
            // A member named twice counts as its last value, as in a document.
            m_section = m_key == "disabled" ? Section::disabled : Section::jobs;
            if (m_section == Section::disabled) {
                // Clearing drops what the earlier copy of the section held, and the flag comes
                // back only when the new copy closes.
                m_sawDisabled = false;
                state.disabled.clear();
            } else {
                m_sawJobs = false;
                state.jobs.clear();
            }
        } else if (m_depth == 2) {
            if (m_section != Section::jobs)
                return false;
            // Each job starts without paths, or one lacking its own would inherit what the job
            // before it left here.
            m_path.reset();
            m_encoded.reset();
        } else if (m_depth != 0) {
            return false;
        }
        m_key.clear();
        ++m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        // Nothing the reader keeps is an array, so an array is either passed over or damage;
        // end_array() can thus go straight to leaveSkipped().
        if (m_skipFrom == 0 && !mayPassOver())
            return false;
        return skip();
    }
    bool end_object() override
    {
        if (m_skipFrom != 0)
            return leaveSkipped();
        if (m_depth == 3 && !endJob())
            return false;
        if (m_depth == 2)
            (m_section == Section::disabled ? m_sawDisabled : m_sawJobs) = true;
        --m_depth;
        return true;
    }
    bool end_array() override { return leaveSkipped(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    enum class Section { disabled, jobs };
    enum class Kind { null, other };

    // A member this reader does not know, at the top or in a job; anything else is a damaged state.
    [[nodiscard]] bool mayPassOver() const
    {
        return (m_depth == 1 && m_key != "version" && m_key != "disabled" && m_key != "jobs")
            || (m_depth == 3 && m_key != "path" && m_key != "pathEncoded");
    }
    bool scalar(Kind kind)
    {
        if (m_skipFrom != 0)
            return true;
        // A null encoded form counts as none, leaving path in charge.
        if (m_depth == 3 && m_key == "pathEncoded" && kind == Kind::null) {
            m_encoded.reset();
            return true;
        }
        if (m_depth == 1 && m_key == "version") {
            // A version that is text, a boolean or null does not stop the parse but leaves
            // complete() false, unless a later version member matches.
            m_versionMatches = false;
            return true;
        }
        return mayPassOver();
    }
    bool number(bool matches)
    {
        if (m_skipFrom == 0 && m_depth == 1 && m_key == "version") {
            m_versionMatches = matches;
            return true;
        }
        return scalar(Kind::other);
    }
    // For "x": [[1]] at the top, the outer array sets both m_skipFrom and m_depth to 2, and the
    // inner one raises only m_depth, to 3. leaveSkipped() clears the mark when the container at
    // depth 2 closes, then steps out to 1.
    bool skip()
    {
        if (m_skipFrom == 0) {
            if (!mayPassOver())
                return false;
            m_skipFrom = m_depth + 1;
        }
        ++m_depth;
        return true;
    }
    bool leaveSkipped()
    {
        if (m_depth == m_skipFrom)
            m_skipFrom = 0;
        --m_depth;
        return true;
    }
    bool endJob()
    {
        // The path member must be there even when pathEncoded is, which then wins over it.
        if (!m_path)
            return false;
        // Whatever is printed from here must read back as it was written: paths are checked.
        auto path = m_encoded ? percentDecoded(*m_encoded) : std::move(m_path);
        if (!path || !AppsFS::validAbsolute(*path))
            return false;
        // Filtering comes after the checks, so a damaged job under another label still fails the
        // lookup.
        if (!m_only || m_label == *m_only)
            state.jobs.insert_or_assign(m_label, std::move(*path));
        return true;
    }

    // A view of the caller's text, which has to outlive the reader.
    std::optional<std::string_view> m_only;
    int m_depth = 0;
    int m_skipFrom = 0; // the depth of a passed-over container being read through; 0 when none
    Section m_section = Section::disabled;
    std::string m_key;
    std::string m_label;
    std::optional<std::string> m_path;
    std::optional<std::string> m_encoded;
    bool m_versionMatches = false;
    bool m_sawDisabled = false;
    bool m_sawJobs = false;
};

} // namespace

std::optional<AppsStartupLaunchctlState> AppsStartupLaunchctlState::decode(std::string_view bytes)
{
    StateReader reader;
    if (!nlohmann::json::sax_parse(bytes, &reader) || !reader.complete())
        return std::nullopt;
    return std::move(reader.state);
}

std::optional<std::string> AppsStartupLaunchctlState::loadedJob(std::string_view bytes, std::string_view label)
{
    StateReader reader(label);
    // With the filter on, jobs holds at most the one entry for label, so begin() is that entry and
    // an empty map means not loaded.
    if (!nlohmann::json::sax_parse(bytes, &reader) || !reader.complete() || reader.state.jobs.empty())
        return std::nullopt;
    return std::move(reader.state.jobs.begin()->second);
}

std::string AppsStartupLaunchctlState::encode() const
{
    // Both sections are written even when empty, since the reader demands them.
    nlohmann::json json
        = {{"version", version}, {"disabled", nlohmann::json::object()}, {"jobs", nlohmann::json::object()}};
    for (const auto &[label, value] : disabled)
        json["disabled"][label] = value;
    for (const auto &[label, path] : jobs) {
        nlohmann::json job = nlohmann::json::object();
        setFileName(job, "path", path);
        json["jobs"][label] = std::move(job);
    }
    return json.dump(2) + "\n";
}

std::string AppsStartupLaunchctlState::jobFileName(std::string_view label)
{
    // Labels up to 200 bytes stay whole. One of 201 becomes its first 183 bytes plus the 17 of "~"
    // and sixteen hex digits, 200 again. The hash covers the whole label, so labels sharing those
    // 183 bytes still get different names, barring a hash collision.
    constexpr std::size_t longest = 200;
    if (label.size() <= longest)
        return std::string(label);
    // FNV-1a; "~" is no label character, so a shortened name never meets a whole label.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : label)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char suffix[18];
    std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
    return std::string(label.substr(0, longest - 17)) + suffix;
}

std::string AppsStartupLaunchctlState::encodeJob(const Job &job)
{
    // The label goes inside the file because a shortened, hashed file name cannot be turned back
    // into it.
    nlohmann::json json = {{"version", version}, {"label", job.label}};
    setFileName(json, "path", job.path);
    return json.dump(2) + "\n";
}

std::optional<AppsStartupLaunchctlState::Job> AppsStartupLaunchctlState::decodeJob(std::string_view bytes)
{
    // With exceptions off, bad JSON gives a discarded value, which is no object and so ends at the
    // next check.
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto versionMember = json.find("version");
    const auto label = json.find("label");
    if (versionMember == json.end() || !versionMember->is_number_integer() || *versionMember != version
        || label == json.end() || !label->is_string()
        || !AppsStartupFS::validLabel(label->get_ref<const std::string &>()))
        return std::nullopt;
    auto path = fileName(json, "path");
    if (!path || !AppsFS::validAbsolute(*path))
        return std::nullopt;
    return Job {label->get<std::string>(), std::move(*path)};
}

} // namespace quarnvel
