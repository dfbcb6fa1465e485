/*
 * Drives the settings sheet through its visible controls and checks the result in the preferences,
 * the Clean controller and the login entry on disk. Each test opens a sheet on the fixture's
 * model, finds rows by title or buttons by object name, clicks them and lets the views settle
 * before looking again. The helpers consider only what is visible in the current section, so a
 * test must choose a section before it asks for a row there. Closing and the About button are
 * reported through callbacks that append to a shared list.
 */
#include "app/AppSettingsView.h"

#include "FakeFeatures.h"
#include "app/GlobalShortcutController.h"
#include "app/SettingsRows.h"
#include "app/ShortcutRecorder.h"
#include "clean/controller/CleanController.h"
#include "foundation/qt/AppPreferences.h"
#include "platform/PropertyListStore.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVSwitch.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel {
namespace {

using test::clickWhenEnabled;
using test::only;
using test::settleViews;
using test::shown;

// A sheet works on the model held by this fixture, so the tests keep it in a local variable that
// is destroyed before the fixture is.
class SettingsTest : public ::testing::Test {
protected:
    // Only the parent folder is made. The autostart folder below it does not exist until the login
    // item is first switched on.
    SettingsTest() { fixture.folder.makeFolder("config"); }

    // An empty battery callback stands for a system without a power settings program, and the
    // sheet then shows no battery button. The program path given to the login item holds a space,
    // a quote and a percent sign, which all need special treatment in the Exec line of a desktop
    // entry.
    std::unique_ptr<AppSettingsView> open(std::function<void()> battery = {})
    {
        auto sheet = std::make_unique<AppSettingsView>(AppSettingsView::Inputs {
            .preferences = fixture.model.preferences(),
            .clean = fixture.model.clean(),
            .shortcuts = fixture.model.shortcuts(),
            .loginItem = LoginItem(fixture.folder / "config/autostart", "/opt/My Apps/quarn\"vel%u"),
            .openBatterySettings = std::move(battery),
            .onAbout = [this] { calls << "about"; },
            .onClose = [this] { calls << "close"; },
        });
        sheet->show();
        settleViews();
        return sheet;
    }

    // The visible row titled title.
    static SettingsRow *row(const QWidget &sheet, const QString &title)
    {
        for (SettingsRow *candidate : sheet.findChildren<SettingsRow *>()) {
            // isVisibleTo() skips rows that sit in a hidden section, which findChildren() would
            // otherwise return as well.
            if (candidate->isVisibleTo(&sheet) && candidate->titleLabel()->text() == title)
                return candidate;
        }
        // Marks the test as failed but lets it go on, so callers have to cope with the null
        // pointer.
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }

    // Takes the first child of the wanted type in the row. It is null when the row or the control
    // is missing, so tests assert on it before use.
    template <typename Control> static Control *control(const QWidget &sheet, const QString &title)
    {
        SettingsRow *found = row(sheet, title);
        return found ? found->findChild<Control *>() : nullptr;
    }

    // The help line of the visible row titled title, or empty with a test failure.
    static QString helpOf(const QWidget &sheet, const QString &title)
    {
        const SettingsRow *found = row(sheet, title);
        return found ? found->helpLabel()->text() : QString();
    }

    // The first label of the sheet, its heading.
    static QString headingOf(const QWidget &sheet)
    {
        const QLabel *heading = sheet.findChild<QLabel *>();
        EXPECT_TRUE(heading);
        return heading ? heading->text() : QString();
    }

    // Sections count from 0: General, Tools, Menu bar. The index is checked first because
    // QList::at() must not be called past the end, and a missing section then gives a readable
    // failure.
    [[nodiscard]] static testing::AssertionResult choose(AppSettingsView &sheet, int section)
    {
        const QList<QPushButton *> sections = shown<QPushButton>(sheet, "qv-settings-section");
        if (section >= sections.size())
            return testing::AssertionFailure() << "no section " << section;
        return clickWhenEnabled(sections.at(section));
    }

