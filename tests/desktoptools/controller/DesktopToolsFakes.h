/*
 * Replaces the privileged helper, the keep-awake locks and the inspector with objects that answer
 * what a test has set; the first two also record what they were asked. Calls may arrive from
 * another thread than the test's, so the methods take a mutex and hand out copies. The helper can
 * also stop inside perform or install, which lets a test act in the middle of an operation. The
 * public fields of the other two are read without the mutex, so touch them only while the
 * controller is idle.
 */
#pragma once

#include "desktoptools/app/DesktopToolsOperations.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

namespace quarnvel::test {

// A helper that answers each action with a receipt made by answer, and can hold a request
// until released.
class FakeDesktopHelper final : public DesktopToolsPrivilegedServing {
public:
    struct Call {
        DesktopToolsAction action;
        Uuid lease;
        bool endAfterCooling;
    };
    using Answer = std::function<DesktopToolsResult<DesktopToolsReceipt>(DesktopToolsAction)>;

    bool installed() override
    {
        std::lock_guard guard(m_mutex);
        return isInstalled;
    }
    bool current() override { return true; }
    DesktopToolsResult<DesktopToolsReceipt> perform(DesktopToolsAction action, const Uuid &lease, bool end) override
    {
        std::unique_lock lock(m_mutex);
        // Recorded before the wait, so a test can see that a request has arrived while it is being
        // held.
        m_calls.push_back({action, lease, end});
        m_released.wait(lock, [&] { return !holding; });
        // Read after the hold ends, so an answer set meanwhile applies to the held request. It is
        // a copy because setAnswer may replace the member once the mutex is free.
        const Answer current = m_answer;
        lock.unlock(); // an answer may change what the helper reports
        return current(action);
    }
    // Installs at once, or with holdPrompt waits until stopped, as a prompt nobody answers.
    DesktopToolsResult<void> install(std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        ++installs;
        m_prompt.notify_all();
        // Returns at once when no prompt is held, otherwise when a stop is requested. The check
        // below tells the two apart, and a stopped installation leaves isInstalled as it was.
        m_prompt.wait(lock, stop, [&] { return !holdPrompt; });
        if (holdPrompt)
            return std::unexpected(DesktopToolsError::failed("Installation was cancelled. Nothing was changed."));
        isInstalled = true;
        return {};
    }
    // Call it before install, which looks at the value when it begins to wait.
    void setHoldPrompt(bool value)
    {
        std::lock_guard guard(m_mutex);
        holdPrompt = value;
    }
    [[nodiscard]] int installCount() const
    {
        std::lock_guard guard(m_mutex);
        return installs;
    }

    void hold()
    {
        std::lock_guard guard(m_mutex);
        holding = true;
    }
    void release()
    {
        {
            // The inner block frees the mutex before the notification, so a woken request can take
            // it straight away.
            std::lock_guard guard(m_mutex);
            holding = false;
        }
        m_released.notify_all();
    }
    void setInstalled(bool value)
    {
        std::lock_guard guard(m_mutex);
        isInstalled = value;
    }
    void setAnswer(Answer value)
    {
        std::lock_guard guard(m_mutex);
        m_answer = std::move(value);
    }
    [[nodiscard]] Answer answer() const
    {
        std::lock_guard guard(m_mutex);
        return m_answer;
    }
    [[nodiscard]] std::vector<DesktopToolsAction> actions() const
    {
        std::lock_guard guard(m_mutex);
        std::vector<DesktopToolsAction> result;
        for (const Call &call : m_calls)
            result.push_back(call.action);
        return result;
    }
    [[nodiscard]] std::vector<Call> calls() const
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    // The variant with _any is needed because only it can wait with a stop token.
    std::condition_variable_any m_prompt;
    bool isInstalled = true;
    bool holding = false;
    bool holdPrompt = false;
    int installs = 0;
    Answer m_answer = [](DesktopToolsAction) {
        DesktopToolsReceipt receipt;
        receipt.succeeded = true;
        return receipt;
    };
    std::vector<Call> m_calls;
};

class FakeKeepAwakeLocks final : public DesktopToolsPowerAsserting {
public:
    DesktopToolsResult<void> set(std::optional<KeepAwakeMode> mode) override
    {
        std::lock_guard guard(m_mutex);
        // A failing set is not recorded and leaves held unchanged.
        if (failing)
            return std::unexpected(DesktopToolsError::failed("The keep-awake lock could not be taken."));
        // Releases are recorded too, as an empty mode.
        sets.push_back(mode);
        held = mode;
        return {};
    }
    std::mutex m_mutex;
    bool failing = false;
    std::optional<KeepAwakeMode> held;
    std::vector<std::optional<KeepAwakeMode>> sets;
};

class FakeInspector final : public DesktopToolsInspecting {
public:
    DesktopToolsCapabilities inspect() override
    {
        std::lock_guard guard(m_mutex);
        return capabilities;
    }
    void setPower(std::optional<bool> onAC, std::optional<std::int64_t> percent)
    {
        std::lock_guard guard(m_mutex);
        capabilities.hasInternalBattery = true;
        capabilities.onACPower = onAC;
        capabilities.batteryPercent = percent;
    }
    std::mutex m_mutex;
    DesktopToolsCapabilities capabilities;
};

} // namespace quarnvel::test
