/*
 * Answers controller calls from Linux sysfs files. Opening scans the hwmon chips and the battery
 * once and builds a key table; each later call finds its key there and reads or writes the
 * attribute behind it at that moment. Keys refer to fans and sensors by index, and those to chips,
 * so the lists must keep their order after the scan. Fans driven by duty also use a record on
 * disk, which keeps what sysfs cannot: the earlier control setting and the exact target asked for.
 * A refused key is reported inside the reply frame, a malformed frame or a call before opening in
 * the call result.
 */
#include "desktoptools/helper/SysfsSmcTransport.h"

#include "desktoptools/helper/DesktopFanControlRecord.h"
#include "desktoptools/helper/DesktopSMCValue.h"
#include "platform/PowerSources.h"
#include "platform/Sys.h"
#include "platform/SysfsAttribute.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <set>
#include <tuple>

namespace quarnvel {

namespace {

using namespace DesktopSMCWire;

// Firmware result bytes of this back-end; only zero means success.
enum FirmwareResult : std::uint8_t { keyMissing = 1, unreadable = 2, writeRefused = 3, badCommand = 4 };
// The transport's own refusal of a frame that is not one.
constexpr std::uint32_t invalidFrame = 22;

constexpr std::size_t maximumChips = 64;
constexpr std::size_t maximumChipFiles = 4096;
constexpr int maximumChannels = 32;
constexpr std::int64_t fullDuty = 255;
constexpr std::int64_t manualControl = 1;
constexpr std::int64_t automaticControl = 2; // the kernel's "automatic" for most drivers
// One character per sensor keeps key names at four characters and limits each of the two sensor
// groups to 36 keys.
constexpr std::string_view sensorDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Temperatures are published only for chips named in these two sets; fans are taken from chips of
// any name.
const std::set<std::string> processorChips {"coretemp", "k10temp", "zenpower", "cpu_thermal"};
const std::set<std::string> graphicsChips {"amdgpu", "radeon", "nouveau"};

enum class Source { keyCount, fanCount, fanActual, fanMinimum, fanMaximum, fanMode, fanTarget, chargeLimit, temperature };
enum class ChargeRoute { threshold, behaviour };

struct Chip {
    std::string devicePath;
    std::string name;
    UniqueFd folder;
};

struct Fan {
    std::size_t chip = 0;
    std::string channel; // the number in fanN_* and pwmN*
    bool hasTarget = false;
    bool controllable = false; // pwmN and pwmN_enable are there and writable
    std::string identity; // stable name for the record
};

struct Sensor {
    std::size_t chip = 0;
    std::string input; // tempN_input
};

// One row of the table. The item is an index into fans or sensors, depending on the source, and
// stays 0 where the source needs none. The length is what a value read or written must match.
struct Key {
    std::string name;
    std::string type;
    std::size_t length = 0;
    Source source = Source::keyCount;
    std::size_t item = 0;
};

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> floatBytes(const std::string &key, double number)
{
    // The four zero bytes only supply the size for the encoder to fill; a number it cannot encode
    // gives no value.
    auto value = DesktopSMCValue {key, "flt ", Bytes(4)}.replacingNumber(number);
    return value ? std::optional(std::move(value->bytes)) : std::nullopt;
}

std::optional<double> floatNumber(const Bytes &bytes)
{
    return DesktopSMCValue {"", "flt ", bytes}.number();
}

Bytes bigEndianWord(std::uint32_t value)
{
    // Most significant byte first: 258 becomes 0, 0, 1, 2.
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

bool writeAttribute(int dirFd, const std::string &name, const std::string &text)
{
    // Truncating, as a shell redirection does: sysfs ignores it, a plain file needs it.
    auto file = sys::openat(dirFd, name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return false;
    // The type is checked on the open descriptor, so it concerns the same file that is written.
    // O_NOFOLLOW has already refused a symbolic link as the last path part, and O_NONBLOCK keeps
    // the open from waiting on a FIFO.
    const auto info = sys::fstat(file->get());
    return info && info->isRegular() && sys::writeAll(file->get(), text).has_value();
}

// The channel numbers N of a chip's files named prefix + N + suffix, in numeric order.
std::vector<std::string> channels(
    const std::vector<sys::DirectoryEntry> &names, std::string_view prefix, std::string_view suffix)
{
    std::vector<int> numbers;
    for (const sys::DirectoryEntry &entry : names) {
        const std::string_view name = entry.name;
        // The size test leaves at least one character between prefix and suffix: "fan_input" has 9
        // characters, exactly 3 plus 6, and is skipped.
        if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size())
            continue;
        // For "fan1_input" the middle is "1". Converting the number back to text must give the
        // same characters, so "fan01_input" is dropped instead of yielding channel 1 a second
        // time.
        const auto number = sysfs::parseInteger(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
        if (number && *number > 0 && *number <= maximumChannels
            && std::to_string(*number) == name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))
            numbers.push_back(static_cast<int>(*number));
    }
    // Sorting numbers rather than text puts channel 2 before channel 10.
    std::ranges::sort(numbers);
    std::vector<std::string> result;
    for (const int number : numbers)
        result.push_back(std::to_string(number));
    return result;
}

// The device a chip belongs to: its folder's path without the trailing "hwmon/hwmonN",
// whose number changes between boots while the device path does not.
std::string devicePath(std::string path)
{
    // "/devices/x/hwmon/hwmon3" first loses "/hwmon3" and then "/hwmon", which leaves
    // "/devices/x". A path whose last part is not hwmon and a number is returned unchanged.
    const auto slash = path.rfind('/');
    const std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (slash != std::string::npos && last.starts_with("hwmon") && sysfs::parseInteger(last.substr(5))) {
        path.resize(slash);
        if (path.ends_with("/hwmon"))
            path.resize(path.size() - 6);
    }
    return path;
}

} // namespace

// Everything one scan found, with the folders held open for later reads and writes. The layout is
// a reference to the transport's own member, so this object must not outlive the transport.
struct SysfsSmcTransport::Hardware {
    const DesktopToolsLayout &layout;
    std::vector<Chip> chips;
    std::vector<Fan> fans;
    std::vector<Sensor> sensors;
    UniqueFd battery;
    std::optional<ChargeRoute> chargeRoute;
    std::vector<Key> keys;

