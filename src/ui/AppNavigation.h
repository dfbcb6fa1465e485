#pragma once

#include "ui/AppPage.h"
#include "ui/MoreAction.h"
#include "ui/ScopeTopic.h"

#include <QObject>

#include <functional>
#include <optional>

namespace quarnvel {

// What the shell asks of the model that owns the navigation; its rules (refusals, the
// freeze while a plan awaits confirmation) are the model's.
struct ShellHooks {
    std::function<void(MoreAction)> perform = [](MoreAction) {};
    std::function<void(ScopeTopic)> present = [](ScopeTopic) {};
    std::function<bool()> hasPendingPlan = [] { return false; };
    std::function<bool()> showAI = [] { return false; };
    std::function<bool()> canCheckForUpdates = [] { return false; };
    // The page's Escape cases, run when no sheet is open and no plan is pending.
    std::function<void()> exitCommand = [] {};
};

// The page and sheet state of the main window, owned by the root model; views read it
// and write it directly, as the sidebar and the sheets do.
class AppNavigation : public QObject {
    Q_OBJECT
public:
    explicit AppNavigation(QObject *parent = nullptr);

    [[nodiscard]] AppPage page() const { return m_page; }
    void setPage(AppPage page);
    [[nodiscard]] bool aiVisible() const { return m_aiVisible; }
    void setAiVisible(bool visible);
    [[nodiscard]] std::optional<ScopeTopic> scope() const { return m_scope; }
    void setScope(std::optional<ScopeTopic> scope);
    [[nodiscard]] bool isQuitting() const { return m_quitting; }
    void setQuitting(bool quitting);

    [[nodiscard]] ShellHooks &hooks() { return m_hooks; }
    [[nodiscard]] const ShellHooks &hooks() const { return m_hooks; }

signals:
    void pageChanged();
    void scopeChanged();
    void quittingChanged();

private:
    AppPage m_page = AppPage::clean;
    bool m_aiVisible = false;
    std::optional<ScopeTopic> m_scope;
    bool m_quitting = false;
    ShellHooks m_hooks;
};

} // namespace quarnvel
