/*
 * Builds an AppsPane over a live AppsController and gives a test the means to drive it by widget
 * name. A test calls open first, then finds, clicks and reads widgets, with settle between a step
 * that starts work and the checks on its outcome. Paths the page asks to reveal or open land in
 * two vectors instead of reaching the desktop.
 */
#pragma once

#include "apps/controller/AppsController.h"
#include "apps/ui/AppsPane.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "support/qt/ViewQueries.h"
#include "ui/QuickLookPreview.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel::test {

// The Software page over a controller wired as the application wires it, in a fixture home
// that outlives both, with the desktop services it calls recorded.
template <typename Home> struct SoftwarePage {
    // Members are destroyed in reverse order, so the fixture home, declared first, goes last.
    Home fixture;
    AppOperationCoordinator operations;
    QuickLookPreview preview {[] {}};
    std::vector<std::string> revealed;
    std::vector<std::string> opened;
    std::unique_ptr<AppsController> controller;
    std::unique_ptr<AppsPane> page;
    std::unique_ptr<QAbstractItemModelTester> tester;

    SoftwarePage() = default;
    // The services given to the page capture this, so a copy would leave them writing to the old
    // object.
    SoftwarePage(const SoftwarePage &) = delete;
    SoftwarePage &operator=(const SoftwarePage &) = delete;
    ~SoftwarePage()
    {
        // The tester watches a model obtained from the page, and the page refers to the
        // controller, so they go in that order.
        tester.reset();
        page.reset();
    }

    // Opens the page on section; the model of its list is checked as long as the page lives.
    void open(AppsControllerDependencies dependencies, AppsSection section,
        const std::function<QAbstractItemModel *(const AppsPane &)> &model)
    {
        // The section is set before the page exists, so the page is built on it.
        controller = std::make_unique<AppsController>(operations, std::move(dependencies));
        controller->setSection(section);
        page = std::make_unique<AppsPane>(*controller,
            AppsPageServices {.formatBytes = [](std::int64_t bytes) { return QString::number(bytes) + " B"; },
                .reveal = [this](const std::string &path) { revealed.push_back(path); },
                .open = [this](const std::string &path) { opened.push_back(path); },
                .preview = preview,
                .relativeDate = [](Date) { return std::string("yesterday"); }});
        // Fatal ends the test program at the first broken model rule.
        tester = std::make_unique<QAbstractItemModelTester>(
            model(*page), QAbstractItemModelTester::FailureReportingMode::Fatal);
        page->resize(988, 720);
    }

    template <typename Widget = QWidget> Widget *only(const QString &name) { return test::only<Widget>(*page, name); }
    void settle() const
    {
        // A timeout after 60 seconds is recorded as a failure, but the views are still settled and
        // the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isBusy(); }, 60'000));
        test::settleViews();
    }
    [[nodiscard]] testing::AssertionResult click(const QString &name)
    {
        return test::clickWhenEnabled(only<QAbstractButton>(name));
    }
    [[nodiscard]] QString textOf(const QString &name) const { return test::textOf(*page, name); }
};

} // namespace quarnvel::test