    explicit Hardware(const DesktopToolsLayout &layout) : layout(layout) { }

    // Appends to the lists without clearing them, so it has to run once on a fresh object.
    void discover();
    [[nodiscard]] const Key *find(std::string_view name) const;
    [[nodiscard]] std::optional<Bytes> read(const Key &key) const;
    [[nodiscard]] bool write(const Key &key, const Bytes &bytes) const;

private:
    [[nodiscard]] int folder(const Fan &fan) const { return chips[fan.chip].folder.get(); }
    [[nodiscard]] std::optional<double> fanAttribute(const Fan &fan, const std::string &suffix, double fallback) const;
    [[nodiscard]] std::optional<std::int64_t> mode(const Fan &fan) const;
    [[nodiscard]] std::optional<double> target(const Fan &fan) const;
    [[nodiscard]] std::optional<Bytes> chargeLimit() const;
    [[nodiscard]] bool writeMode(const Fan &fan, double mode) const;
    [[nodiscard]] bool writeTarget(const Fan &fan, double target) const;
    [[nodiscard]] bool writeChargeLimit(const Bytes &bytes) const;
    void addKey(std::string name, std::string type, std::size_t length, Source source, std::size_t item = 0)
    {
        keys.push_back({std::move(name), std::move(type), length, source, item});
    }
};

void SysfsSmcTransport::Hardware::discover()
{
    for (sysfs::ClassEntry &entry : sysfs::classEntries(layout.sysfsRoot, "hwmon", "hwmon", maximumChips)) {
        const auto name = sysfs::attribute(entry.folder.get(), "name");
        // A chip without a readable name is kept under an empty one; it can still provide fans,
        // but no temperatures.
        chips.push_back({devicePath(entry.devicePath), name.value_or(""), std::move(entry.folder)});
    }
    // hwmon numbers can change between boots, so chips are ordered by device path and name to keep
    // fan and sensor numbering steady. This must come before the loop below, which stores
    // positions in the sorted list.
    std::ranges::sort(chips, [](const Chip &a, const Chip &b) {
        return std::tie(a.devicePath, a.name) < std::tie(b.devicePath, b.name);
    });

    for (std::size_t c = 0; c < chips.size(); ++c) {
        const int dir = chips[c].folder.get();
        const auto names = sys::listDirectory(dir, maximumChipFiles);
        if (!names)
            continue;
        for (const std::string &channel : channels(*names, "fan", "_input")) {
            // The fan limit ends only this inner loop, so the temperatures of this chip and of
            // later ones are still collected.
            if (fans.size() == maximumFans)
                break;
            const std::string pwm = "pwm" + channel;
            // Both pwm files must be writable, since control needs the mode and the duty. The
            // identity joins device path, chip name and pwm channel, and avoids the hwmon number
            // so that a saved record still finds its fan after a reboot.
            fans.push_back({c, channel, sysfs::attribute(dir, "fan" + channel + "_target").has_value(),
                sysfs::ownerWritable(dir, pwm) && sysfs::ownerWritable(dir, pwm + "_enable"),
                chips[c].devicePath + "/" + chips[c].name + "/" + pwm});
        }
        if (processorChips.contains(chips[c].name) || graphicsChips.contains(chips[c].name)) {
            for (const std::string &channel : channels(*names, "temp", "_input"))
                sensors.push_back({c, "temp" + channel + "_input"});
        }
    }

    if (const auto name = PowerSources(layout.sysfsRoot).internalBattery()) {
        auto supply = sys::openat(AT_FDCWD, layout.sysfsRoot + "/class/power_supply/" + *name, O_RDONLY | O_DIRECTORY);
        if (supply) {
            battery = std::move(*supply);
            // The threshold is preferred when the battery offers both files. With neither readable
            // there is no route, and the charge key below is left out.
            if (sysfs::attribute(battery.get(), "charge_control_end_threshold"))
                chargeRoute = ChargeRoute::threshold;
            else if (sysfs::attribute(battery.get(), "charge_behaviour"))
                chargeRoute = ChargeRoute::behaviour;
        }
    }

    // The order of these calls is the order in which keys are listed by index. The key count
    // includes itself: two fans, no charge route and no sensors make 2 + 2 * 5 = 12 keys.
    addKey("#KEY", "ui32", 4, Source::keyCount);
    addKey("FNum", "ui8 ", 1, Source::fanCount);
    for (std::size_t i = 0; i < fans.size(); ++i) {
        // The fan number has to stay a single digit for the name to fit in four characters.
        const std::string prefix = "F" + std::to_string(i);
        addKey(prefix + "Ac", "flt ", 4, Source::fanActual, i);
        addKey(prefix + "Md", "ui8 ", 1, Source::fanMode, i);
        addKey(prefix + "Mn", "flt ", 4, Source::fanMinimum, i);
        addKey(prefix + "Mx", "flt ", 4, Source::fanMaximum, i);
        addKey(prefix + "Tg", "flt ", 4, Source::fanTarget, i);
    }
    if (chargeRoute)
        addKey("CHTE", "ui32", 4, Source::chargeLimit);
    std::size_t processor = 0, graphics = 0;
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const bool isProcessor = processorChips.contains(chips[sensors[i].chip].name);
        std::size_t &count = isProcessor ? processor : graphics;
        // Each group counts for itself, so the third processor sensor is Tp02 even when graphics
        // sensors come between. Sensors beyond the last digit get no key.
        if (count < sensorDigits.size())
            addKey(std::string(isProcessor ? "Tp0" : "Tg0") + sensorDigits[count++], "flt ", 4, Source::temperature, i);
    }
}

const Key *SysfsSmcTransport::Hardware::find(std::string_view name) const
{
    // The pointer leads into the key list and holds only until that list changes.
    const auto key = std::ranges::find(keys, name, &Key::name);
    return key == keys.end() ? nullptr : &*key;
}

std::optional<double> SysfsSmcTransport::Hardware::fanAttribute(
    const Fan &fan, const std::string &suffix, double fallback) const
{
    const std::string name = "fan" + fan.channel + suffix;
    const auto text = sysfs::attribute(folder(fan), name);
    // The fallback stands for an attribute that could not be read; one that is there but malformed
    // or negative counts as unreadable instead.
    if (!text)
        return fallback;
    const auto value = sysfs::parseInteger(*text);
    return value && *value >= 0 ? std::optional<double>(*value) : std::nullopt;
}

std::optional<std::int64_t> SysfsSmcTransport::Hardware::mode(const Fan &fan) const
{
    if (!fan.controllable)
        return 2; // listed, but nothing here drives it
    const auto enable = sysfs::integerAttribute(folder(fan), "pwm" + fan.channel + "_enable");
    if (!enable)
        return std::nullopt;
    // Only the kernel's value 1 is manual. A fan with enable 2 or 5 reports 0, because whatever
    // drives it is not this back-end.
    return *enable == manualControl ? 1 : 0;
}

std::optional<double> SysfsSmcTransport::Hardware::target(const Fan &fan) const
{
    // Fans with a target file report the kernel's own figure and need neither the mode nor the
    // record.
    if (fan.hasTarget)
        return fanAttribute(fan, "_target", 0);
    const auto currentMode = mode(fan);
    // Without manual control there is no target, which reads as 0; a mode that could not be read
    // stays unreadable rather than passing for 0.
    if (currentMode != 1)
        return currentMode ? std::optional<double>(0) : std::nullopt;
    const auto duty = sysfs::integerAttribute(folder(fan), "pwm" + fan.channel);
    const auto maximum = fanAttribute(fan, "_max", 0);
    if (!duty || *duty < 0 || *duty > fullDuty || !maximum)
        return std::nullopt;
    // The last target written stands while the duty still is the one written for it;
    // a duty another writer set shows as the speed it stands for.
    if (const auto record = DesktopFanControlRecord::load(layout)) {
        const auto entry = record->fans.find(fan.identity);
        if (entry != record->fans.end() && entry->second.target && entry->second.duty == *duty)
            return entry->second.target;
    }
    // A duty of 128 with a maximum of 3000 gives 128 * 3000 / 255, about 1506.
    return static_cast<double>(*duty) * *maximum / fullDuty;
}

std::optional<Bytes> SysfsSmcTransport::Hardware::chargeLimit() const
{
    static const Bytes released {0, 0, 0, 0};
    // The 1 sits in the first byte, unlike the key count, whose lowest byte comes last. Reading
    // and writing the charge key must agree on this pattern.
    static const Bytes held {1, 0, 0, 0};
    // A limit or behaviour that other software set counts as held by another controller.
    if (chargeRoute == ChargeRoute::threshold) {
        const auto limit = sysfs::integerAttribute(battery.get(), "charge_control_end_threshold");
        if (!limit || *limit < 0 || *limit > 100)
            return std::nullopt;
        // Only a limit of 100 counts as released; 80 and 60 both read as held.
        return *limit == 100 ? released : held;
    }
    const auto text = sysfs::attribute(battery.get(), "charge_behaviour");
    const auto behaviour = text ? sysfs::selectedChoice(*text) : std::nullopt;
    if (!behaviour)
        return std::nullopt;
    return *behaviour == "auto" ? released : held;
}

std::optional<Bytes> SysfsSmcTransport::Hardware::read(const Key &key) const
{
    // Passes a missing number through, so a failed sysfs read ends up as the unreadable result of
    // the call.
    const auto asFloat = [&](std::optional<double> number) -> std::optional<Bytes> {
        return number ? floatBytes(key.name, *number) : std::nullopt;
    };
    switch (key.source) {
    case Source::keyCount: return bigEndianWord(static_cast<std::uint32_t>(keys.size()));
    case Source::fanCount: return Bytes {static_cast<std::uint8_t>(fans.size())};
    case Source::fanActual: {
        const auto speed = sysfs::integerAttribute(folder(fans[key.item]), "fan" + fans[key.item].channel + "_input");
        return speed && *speed >= 0 ? asFloat(static_cast<double>(*speed)) : std::nullopt;
    }
    case Source::fanMinimum: return asFloat(fanAttribute(fans[key.item], "_min", 0));
    case Source::fanMaximum: return asFloat(fanAttribute(fans[key.item], "_max", 0));
    case Source::fanMode: {
        const auto value = mode(fans[key.item]);
        return value ? std::optional(Bytes {static_cast<std::uint8_t>(*value)}) : std::nullopt;
    }
    case Source::fanTarget: return asFloat(target(fans[key.item]));
    case Source::chargeLimit: return chargeLimit();
    case Source::temperature: {
        const Sensor &sensor = sensors[key.item];
        const auto milli = sysfs::integerAttribute(chips[sensor.chip].folder.get(), sensor.input);
        // The kernel gives thousandths of a degree, so 45500 becomes 45.5. A negative reading is
        // treated as unreadable.
        return milli && *milli >= 0 ? asFloat(static_cast<double>(*milli) / 1000) : std::nullopt;
    }
    }
    return std::nullopt;
}

bool SysfsSmcTransport::Hardware::writeMode(const Fan &fan, double value) const
{
    // A record that cannot be loaded blocks the change in both directions, since the value to
    // restore would be unknown.
    auto record = DesktopFanControlRecord::load(layout);
    if (!fan.controllable || !record)
        return false;
    const std::string enableName = "pwm" + fan.channel + "_enable";
    // Adds an empty entry when the fan has none; nothing reaches the disk until save is called.
    DesktopFanControlRecord::Entry &entry = record->fans[fan.identity];
    if (value == 1) {
        const auto enable = sysfs::integerAttribute(folder(fan), enableName);
        if (!enable)
            return false;
        // What to put back is on disk before the fan leaves the kernel's control.
        if (!entry.enable && *enable != manualControl) {
            // With enable at 5, the first manual request saves 5 and writes 1. A repeated request
            // finds the saved value and leaves it alone, so releasing the fan puts back 5 and not
            // 1. A fan that was already manual gets no saved value and is released to 2.
            entry.enable = *enable;
            if (!record->save(layout))
                return false;
        }
        return writeAttribute(folder(fan), enableName, std::to_string(manualControl));
    }
    // The value test comes first, so a mode other than 0 or 1 is refused before anything is
    // written.
    if (value != 0 || !writeAttribute(folder(fan), enableName, std::to_string(entry.enable.value_or(automaticControl))))
        return false;
    // The entry goes only after the fan was released; if that write fails, the saved value is
    // still there for another try.
    record->fans.erase(fan.identity);
    return record->save(layout);
}

bool SysfsSmcTransport::Hardware::writeTarget(const Fan &fan, double value) const
{
    if (!fan.controllable)
        return false;
    // The target file takes whole numbers, so 2400.6 is written as 2401. No record is needed, as
    // the kernel keeps this target itself.
    if (fan.hasTarget)
        return writeAttribute(folder(fan), "fan" + fan.channel + "_target", std::to_string(std::llround(value)));
    auto record = DesktopFanControlRecord::load(layout);
    const auto currentMode = mode(fan);
    if (!record || !currentMode)
        return false;
    DesktopFanControlRecord::Entry &entry = record->fans[fan.identity];
    if (*currentMode != 1) {
        // Under automatic control the only target is none.
        if (value != 0)
            return false;
        // Only the target and duty are forgotten; a saved enable value stays for the release to
        // restore.
        entry.target.reset();
        entry.duty.reset();
        return record->save(layout);
    }
    const auto maximum = fanAttribute(fan, "_max", 0);
    // Without a positive maximum a speed cannot be turned into a share of full duty.
    if (!maximum || *maximum <= 0)
        return false;
    // Rounding up keeps the duty from falling below the share asked for: 1500 of 3000 is 127.5 and
    // becomes 128. The clamp turns 4000 of 3000, which would be 340, into 255, and a negative
    // target into 0.
    const auto duty = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(value / *maximum * fullDuty)), 0, fullDuty);
    entry.target = value;
    entry.duty = duty;
    // The exact target is saved before the duty is written, so 1500 reads back as 1500 rather than
    // 1506. If the duty write fails, target() ignores the new entry as long as the fan's old duty
    // differs from it.
    return record->save(layout) && writeAttribute(folder(fan), "pwm" + fan.channel, std::to_string(duty));
}

