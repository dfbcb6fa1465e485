/*
 * Links each shortcut action to a key combination, a stored setting and a desktop grab, all under
 * the action's raw number. Bindings can be read and changed before start(), but nothing is grabbed
 * until then.
 */
#pragma once

#include "app/DesktopShortcutBinding.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace quarnvel {

class GlobalHotKeys;
class PropertyListStore;

// The four global shortcuts: their stored bindings, their registration with the desktop
// and one callback per press. Main thread only.
class GlobalShortcutController : public QObject {
    Q_OBJECT
public:
    // Shares the settings store and takes sole ownership of the hot keys.
    GlobalShortcutController(
        std::shared_ptr<PropertyListStore> defaults, std::unique_ptr<GlobalHotKeys> hotKeys, QObject *parent = nullptr);
    // Defined in the source file, where the types behind the unique_ptr members are complete.
    ~GlobalShortcutController() override;

    // Stay Awake gives "settings.shortcut.1.v1"; the mark for a cleared shortcut adds ".off" to
    // it.
    [[nodiscard]] static std::string key(DesktopShortcutAction action);

    [[nodiscard]] const std::map<DesktopShortcutAction, DesktopShortcutBinding> &bindings() const { return m_bindings; }
    [[nodiscard]] const std::map<DesktopShortcutAction, QString> &failures() const { return m_failures; }
    [[nodiscard]] std::optional<DesktopShortcutBinding> binding(DesktopShortcutAction action) const;
    [[nodiscard]] bool isStarted() const { return m_started; }

    // Does nothing when already started, and may be called again after a failure or after stop().
    void start();
    void stop();
    // Nothing clears the shortcut; refusals land in failures().
    void set(std::optional<DesktopShortcutBinding> binding, DesktopShortcutAction action);
    // The handler must not be empty, because a press calls it unchecked.
    void setOnAction(std::function<void(DesktopShortcutAction)> onAction) { m_onAction = std::move(onAction); }

signals:
    void changed();

private:
    void registerAction(DesktopShortcutAction action);
    [[nodiscard]] static QString takenSentence();
    void dispatchPresses();

    std::shared_ptr<PropertyListStore> m_defaults;
    std::unique_ptr<GlobalHotKeys> m_hotKeys;
    std::map<DesktopShortcutAction, DesktopShortcutBinding> m_bindings;
    std::map<DesktopShortcutAction, QString> m_failures;
    std::function<void(DesktopShortcutAction)> m_onAction = [](DesktopShortcutAction) {};
    bool m_started = false;
    // Set only while started, and only if the hot keys offer a descriptor to watch.
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quarnvel
