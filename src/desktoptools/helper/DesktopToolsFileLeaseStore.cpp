#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"

#include "analyze/engine/AnalyzeFS.h"
#include "desktoptools/helper/DesktopToolsLeaseJson.h"
#include "desktoptools/helper/DesktopToolsPrivateFiles.h"
#include "desktoptools/helper/DesktopToolsProcessIdentity.h"
#include "foundation/JsonNesting.h"
#include "foundation/Uuid.h"
#include "platform/Sys.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fcntl.h>
#include <set>

namespace quarnvel {

namespace {

constexpr const char *journalName = "leases.json";
constexpr const char *guardianName = "guardian.json";

using DesktopToolsPrivateFiles::isPrivate;
using DesktopToolsPrivateFiles::isPrivateFile;
using DesktopToolsPrivateFiles::readExactly;

bool acceptable(const std::vector<DesktopToolsLease> &leases)
{
    if (leases.size() > DesktopToolsFileLeaseStore::maximumLeases)
        return false;
    std::set<Uuid> ids;
    for (const auto &lease : leases) {
        if (!lease.isValid() || !ids.insert(lease.id).second)
            return false;
    }
    return true;
}

} // namespace

std::string DesktopToolsFileLeaseStore::Guardian::encode() const
{
    return nlohmann::ordered_json {{"pid", pid}, {"startMicroseconds", startMicroseconds}, {"recordedAt", recordedAt}}
        .dump();
}

std::optional<DesktopToolsFileLeaseStore::Guardian> DesktopToolsFileLeaseStore::Guardian::decode(std::string_view bytes)
{
    if (!jsonNestingWithin(bytes, 1))
        return std::nullopt;
    const auto value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    const auto pid = value.find("pid");
    const auto start = value.find("startMicroseconds");
    const auto recorded = value.find("recordedAt");
    if (pid == value.end() || start == value.end() || recorded == value.end() || !pid->is_number_integer()
        || !start->is_number_unsigned() || !recorded->is_number())
        return std::nullopt;
    const auto pidNumber = pid->get<std::int64_t>();
    if (pidNumber < INT32_MIN || pidNumber > INT32_MAX || (pid->is_number_unsigned() && pid->get<std::uint64_t>() > INT32_MAX))
        return std::nullopt;
    return Guardian {static_cast<std::int32_t>(pidNumber), start->get<std::uint64_t>(), recorded->get<double>()};
}

bool DesktopToolsFileLeaseStore::Guardian::isTrusted(
    pid_t ownPID, double now, const DesktopToolsProcessIdentity &identity) const
{
    const double age = now - recordedAt;
    return pid > 1 && pid != ownPID && startMicroseconds != 0 && age >= 0 && age <= guardianTrustSeconds
        && identity.matches(pid, 0, startMicroseconds);
}

DesktopToolsFileLeaseStore::DesktopToolsFileLeaseStore(
    UniqueFd directory, std::uint32_t expectedUID, std::shared_ptr<DesktopToolsJournalFiles> files)
    : m_directory(std::move(directory))
    , m_expectedUID(expectedUID)
    , m_files(std::move(files))
{
}

DesktopToolsResult<DesktopToolsFileLeaseStore> DesktopToolsFileLeaseStore::open(
    const std::string &directory, std::uint32_t expectedUID, std::shared_ptr<DesktopToolsJournalFiles> files)
{
    auto folder = AnalyzeFS::openPhysical(FileUrl::directory(directory));
    if (!folder)
        return std::unexpected(DesktopToolsError::failed(folder.error().message()));
    const auto info = sys::fstat(folder->get());
    if (!info || !isPrivate(*info, expectedUID))
        return std::unexpected(DesktopToolsError::refused("The desktop-tool journal directory is not private and owned."));
    return DesktopToolsFileLeaseStore(std::move(*folder), expectedUID, std::move(files));
}

DesktopToolsResult<std::vector<DesktopToolsLease>> DesktopToolsFileLeaseStore::load()
{
    auto file = sys::openat(m_directory.get(), journalName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!file && file.error().code == ENOENT)
        return std::vector<DesktopToolsLease> {};
    if (!file)
        return std::unexpected(DesktopToolsError::failed("The desktop-tool lease journal could not be opened."));
    const auto info = sys::fstat(file->get());
    if (!info || !isPrivateFile(*info, m_expectedUID) || info->size > maximumJournalSize)
        return std::unexpected(DesktopToolsError::refused("The desktop-tool lease journal is unsafe."));
    const auto bytes = readExactly(file->get(), info->size);
    auto leases = bytes ? DesktopToolsLeaseJson::decodeJournal(*bytes) : std::nullopt;
    if (!leases || !acceptable(*leases))
        return std::unexpected(DesktopToolsError::refused("The desktop-tool lease journal is invalid."));
    return std::move(*leases);
}

DesktopToolsResult<void> DesktopToolsFileLeaseStore::save(const std::vector<DesktopToolsLease> &leases)
{
    if (!acceptable(leases))
        return std::unexpected(DesktopToolsError::refused("Too many or invalid desktop-tool leases."));
    const std::string bytes = DesktopToolsLeaseJson::encode(leases);
    if (bytes.size() > maximumJournalSize)
        return std::unexpected(DesktopToolsError::refused("The desktop-tool journal exceeds its bound."));
    return commit(bytes, journalName);
}

DesktopToolsResult<void> DesktopToolsFileLeaseStore::recordGuardian(const Guardian &guardian)
{
    if (guardian.pid <= 1 || guardian.startMicroseconds == 0 || !std::isfinite(guardian.recordedAt))
        return std::unexpected(DesktopToolsError::refused("Invalid guardian identity."));
    return commit(guardian.encode(), guardianName);
}

DesktopToolsResult<std::optional<DesktopToolsFileLeaseStore::Guardian>> DesktopToolsFileLeaseStore::guardian()
{
    auto file = sys::openat(m_directory.get(), guardianName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!file && file.error().code == ENOENT)
        return std::optional<Guardian> {};
    if (!file)
        return std::unexpected(DesktopToolsError::failed("The desktop-tool guardian could not be verified."));
    const auto info = sys::fstat(file->get());
    if (!info || !isPrivateFile(*info, m_expectedUID) || info->size < 1 || info->size > maximumGuardianSize)
        return std::unexpected(DesktopToolsError::refused("Unsafe guardian metadata."));
    const auto bytes = readExactly(file->get(), info->size);
    if (!bytes)
        return std::unexpected(DesktopToolsError::failed("The guardian identity could not be read."));
    auto record = Guardian::decode(*bytes);
    if (!record)
        return std::unexpected(DesktopToolsError::refused("The desktop-tool guardian record is invalid."));
    return record;
}

DesktopToolsResult<void> DesktopToolsFileLeaseStore::commit(std::string_view bytes, const std::string &target)
{
    if (target != journalName && target != guardianName)
        return std::unexpected(DesktopToolsError::refused("Invalid helper journal name."));
    const std::string temporary = "leases-" + Uuid::random().toString();
    auto file = m_files->createTemporary(m_directory.get(), temporary);
    if (!file)
        return std::unexpected(DesktopToolsError::failed("A private desktop-tool journal could not be created."));
    const auto abandon = [&](const char *sentence) {
        file->reset();
        (void)m_files->remove(m_directory.get(), temporary);
        return std::unexpected(DesktopToolsError::failed(sentence));
    };
    if (!m_files->writeAll(file->get(), bytes))
        return abandon("The desktop-tool journal could not be saved.");
    if (!m_files->flush(file->get()) || !m_files->rename(m_directory.get(), temporary, target))
        return abandon("The desktop-tool journal could not be committed.");
    if (!m_files->flushFolder(m_directory.get())) {
        // The new content is in place; only its durability is unconfirmed.
        return std::unexpected(DesktopToolsError::failed("The desktop-tool journal could not be committed."));
    }
    return {};
}

} // namespace quarnvel