bool SysfsSmcTransport::Hardware::writeChargeLimit(const Bytes &bytes) const
{
    // Just the two patterns that chargeLimit() returns are accepted; any other bytes are refused
    // without a write.
    const bool hold = bytes == Bytes {1, 0, 0, 0};
    if (!hold && bytes != Bytes {0, 0, 0, 0})
        return false;
    if (chargeRoute == ChargeRoute::threshold)
        return writeAttribute(battery.get(), "charge_control_end_threshold", hold ? "80" : "100");
    // Reaching this line means the behaviour route, because the charge key exists only when a
    // route was found.
    return writeAttribute(battery.get(), "charge_behaviour", hold ? "inhibit-charge" : "auto");
}

bool SysfsSmcTransport::Hardware::write(const Key &key, const Bytes &bytes) const
{
    switch (key.source) {
    case Source::fanMode: return bytes.size() == 1 && writeMode(fans[key.item], bytes[0]);
    case Source::fanTarget: {
        const auto number = floatNumber(bytes);
        return number && writeTarget(fans[key.item], *number);
    }
    case Source::chargeLimit: return writeChargeLimit(bytes);
    // Counts, limits, measured speeds and temperatures are read-only, and the caller reports this
    // as a refused write.
    default: return false;
    }
}

SysfsSmcTransport::SysfsSmcTransport(DesktopToolsLayout layout)
    : m_layout(std::move(layout))
{
}

