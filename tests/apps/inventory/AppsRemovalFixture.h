/*
 * Creates a small home on disk, scans it the way the Apps page would, and turns the result into a
 * selection that can be planned. A test first makes a RemovalHome and changes its files if it
 * needs to, then calls review(), then select() on what was reviewed. The order matters because
 * review() captures the state of the disk at that moment, and later changes are what the planning
 * and running tests want to see refused.
 */
#pragma once

#include "AppsFixture.h"
#include "apps/inventory/AppsAssociatedData.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/inventory/AppsRemoval.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quarnvel::test {

// Both paths are relative to the fixture's root; joining them with the fixture gives the absolute
// path.
inline const std::string supportFolder = "home/Library/Application Support/com.example.app";
inline const std::string preferencesFile = "home/Library/Preferences/com.example.app.plist";

inline void PrintTo(const AppsTrashReceipt &receipt, std::ostream *out)
{
    *out << receipt.id << " " << static_cast<int>(receipt.status) << ": " << receipt.message;
}

// A fixture home with one application, its preferences file and its support folder, and
// what the Apps page would have shown for it: the inventory and the related data.
struct RemovalHome {
    AppsFixture fixture;

    RemovalHome()
    {
        fixture.makeBundle("Applications/Example.app", exampleID);
        fixture.writeFile("Applications/Example.app/Contents/Resources/icon", std::string(5000, 'i'));
        // The explicit 0600 mode matters to the restore test, which compares permissions as well
        // as contents.
        fixture.writeFile(supportFolder + "/state/db", "database", 0600);
        fixture.writeFile(supportFolder + "/notes", "notes");
        fixture.writeFile(preferencesFile, "<plist>preferences</plist>", 0600);
    }

    [[nodiscard]] AppsConfiguration configuration() const { return fixture.configuration(); }
    [[nodiscard]] std::string appID() const { return fixture / "Applications/Example.app"; }

    struct Reviewed {
        AppsInventoryResult inventory;
        // Keyed by application id. An application whose related scan failed has no entry, so
        // select() does not pick it.
        std::map<std::string, AppsAssociatedResult> associations;

        // The selection of the application (when asked) and of the related data whose path ends so.
        [[nodiscard]] AppsRemovalSelection select(bool application, const std::vector<std::string> &data) const
        {
            AppsRemovalSelection selection;
            for (const auto &[id, result] : associations) {
                if (application)
                    selection.binaryAppIDs.insert(id);
                for (const AppsAssociatedItem &item : result.items) {
                    for (const std::string &suffix : data) {
                        // Item ids are absolute paths under a root that differs by fixture, so
                        // tests name them by their ending.
                        if (item.id.ends_with(suffix))
                            selection.associatedItemIDs.insert(item.id);
                    }
                }
            }
            // The intent has to agree with the selection: makePlan() refuses an uninstall without
            // an application and a clearing of data that includes one.
            selection.intent = application ? AppsRemovalIntent::uninstall : AppsRemovalIntent::clearAssociatedData;
            return selection;
        }
    };

    [[nodiscard]] Reviewed review(const AppsConfiguration &configuration) const
    {
        Reviewed reviewed;
        auto inventory = AppsInventory {configuration}.scan();
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
        // On failure the caller gets an empty review.
        EXPECT_TRUE(inventory) << (inventory ? "" : inventory.error().message());
        if (!inventory)
            return reviewed;
        reviewed.inventory = *inventory;
        for (const AppsApplication &app : inventory->apps) {
            // The scan gets the very inventory that is returned, since makePlan() refuses related
            // data that carries another inventory's identifier.
            auto related = AppsAssociatedData {configuration}.scan(app, *inventory);
            EXPECT_TRUE(related) << (related ? "" : related.error().message());
            if (related)
                reviewed.associations.emplace(app.id, *related);
        }
        return reviewed;
    }
    [[nodiscard]] Reviewed review() const { return review(configuration()); }
};

// The second ending includes its parent folder, so a folder of the same name elsewhere in the
// Library is not selected by accident.
inline const std::vector<std::string> allData = {"com.example.app.plist", "Application Support/com.example.app"};

} // namespace quarnvel::test