    test::ModelFixture fixture;
    // Holds the callbacks in the order they came, so one comparison at the end covers both which
    // ones ran and when.
    QStringList calls;
};

// The section switcher is drawn as the pages draw theirs: capsules in a capsule.
TEST_F(SettingsTest, TheSectionSwitcherIsMadeOfCapsules)
{
    auto sheet = open();
    const QList<QPushButton *> segments = shown<QPushButton>(*sheet, "qv-settings-section");
    ASSERT_EQ(segments.size(), 3);
    EXPECT_TRUE(segments[0]->isChecked());
    EXPECT_TRUE(test::drawnAsCapsule(*segments[0]));
    test::saveScreenshot(*sheet, "settings-general");
}

TEST_F(SettingsTest, SectionsShowTheirRowsAndControlsFollowThePreferences)
{
    auto sheet = open();
    EXPECT_EQ(sheet->size(), QSize(680, 610));
    EXPECT_EQ(headingOf(*sheet), "Settings");
    AppPreferences &preferences = fixture.model.preferences();

    // General: pickers in the cases' order, switches both ways.
    auto *language = control<QComboBox>(*sheet, "Language & formats");
    ASSERT_TRUE(language);
    EXPECT_EQ(language->itemText(0), "Match the system");
    EXPECT_EQ(language->itemText(1), "English");
    // The help calls the choice by the name the picker shows, quoted as a choice.
    EXPECT_EQ(helpOf(*sheet, "Language & formats"),
        "The app is in English. \u201c" + language->itemText(0) + "\u201d uses your date and number formats.");
    language->setCurrentIndex(1);
    // QComboBox sends activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test sends it to act as one.
    emit language->activated(1);
    EXPECT_EQ(preferences.language(), AppLanguage::english);
    auto *mode = control<QComboBox>(*sheet, "When cleaning");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->currentText(), "Move to Trash");
    // Packages and Flatpaks never reach the Trash, and the help says so.
    EXPECT_EQ(helpOf(*sheet, "When cleaning"),
        "Applies to Clean. Uninstalling moves an app's own files to the Trash; Debian packages and Flatpaks are "
        "removed by their package manager and can't be put back from the Trash.");
    // The opposite direction: the preference changes from outside, and the open sheet must follow
    // without being reopened.
    preferences.setCacheRemovalMode(CacheRemovalMode::permanent);
    EXPECT_EQ(mode->currentText(), "Delete permanently");
    auto *ai = control<QVSwitch>(*sheet, "Show AI Tidy-Up in the Tools menu");
    ASSERT_TRUE(ai);
    EXPECT_TRUE(ai->isChecked());
    ai->click();
    EXPECT_FALSE(preferences.showAI());
    // Compares only the eight characters of "Version ", so the test does not depend on the number
    // that follows.
    EXPECT_EQ(helpOf(*sheet, "Quarnvel").left(8), "Version ");
    ASSERT_TRUE(clickWhenEnabled(only<QPushButton>(*sheet, "qv-settings-about")));
    // Linux has no Full Disk Access to show.
    EXPECT_TRUE(shown<QPushButton>(*sheet, "qv-clean-disk-access").isEmpty());

    // Tools: no battery program, no battery card; only the rows that do something here.
    ASSERT_TRUE(choose(*sheet, 1));
    EXPECT_EQ(sheet->section(), 1);
    QStringList toolRows;
    for (SettingsRow *candidate : sheet->findChildren<SettingsRow *>()) {
        if (candidate->isVisibleTo(sheet.get()))
            toolRows << candidate->titleLabel()->text();
    }
    // The full list is compared, so an extra row fails the test just as a missing or misplaced one
    // does.
    EXPECT_EQ(toolRows, QStringList({"Wipe Mode duration", "Wipe Mode shortcut"}));
    EXPECT_EQ(shown<ShortcutRecorder>(*sheet, "qv-shortcut-1").size(), 0);
    EXPECT_EQ(shown<ShortcutRecorder>(*sheet, "qv-shortcut-4").size(), 0);
    EXPECT_TRUE(shown<QPushButton>(*sheet, "qv-settings-hardware").isEmpty());
    auto *duration = control<QComboBox>(*sheet, "Wipe Mode duration");
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->count(), 4);
    // Index 3 is the last of the four durations and stands for the manual one. Sending the signal
    // is enough, as the handler goes by the index it carries.
    emit duration->activated(3);
    EXPECT_EQ(preferences.screenDuration(), ScreenCleaningDuration::manual);
    EXPECT_TRUE(shown<QPushButton>(*sheet, "qv-settings-battery").isEmpty());
    EXPECT_EQ(shown<ShortcutRecorder>(*sheet, "qv-shortcut-2").size(), 1);

    // Menu bar: switching the item off takes Hide Dock and Ctrl+Q along and greys Ctrl+Q;
    // Linux has no Dock, so its setting has no row.
    ASSERT_TRUE(choose(*sheet, 2));
    // Both settings are switched on first. Otherwise their being off after the tray click would
    // prove nothing.
    preferences.setHideDock(true);
    preferences.setCloseOnQuit(true);
    // Without any switch the loop below would pass without having checked a name.
    EXPECT_TRUE(sheet->findChildren<QVSwitch *>().size() > 0);
    for (const QVSwitch *shown : sheet->findChildren<QVSwitch *>())
        EXPECT_FALSE(shown->accessibleName().contains("Dock")) << shown->accessibleName().toStdString();
    auto *quit = control<QVSwitch>(*sheet, "Ctrl+Q closes the window instead of quitting");
    auto *tray = control<QVSwitch>(*sheet, "Show in the system tray");
    ASSERT_TRUE(quit && tray);
    EXPECT_TRUE(quit->isChecked());
    tray->click();
    EXPECT_FALSE(preferences.hideDock());
    EXPECT_FALSE(preferences.closeOnQuit());
    EXPECT_FALSE(quit->isChecked());
    EXPECT_FALSE(quit->isEnabled());
    // Showing the item again makes the Ctrl+Q switch usable, but what was cleared along with it
    // stays cleared: hideDock is not restored to true.
    tray->click();
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_FALSE(preferences.hideDock());

    // Escape closes the sheet from any section.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(calls, QStringList({"about", "close"}));
}

