/*
 * Keeps each action's binding, its stored setting and its grab on the desktop in step. The
 * constructor loads the bindings, start() grabs them, and set() stores a single change and
 * registers it again. Presses and refusals arrive through a socket notifier, and dispatchPresses()
 * turns their numbers back into actions. Whatever fails is kept as a sentence per action, and
 * changed() tells listeners to read it.
 */
#include "app/GlobalShortcutController.h"

#include "app/ShortcutKeys.h"
#include "platform/GlobalHotKeys.h"
#include "platform/PropertyListStore.h"

#include <QSocketNotifier>

namespace quarnvel {

GlobalShortcutController::GlobalShortcutController(
    std::shared_ptr<PropertyListStore> defaults, std::unique_ptr<GlobalHotKeys> hotKeys, QObject *parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_hotKeys(std::move(hotKeys))
{
    for (const DesktopShortcutAction action : allDesktopShortcutActions) {
        const std::string name = key(action);
        if (const auto stored = m_defaults->value(name)) {
            // Anything unreadable leaves the shortcut off, never at its default.
            const PlistData *data = stored->get<PlistData>();
            const auto binding = data ? DesktopShortcutBinding::decoded(data->bytes) : std::nullopt;
            if (binding && binding->valid())
                m_bindings[action] = *binding;
            continue;
        }
        // This mark tells a cleared shortcut from one never touched. set() removes the stored
        // value when clearing, so without the mark the default would come back at the next launch.
        const auto off = m_defaults->value(name + ".off");
        const bool *cleared = off ? off->get<bool>() : nullptr;
        if (cleared && *cleared)
            continue;
        if (const auto fallback = DesktopShortcutBinding::defaultBinding(action))
            m_bindings[action] = *fallback;
    }
}

GlobalShortcutController::~GlobalShortcutController()
{
    stop();
}

std::string GlobalShortcutController::key(DesktopShortcutAction action)
{
    return "settings.shortcut." + std::to_string(static_cast<std::uint32_t>(action)) + ".v1";
}

std::optional<DesktopShortcutBinding> GlobalShortcutController::binding(DesktopShortcutAction action) const
{
    const auto found = m_bindings.find(action);
    return found == m_bindings.end() ? std::nullopt : std::optional(found->second);
}

void GlobalShortcutController::start()
{
    if (m_started)
        return;
    // On failure m_started stays false, so a later start() tries again. Until then each bound
    // action carries the sentence with the status number.
    if (const int status = m_hotKeys->start(); status != 0) {
        for (const auto &[action, binding] : m_bindings)
            m_failures[action] = tr("Shortcuts aren't available right now (%1).").arg(status);
        emit changed();
        return;
    }
    m_started = true;
    if (const int descriptor = m_hotKeys->eventDescriptor(); descriptor >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &GlobalShortcutController::dispatchPresses);
    }
    // m_started has to be true by now, because registerAction() grabs nothing before that.
    for (const DesktopShortcutAction action : allDesktopShortcutActions)
        registerAction(action);
    emit changed();
}

void GlobalShortcutController::stop()
{
    // The notifier goes first, so that it does not watch a descriptor the hot keys may close while
    // stopping.
    m_notifier.reset();
    m_hotKeys->stop();
    m_started = false;
}

// Serves a new, a changed and a cleared binding alike: the old grab and the old failure go first,
// then the current binding is grabbed if there is one. Before start() it ends after that clean-up,
// and start() does the grabbing later.
void GlobalShortcutController::registerAction(DesktopShortcutAction action)
{
    const auto id = static_cast<std::uint32_t>(action);
    m_hotKeys->release(id);
    m_failures.erase(action);
    const auto found = m_bindings.find(action);
    if (!m_started || found == m_bindings.end())
        return;
    const auto keysym = ShortcutKeys::keysym(found->second.keyCode);
    // A key with no keysym cannot be grabbed and is reported with the same sentence as a
    // combination in use.
    if (!keysym || !m_hotKeys->grab(id, *keysym, found->second.modifiers))
        m_failures[action] = takenSentence();
}

QString GlobalShortcutController::takenSentence()
{
    return tr("Another app or the system is using this shortcut. Choose another.");
}

void GlobalShortcutController::set(std::optional<DesktopShortcutBinding> binding, DesktopShortcutAction action)
{
    const std::string name = key(action);
    if (!binding) {
        m_bindings.erase(action);
        (void)m_defaults->removeValue(name); // the settings store reports nothing back
        (void)m_defaults->setValue(name + ".off", true);
        registerAction(action);
        emit changed();
        return;
    }
    if (!binding->valid())
        return;
    // Only key code and modifiers are compared, so a different stored character does not hide a
    // clash. On a clash the action keeps its former binding, both in memory and in the settings.
    for (const auto &[other, existing] : m_bindings) {
        if (other != action && existing.sameKeys(*binding)) {
            m_failures[action] = tr("This shortcut is already used by another tool.");
            emit changed();
            return;
        }
    }
    m_bindings[action] = *binding;
    (void)m_defaults->setValue(name, PlistData {binding->encoded()});
    (void)m_defaults->setValue(name + ".off", false);
    registerAction(action);
    emit changed();
}

void GlobalShortcutController::dispatchPresses()
{
    // Refusals are gathered first, so that several of them cause a single changed().
    bool refused = false;
    for (const std::uint32_t id : m_hotKeys->takeRefusals()) {
        const auto action = desktopShortcutAction(id);
        // A refusal can arrive after its shortcut was cleared; it is then dropped, so an action
        // without a binding shows no failure.
        if (action && m_bindings.contains(*action)) {
            m_failures[*action] = takenSentence();
            refused = true;
        }
    }
    if (refused)
        emit changed();
    for (const std::uint32_t id : m_hotKeys->takePresses()) {
        // Queued, so the action never runs inside the event read.
        if (const auto action = desktopShortcutAction(id))
            QMetaObject::invokeMethod(this, [this, action = *action] { m_onAction(action); }, Qt::QueuedConnection);
    }
}

} // namespace quarnvel
