#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsFixture.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/check/AppsUpdateHosts.h"
#include "foundation/Date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quarnvel::test {

// The moment the update tests check and review at.
inline const Date clock = Date {} + std::chrono::seconds(1'900'000'000);

// Outside hosts of the update sources, all under names no real service answers.
inline AppsUpdateHosts testHosts()
{
    return {"lookup.test", "store.test", "code.test", "catalog.test", "static.test"};
}

// The inventory's record of a fixture bundle, read through the same metadata reader.
inline AppsApplication inventoried(const std::string &bundle, const AppsConfiguration &configuration)
{
    const auto metadata = AppsFS::metadata(bundle, configuration);
    EXPECT_TRUE(metadata) << bundle;
    AppsApplication application;
    application.id = bundle;
    application.url = bundle;
    application.displayName = bundle.substr(bundle.rfind('/') + 1);
    if (metadata) {
        application.bundleID = metadata->bundleID;
        application.version = metadata->version;
        application.metadataIsComplete = metadata->isComplete;
        application.metadataDigest = metadata->sha256;
    }
    return application;
}

// The row of an application the check found a newer version for, from a source of this kind.
inline AppsUpdateEntry availableEntry(const AppsApplication &application, AppsUpdateSourceKind kind)
{
    AppsUpdateEntry entry;
    entry.id = application.id;
    entry.application = application;
    entry.status = AppsUpdateCheckStatus::available;
    entry.installedVersion = application.version;
    entry.availableVersion = "2.0";
    entry.source = AppsUpdateSource {};
    entry.source->kind = kind;
    entry.source->appURL = application.url;
    return entry;
}

// A fetch answered from a table keyed by address; every request is recorded, and an
// address the table lacks fails as an unreachable server.
class FakeFetch {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };

    void route(const std::string &address, Reply reply)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->routes[address] = std::move(reply);
    }
    [[nodiscard]] std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->requests;
    }
    [[nodiscard]] AppsUpdateFetch function() const
    {
        return [state = m_state](const AppsUpdateURL &url, std::int64_t,
                   std::stop_token) -> AppsUpdateResult<AppsUpdateHTTPResponse> {
            std::lock_guard lock(state->mutex);
            state->requests.push_back(url.text());
            const auto found = state->routes.find(url.text());
            if (found == state->routes.end())
                return std::unexpected(AppsUpdateError::network("Could not connect to the server."));
            return AppsUpdateHTTPResponse {found->second.body, found->second.status, url};
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, Reply> routes;
        std::vector<std::string> requests;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// An appcast feed of one release.
inline std::string appcastFeed(const std::string &version, const std::string &build)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
<sparkle:shortVersionString>)"
        + version + "</sparkle:shortVersionString><sparkle:version>" + build
        + R"(</sparkle:version><enclosure url="https://downloads.test/v.zip" length="1"/></item></channel></rss>)";
}

} // namespace quarnvel::test
