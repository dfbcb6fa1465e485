/*
 * Builds a shown Clean page whose outside effects are recorded in plain fields: opened folders go
 * into a list and beeps into a counter. A test calls open() first, then works with the page or its
 * results view.
 */
#pragma once

#include "clean/controller/CleanControllerFixture.h"
#include "clean/engine/CleanNativeByteFormatter.h"
#include "clean/ui/CleanLandingView.h"
#include "clean/ui/CleanPage.h"
#include "support/qt/ViewQueries.h"
#include "ui/QuickLookPreview.h"

#include <memory>

namespace quarnvel::test {

// The Clean page over a controller with engines the test answers, on a fixed disk.
struct CleanViewsFixture : CleanControllerFixture {
    std::vector<std::string> openedFolders;
    int beeps = 0;
    QuickLookPreview preview {[this] { ++beeps; }};
    std::optional<VolumeCapacity> disk = VolumeCapacity {500'000'000'000, 120'000'000'000};
    // Declared last so that it is destroyed before the preview and the fields its callbacks use.
    std::unique_ptr<CleanPage> page;

    static QString bytes(std::int64_t count)
    {
        return QString::fromStdString(CleanNativeByteFormatter::string(count, "en_US"));
    }

    CleanPage &open()
    {
        make();
        page = std::make_unique<CleanPage>(controller(),
            CleanPage::Services {[this](const std::string &folder) { openedFolders.push_back(folder); }, preview,
                [this] { return disk; }});
        page->resize(988, 760);
        page->show();
        settleViews();
        return *page;
    }

    // Valid only after open(), and only while the page has a results view, since both pointers are
    // dereferenced unchecked.
    [[nodiscard]] CleanResultsView &results() const { return *page->results(); }
};

} // namespace quarnvel::test