TEST_F(SettingsTest, BatteryRowOpensThePowerSettingsWhenAProgramExists)
{
    int opened = 0;
    auto sheet = open([&opened] { ++opened; });
    ASSERT_TRUE(choose(*sheet, 1));
    ASSERT_TRUE(clickWhenEnabled(only<QPushButton>(*sheet, "qv-settings-battery")));
    EXPECT_EQ(opened, 1);
}

TEST_F(SettingsTest, NeverCleanListCountsSortsAndAllowsCleaningAgain)
{
    struct Case {
        std::vector<std::string> paths;
        QString title;
        QString help;
    };
    const Case cases[] = {
        {{}, "Never clean (0)", "Items you never want cleaned."},
        {{"/home/a/Caches"}, "Never clean (1)", "1 item kept out of Clean."},
        {{"/home/a/b", "/home/a/Zed", "/home/a/\u00e9t\u00e9"}, "Never clean (3)", "3 items kept out of Clean."},
    };
    CleanController &clean = fixture.model.clean();
    for (const Case &c : cases) {
        // Walks a copy of the set, because unprotectPath() changes the original during the loop.
        // Starting empty also keeps the counts in the titles exact for each case.
        for (const std::string &path : std::set(clean.excludedPaths()))
            clean.unprotectPath(path);
        for (const std::string &path : c.paths)
            clean.protectPath(path);
        // Opened once the paths are in place, so each case checks what a new sheet shows for a
        // list that already exists.
        auto sheet = open();
        EXPECT_EQ(helpOf(*sheet, c.title), c.help);
        ASSERT_TRUE(clickWhenEnabled(only<QPushButton>(*sheet, "qv-settings-never-clean-manage")));
        EXPECT_TRUE(sheet->showsExclusions());
        EXPECT_EQ(headingOf(*sheet), "Never clean");
        QStringList listed;
        for (const QPlainTextEdit *path : shown<QPlainTextEdit>(*sheet, "qv-never-clean-path"))
            listed << path->toPlainText();
        if (c.paths.empty()) {
            EXPECT_EQ(shown<QWidget>(*sheet, "qv-never-clean-empty").size(), 1);
            continue;
        }
        // Code-point order: upper case before lower case, accented letters last.
        if (c.paths.size() == 3) {
            // The paths were added as b, Zed, été. By code point Z is 0x5A, b is 0x62 and é is
            // 0xE9, which gives Zed, b, été.
            EXPECT_EQ(listed, QStringList({"/home/a/Zed", "/home/a/b", "/home/a/\u00e9t\u00e9"}));
        }
        for (std::size_t left = c.paths.size(); left > 0; --left) {
            // The buttons are looked up again in every round, since each click takes an entry off
            // the list. With three paths the counts after the clicks are 2, 1 and 0.
            const QList<QPushButton *> allow = shown<QPushButton>(*sheet, "qv-never-clean-allow");
            ASSERT_FALSE(allow.isEmpty()) << left;
            ASSERT_TRUE(clickWhenEnabled(allow.front()));
            EXPECT_EQ(shown<QPushButton>(*sheet, "qv-never-clean-allow").size(), static_cast<qsizetype>(left - 1));
        }
        EXPECT_EQ(shown<QWidget>(*sheet, "qv-never-clean-empty").size(), 1);
        EXPECT_TRUE(clean.excludedPaths().empty());
        ASSERT_TRUE(clickWhenEnabled(only<QPushButton>(*sheet, "qv-never-clean-back")));
        EXPECT_EQ(sheet->section(), 0);
        EXPECT_EQ(helpOf(*sheet, "Never clean (0)"), "Items you never want cleaned.");
    }
    // What is allowed again is stored.
    CleanController reread(std::make_shared<PropertyListStore>(fixture.layout.preferencesFile),
        fixture.model.operations(), fixture.layout, test::quietClean());
    // The second controller starts from the stored preferences file, so a removal that never got
    // saved would show up here.
    EXPECT_TRUE(reread.excludedPaths().empty());
}