// Defined here because destroying the owned Hardware needs its complete type.
SysfsSmcTransport::~SysfsSmcTransport() = default;

std::optional<SmcTransport::OpenFailure> SysfsSmcTransport::open()
{
    // Only a sysfs root that cannot be opened counts as a missing service. A machine without fans
    // or battery still opens, with a shorter key table.
    if (!sys::openat(AT_FDCWD, m_layout.sysfsRoot, O_RDONLY | O_DIRECTORY))
        return OpenFailure {true, 0};
    // Opening again replaces the whole table, which drops the old descriptors and picks up devices
    // that have changed.
    m_hardware = std::make_unique<Hardware>(m_layout);
    m_hardware->discover();
    return std::nullopt;
}

SmcTransport::Reply SysfsSmcTransport::call(const SmcFrame &input)
{
    if (input.size() != frameSize || !m_hardware)
        return {invalidFrame, {}};
    // The reply starts as zeros with the first four bytes of the request copied in, so fields that
    // a command does not set stay zero.
    SmcFrame output(frameSize, 0);
    std::copy_n(input.begin(), 4, output.begin());
    // The lambda refers to output, so whatever was put into the frame before it is called becomes
    // part of the reply. The call result stays 0 even for a refusal, which shows only in the
    // frame's result byte.
    const auto answer = [&](std::uint8_t result) { output[resultOffset] = result; return Reply {0, output}; };

    // Handled before the name lookup, because this request identifies its key by position.
    // Positions start at 0 and the first one past the end answers keyMissing, which lets a caller
    // walk the table.
    if (input[commandOffset] == keyAtIndexCommand) {
        const std::uint32_t index = word(input, indexOffset);
        if (index >= m_hardware->keys.size())
            return answer(keyMissing);
        putFourCharacters(output, keyOffset, m_hardware->keys[index].name);
        return answer(0);
    }
    const Key *key = m_hardware->find(fourCharacters(input, keyOffset));
    if (!key)
        return answer(keyMissing);
    switch (input[commandOffset]) {
    case keyInformation:
        putWord(output, sizeOffset, static_cast<std::uint32_t>(key->length));
        putFourCharacters(output, typeOffset, key->type);
        return answer(0);
    case readValue: {
        const auto bytes = m_hardware->read(*key);
        // A value of the wrong length is never sent, so the size announced in the reply matches
        // the bytes copied.
        if (!bytes || bytes->size() != key->length)
            return answer(unreadable);
        putWord(output, sizeOffset, static_cast<std::uint32_t>(key->length));
        putFourCharacters(output, typeOffset, key->type);
        std::ranges::copy(*bytes, output.begin() + valueOffset);
        return answer(0);
    }
    case writeValue: {
        // The size must match the table before any bytes are taken, so a short or long value
        // cannot reach an attribute.
        if (input[sizeOffset] != key->length)
            return answer(writeRefused);
        const Bytes bytes(input.begin() + valueOffset, input.begin() + valueOffset + key->length);
        return answer(m_hardware->write(*key, bytes) ? 0 : writeRefused);
    }
    default: return answer(badCommand);
    }
}

} // namespace quarnvel
