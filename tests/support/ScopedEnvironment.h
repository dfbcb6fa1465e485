#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quarnvel::test {

// Sets (or, given no value, clears) one environment variable of this process for a test's
// scope, and puts back what the caller had.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string> &value)
        : m_name(std::move(name))
    {
        if (const char *had = std::getenv(m_name.c_str()))
            m_saved = had;
        put(value);
    }
    ~ScopedEnvironment() { put(m_saved); }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    void put(const std::optional<std::string> &value) const
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_saved;
};

} // namespace quarnvel::test