TEST_F(SettingsTest, LaunchAtLoginWritesTheEntryAndAFailureShowsTheAlert)
{
    auto sheet = open();
    ASSERT_TRUE(choose(*sheet, 2));
    auto *login = only<QVSwitch>(*sheet, "qv-settings-login");
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_FALSE(login->isEnabled()); // busy until the change has run
    // The switch shows its new state only after the change has been carried out, so nothing about
    // the entry can be checked before this.
    settleViews();
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(login->isEnabled());
    struct stat info { };
    ASSERT_EQ(::stat((fixture.folder / "config/autostart/quarnvel.desktop").c_str(), &info), 0);
    // The mask drops the file type bits that stat() puts in the same field: a regular file with
    // mode 0100644 leaves 0644.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    login->click();
    settleViews();
    EXPECT_FALSE(login->isChecked());
    // A failing stat() is the proof here: switching off removes the entry file and does not merely
    // mark it as disabled.
    EXPECT_NE(::stat((fixture.folder / "config/autostart/quarnvel.desktop").c_str(), &info), 0);

    // A read-only folder; root writes there all the same, so a file stands in its way instead.
    const std::string autostart = fixture.folder / "config/autostart";
    ASSERT_EQ(::chmod(autostart.c_str(), 0555), 0);
    if (::access(autostart.c_str(), W_OK) == 0) {
        // rmdir() works only on an empty folder, which holds because the entry was removed just
        // above. With a plain file at that path, no entry can be created below it, not even by
        // root.
        ASSERT_EQ(::rmdir(autostart.c_str()), 0);
        fixture.folder.writeFile("config/autostart", "");
    }
    login->click();
    settleViews();
    // A failed change puts the switch back to what is really in force, so it does not claim an
    // entry that was never written.
    EXPECT_FALSE(login->isChecked());
    auto *alert = sheet->findChild<QMessageBox *>("qv-settings-login-alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Couldn't change Launch at login");
    EXPECT_TRUE(sheet->loginError().has_value());
    // The error stays set for as long as the alert is up. Confirming the alert is what clears it.
    ASSERT_TRUE(clickWhenEnabled(alert->button(QMessageBox::Ok)));
    EXPECT_FALSE(sheet->loginError().has_value());
}

TEST_F(SettingsTest, RenderingsOfEverySection)
{
    fixture.model.clean().protectPath("/home/someone/Library/Caches/com.example.keep");
    fixture.model.clean().protectPath("/home/someone/Projects/app/build");
    auto sheet = open();
    test::saveScreenshot(*sheet, "settings-general");
    ASSERT_TRUE(choose(*sheet, 1));
    test::saveScreenshot(*sheet, "settings-tools");
    ASSERT_TRUE(choose(*sheet, 2));
    test::saveScreenshot(*sheet, "settings-menu-bar");
    // The button that leads to the list belongs to the General section, so it has to be visible
    // again before it can be clicked.
    ASSERT_TRUE(choose(*sheet, 0));
    ASSERT_TRUE(clickWhenEnabled(only<QPushButton>(*sheet, "qv-settings-never-clean-manage")));
    test::saveScreenshot(*sheet, "settings-never-clean");
    // The paths are removed through the controller while the list is open, so the last picture
    // also depends on the sheet following a change it did not make itself.
    for (const std::string &path : std::set(fixture.model.clean().excludedPaths()))
        fixture.model.clean().unprotectPath(path);
    settleViews();
    test::saveScreenshot(*sheet, "settings-never-clean-empty");
}

} // namespace
} // namespace quarnvel
