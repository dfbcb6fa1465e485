/*
 * Converts a shortcut between a Qt key press, its stored JSON and the text shown to the user. A
 * press enters through from(), which finds the virtual key code, gathers the modifier bits,
 * derives the character and keeps the result only if valid() accepts it. decoded() checks just the
 * JSON's shape and number ranges, so a caller has to run valid() on what it returns. title() is
 * written from the stored character and not from the key code, so the two have to be set together.
 */
#include "app/DesktopShortcutBinding.h"

#include "app/ShortcutKeys.h"

#include <QKeyEvent>
#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include <limits>

namespace quarnvel {

namespace {

// valid() refuses a binding with a bit outside this mask, so a new modifier has to be added here
// too.
constexpr std::uint32_t allModifiers = DesktopShortcutBinding::command | DesktopShortcutBinding::shift
    | DesktopShortcutBinding::option | DesktopShortcutBinding::control;

// Counts characters as a reader sees them, not UTF-16 units: a letter followed by a combining
// accent is one. The finder answers -1 past the end, which ends the loop, and empty text gives 0.
int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool hasControlCharacter(const QString &text)
{
    // Whole code points are needed here, because half of a surrogate pair has a category of its
    // own.
    for (const char32_t scalar : text.toUcs4()) {
        // Format characters are invisible ones such as the zero-width joiner, which would make two
        // different labels look alike.
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

// Compares in 64 bits before narrowing, so 4294967296 is refused and does not wrap to 0. A number
// written with a fraction, such as 13.0, is no integer to the JSON library and is refused as well.
std::optional<std::uint32_t> unsigned32(const nlohmann::json &value)
{
    if (!value.is_number_integer())
        return std::nullopt;
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
            ? std::optional(static_cast<std::uint32_t>(value.get<std::uint64_t>()))
            : std::nullopt;
    // The parser stores non-negative integers as unsigned, so a parsed number that gets this far
    // is negative and fails the check below.
    const std::int64_t number = value.get<std::int64_t>();
    return number >= 0 && number <= std::numeric_limits<std::uint32_t>::max()
        ? std::optional(static_cast<std::uint32_t>(number))
        : std::nullopt;
}

// The label for a key code, taken from the fixed list first and from the key's keysym otherwise.
// An empty result means the key has no label, and valid() then refuses the binding, so from()
// cannot record such a key.
QString keyCharacter(std::uint32_t keyCode)
{
    switch (keyCode) {
    case DesktopShortcutBinding::escapeKey: return QStringLiteral("⎋");
    case 49: return QStringLiteral("Space");
    case 36: return QStringLiteral("↩");
    case 48: return QStringLiteral("⇥");
    case 123: return QStringLiteral("←");
    case 124: return QStringLiteral("→");
    case 125: return QStringLiteral("↓");
    case 126: return QStringLiteral("↑");
    default: break;
    }
    // Other keys are named by their unshifted character, upper-cased.
    const std::uint32_t symbol = ShortcutKeys::keysym(keyCode).value_or(0);
    // Printable ASCII keysyms equal their character codes: 0x77 is "w" and gives "W". The bounds
    // leave out the space and the delete character.
    if (symbol > 0x20 && symbol < 0x7f)
        return QString(QChar(symbol)).toUpper();
    // The offset from the first digit is the digit itself: 0xffb7 - 0xffb0 = 7 gives "7".
    if (symbol >= 0xffb0 && symbol <= 0xffb9) // the keypad's digits
        return QString(QChar(u'0' + (symbol - 0xffb0)));
    if (symbol >= 0xffaa && symbol <= 0xffaf) // the keypad's * + , - . /
        return QString(QChar(u'*' + (symbol - 0xffaa)));
    if (symbol == 0xffbd)
        return QStringLiteral("=");
    return {};
}

// A binding stores the character macOS shows for its key; the keys it shows as a glyph are
// named in words.
QString keyName(const QString &character)
{
    if (character == QStringLiteral("⎋"))
        return QStringLiteral("Esc");
    if (character == QStringLiteral("↩"))
        return QStringLiteral("Return");
    if (character == QStringLiteral("⇥"))
        return QStringLiteral("Tab");
    return character;
}

} // namespace

std::optional<DesktopShortcutAction> desktopShortcutAction(std::uint32_t rawValue)
{
    // The range check has to come before the cast, which would turn 0 or 5 into a value that
    // matches no enumerator. It has to grow with the enum.
    if (rawValue < 1 || rawValue > 4)
        return std::nullopt;
    return static_cast<DesktopShortcutAction>(rawValue);
}

QString accessibilityLabel(DesktopShortcutAction action)
{
    // There is no default case, so a compiler can warn when a new action lacks a label.
    switch (action) {
    case DesktopShortcutAction::stayAwake: return QObject::tr("Stay Awake shortcut");
    case DesktopShortcutAction::cleanScreen: return QObject::tr("Wipe Mode shortcut");
    case DesktopShortcutAction::mainWindow: return QObject::tr("Open Quarnvel shortcut");
    case DesktopShortcutAction::fanCooling: return QObject::tr("Cool Down shortcut");
    }
    return {};
}

// The modifiers come out in a fixed order, whatever order they were pressed in: the default for
// Stay Awake reads "Ctrl+Alt+Super+W".
QString DesktopShortcutBinding::title() const
{
    QString text;
    if (modifiers & control)
        text += QStringLiteral("Ctrl+");
    if (modifiers & option)
        text += QStringLiteral("Alt+");
    if (modifiers & shift)
        text += QStringLiteral("Shift+");
    if (modifiers & command)
        text += QStringLiteral("Super+");
    return text + keyName(character);
}

bool DesktopShortcutBinding::valid() const
{
    // Shift is allowed but does not count towards the two required modifiers: Ctrl+Shift+W counts
    // 1 and is refused, Ctrl+Alt+W counts 2 and passes.
    const int counted = ((modifiers & control) ? 1 : 0) + ((modifiers & option) ? 1 : 0) + ((modifiers & command) ? 1 : 0);
    return keyCode <= 127 && (modifiers & ~allModifiers) == 0 && counted >= 2 && !character.isEmpty()
        && graphemeCount(character) <= 8 && !hasControlCharacter(character);
}

std::string DesktopShortcutBinding::encoded() const
{
    // The library sorts object keys, so Ctrl+Alt+Super+W is stored as
    // {"character":"W","keyCode":13,"modifiers":6400}, where 6400 is 4096 + 2048 + 256.
    return nlohmann::json {{"keyCode", keyCode}, {"modifiers", modifiers}, {"character", character.toStdString()}}.dump();
}

std::optional<DesktopShortcutBinding> DesktopShortcutBinding::decoded(const std::string &json)
{
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so fails the next check.
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object() || !value.contains("keyCode") || !value.contains("modifiers") || !value.contains("character"))
        return std::nullopt;
    const auto keyCode = unsigned32(value["keyCode"]);
    const auto modifiers = unsigned32(value["modifiers"]);
    if (!keyCode || !modifiers || !value["character"].is_string())
        return std::nullopt;
    return DesktopShortcutBinding {*keyCode, *modifiers, QString::fromStdString(value["character"].get<std::string>())};
}

std::optional<DesktopShortcutBinding> DesktopShortcutBinding::from(const QKeyEvent &event)
{
    // The physical key where the event names it; Qt's key value follows Shift and the layout.
    const auto keyCode = event.nativeScanCode() != 0 ? ShortcutKeys::keyCodeOfX11(event.nativeScanCode())
                                                     : ShortcutKeys::keyCode(event.key());
    if (!keyCode)
        return std::nullopt;
    // Qt's Control is the Control key everywhere but macOS; Meta is the Super key.
    const Qt::KeyboardModifiers held = event.modifiers();
    std::uint32_t modifiers = 0;
    if (held & Qt::ControlModifier)
        modifiers |= control;
    if (held & Qt::AltModifier)
        modifiers |= option;
    if (held & Qt::MetaModifier)
        modifiers |= command;
    if (held & Qt::ShiftModifier)
        modifiers |= shift;
    // The character comes from the key code and not from the event's text, which Shift or Alt
    // could have changed. A press with too few modifiers is dropped by valid() below.
    DesktopShortcutBinding binding {*keyCode, modifiers, keyCharacter(*keyCode)};
    return binding.valid() ? std::optional(binding) : std::nullopt;
}

std::optional<DesktopShortcutBinding> DesktopShortcutBinding::defaultBinding(DesktopShortcutAction action)
{
    switch (action) {
    case DesktopShortcutAction::stayAwake: return DesktopShortcutBinding {13, control | option | command, QStringLiteral("W")};
    case DesktopShortcutAction::cleanScreen:
        return DesktopShortcutBinding {escapeKey, control | option | command, QStringLiteral("⎋")};
    default: return std::nullopt;
    }
}

} // namespace quarnvel
