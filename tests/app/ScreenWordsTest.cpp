#include "ProductionApp.h"
#include "analyze/disposal/AnalyzeTrashService.h"
#include "analyze/engine/AnalyzeMetadataIndex.h"
#include "app/AppWindow.h"
#include "apps/ui/AppsStartupTexts.h"
#include "foundation/FriendlyMessage.h"
#include "ui/AppNavigation.h"
#include "ui/ScopeTopic.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <set>

// Renders every page and sheet of the application as main() wires it, after a scan, and reads
// every text the user can see or hear (labels, buttons, tips and hints, accessible names,
// menus, list rows and their context menus) and every message a failure can show, so a word
// that names a macOS thing is caught wherever it comes from. Run alone with
// `ctest -R ScreenWords`.
namespace quarnvel {
namespace {

// Words that name a macOS thing this system does not have, in any case.
const QStringList macOnlyWords {QStringLiteral("Finder"), QStringLiteral("Mac"), QStringLiteral("\u2318"),
    QStringLiteral("Quick Look"), QStringLiteral("Get Info"), QStringLiteral("System Settings"),
    QStringLiteral("menu bar"), QStringLiteral("startup disk"), QStringLiteral("Spotlight"),
    QStringLiteral("App Store"), QStringLiteral("wired"), QStringLiteral("bundle"),
    QStringLiteral("Allow in the background"), QStringLiteral("LaunchAgent"), QStringLiteral("Low Power Mode"),
    QStringLiteral("Identifier")};

// The words of the list in text, whatever their case; "Mac" only as a word of its own, not in
// "MacBook".
QStringList macWordsIn(const QString &text)
{
    QStringList found;
    for (const QString &word : macOnlyWords) {
        const QRegularExpression pattern(word.front().isLetter()
                ? QStringLiteral("\\b") + QRegularExpression::escape(word) + QStringLiteral("\\b")
                : QRegularExpression::escape(word),
            QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(text).hasMatch())
            found << word;
    }
    return found;
}

// Every text of one screen, with where it was read.
struct ScreenTexts {
    QString screen;
    std::set<std::pair<QString, QString>> texts; // (where, text)

    void add(const QString &where, const QString &text)
    {
        if (!text.trimmed().isEmpty())
            texts.emplace(where, text);
    }

    void addMenu(const QString &where, QMenu *menu, int depth = 0)
    {
        if (!menu || depth > 4)
            return;
        emit menu->aboutToShow(); // menus that fill themselves when opened
        for (QAction *action : menu->actions()) {
            if (!action->isVisible())
                continue;
            add(where + QStringLiteral(" menu"), action->text());
            add(where + QStringLiteral(" menu tip"),
                action->toolTip() == action->text() ? QString() : action->toolTip());
            addMenu(where, action->menu(), depth + 1);
        }
    }

    void addModel(const QString &where, const QAbstractItemModel &model, const QModelIndex &parent, int depth)
    {
        for (int row = 0; row < model.rowCount(parent) && row < 500; ++row) {
            for (int column = 0; column < model.columnCount(parent); ++column) {
                const QModelIndex index = model.index(row, column, parent);
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
                    add(where + QStringLiteral(" row"), index.data(role).toString());
                if (column == 0 && depth < 4)
                    addModel(where, model, index, depth + 1);
            }
        }
        for (int section = 0; section < model.columnCount(parent) && depth == 0; ++section)
            add(where + QStringLiteral(" header"), model.headerData(section, Qt::Horizontal).toString());
    }

    void addWidget(QWidget &widget)
    {
        const QString where = widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                                            : widget.objectName();
        add(where + QStringLiteral(" tip"), widget.toolTip());
        add(where + QStringLiteral(" status tip"), widget.statusTip());
        add(where + QStringLiteral(" what's this"), widget.whatsThis());
        add(where + QStringLiteral(" accessible name"), widget.accessibleName());
        add(where + QStringLiteral(" accessible description"), widget.accessibleDescription());
        if (widget.isWindow())
            add(where + QStringLiteral(" title"), widget.windowTitle());
        if (auto *label = qobject_cast<QLabel *>(&widget))
            add(where, label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(&widget))
            add(where, button->text());
        if (auto *button = qobject_cast<QToolButton *>(&widget))
            addMenu(where, button->menu());
        if (auto *button = qobject_cast<QPushButton *>(&widget))
            addMenu(where, button->menu());
        if (auto *field = qobject_cast<QLineEdit *>(&widget))
            add(where + QStringLiteral(" placeholder"), field->placeholderText());
        if (auto *box = qobject_cast<QComboBox *>(&widget)) {
            for (int index = 0; index < box->count(); ++index)
                add(where, box->itemText(index));
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(&widget); view && view->model())
            addModel(where, *view->model(), view->rootIndex(), 0);
        for (QAction *action : widget.actions()) // context menus made of the widget's actions
            add(where + QStringLiteral(" action"), action->text());
    }

    // The tip a pointer resting at point would show and the menu a right-click there would
    // open, whether the widget, its delegate or its own handler makes them. A menu run in a
    // loop of its own is read and closed from inside that loop.
    void addPointedAt(const QString &where, QWidget &widget, QPoint point)
    {
        const QPoint global = widget.mapToGlobal(point);
        QHelpEvent tip(QEvent::ToolTip, point, global);
        QCoreApplication::sendEvent(&widget, &tip);
        if (QToolTip::isVisible())
            add(where + QStringLiteral(" pointer tip"), QToolTip::text());
        QToolTip::hideText();
        const auto readOpenMenus = [this, where] {
            for (QWidget *shown : QApplication::topLevelWidgets()) {
                if (auto *menu = qobject_cast<QMenu *>(shown); menu && menu->isVisible()) {
                    addMenu(where + QStringLiteral(" context"), menu);
                    menu->close();
                }
            }
        };
        QTimer::singleShot(0, &widget, readOpenMenus);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, point, global);
        QCoreApplication::sendEvent(&widget, &menu);
        readOpenMenus();
    }

    // Every widget's tip and menu, at its middle, and an item view's at its first rows.
    void addPointedAt(QWidget &root)
    {
        QList<QPointer<QWidget>> widgets;
        for (QWidget *widget : root.findChildren<QWidget *>()) {
            if (widget->isVisibleTo(&root))
                widgets << widget;
        }
        for (const QPointer<QWidget> &widget : widgets) {
            if (!widget || !widget->isVisible())
                continue;
            const QString where = widget->objectName().isEmpty()
                ? QString::fromLatin1(widget->metaObject()->className())
                : widget->objectName();
            auto *view = qobject_cast<QAbstractItemView *>(widget.data());
            if (!view) {
                addPointedAt(where, *widget, widget->rect().center());
                continue;
            }
            for (int row = 0; view->model() && row < std::min(view->model()->rowCount(view->rootIndex()), 8); ++row) {
                const QRect rect = view->visualRect(view->model()->index(row, 0, view->rootIndex()));
                if (rect.isValid() && view->viewport())
                    addPointedAt(where + QStringLiteral(" row"), *view->viewport(), rect.center());
            }
            test::settleViews();
        }
    }

    // What root shows now, then, unless only that is asked, what each of its stacked views
    // would show in turn (the sections of a sheet, the panes of a page).
    void addScreen(QWidget &root, bool onlyShown = false)
    {
        test::settleViews();
        addWidget(root);
        for (QWidget *widget : root.findChildren<QWidget *>()) {
            if (widget->isVisibleTo(&root))
                addWidget(*widget);
        }
        addPointedAt(root);
        if (onlyShown)
            return;
        for (QStackedWidget *stack : root.findChildren<QStackedWidget *>()) {
            if (!stack->isVisibleTo(&root))
                continue;
            const int current = stack->currentIndex();
            for (int index = 0; index < stack->count(); ++index) {
                if (index == current)
                    continue;
                stack->setCurrentIndex(index);
                test::settleViews();
                for (QWidget *widget : stack->widget(index)->findChildren<QWidget *>()) {
                    if (widget->isVisibleTo(&root))
                        addWidget(*widget);
                }
                addWidget(*stack->widget(index));
            }
            stack->setCurrentIndex(current);
        }
    }

    [[nodiscard]] QStringList faults() const
    {
        QStringList found;
        for (const auto &[where, text] : texts) {
            const QStringList words = macWordsIn(text);
            if (!words.isEmpty())
                found << screen + QStringLiteral(" \u203a ") + where + QStringLiteral(": \"") + text
                        + QStringLiteral("\" (") + words.join(QStringLiteral(", ")) + QStringLiteral(")");
        }
        return found;
    }
};

TEST(ScreenWords, TheWordListFindsWholeWordsOnly)
{
    struct Case {
        const char *text;
        QStringList words;
    };
    const Case cases[] = {
        {"Show in Finder", {"Finder"}},
        {"Your Mac is almost full", {"Mac"}},
        {"MacBook Pro in the Machine room", {}},
        {"Press \u2318K", {"\u2318"}},
        {"Use Quick Look, then Get Info", {"Quick Look", "Get Info"}},
        {"Show in the system tray", {}},
        {"Right-click to preview, open, get info or move it", {"Get Info"}},
        {"Menu bar tools", {"menu bar"}},
        {"2 GiB wired", {"wired"}},
        {"Bundle com.quarnvel.app", {"bundle"}},
        {"Wiredless bundles", {}},
        {"Manage in System Settings", {"System Settings"}},
        {"Finders keepers", {}},
        {"Allow in the background 3", {"Allow in the background"}},
        {"Moved stale user LaunchAgent plists to Trash", {"LaunchAgent"}},
        {"LaunchAgents", {}},
        {"Low Power Mode: Off", {"Low Power Mode"}},
        {"Identifier com.quarnvel.app", {"Identifier"}},
        {"Runs in the background", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(macWordsIn(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(ScreenWords, EveryPageAndSheetSpeaksLinux)
{
    test::ProductionApp app;
    // Rows to read, with their tips and menus: a scan that finds caches and a big file.
    app.folder.writeFile("home/Library/Caches/com.example.app/cache.db", std::string(123'456, 'c'));
    app.folder.writeFile("home/.cache/example/data", std::string(4'096, 'd'));
    app.folder.writeFile("home/Downloads/big.iso", std::string(2'000'000, 'i'));
    // The diagnostics report's machine, with every memory figure the report names.
    app.folder.writeFile("machine/proc/meminfo",
        "MemTotal:       16384000 kB\nMemAvailable:    8192000 kB\nActive:          5242880 kB\n"
        "Unevictable:      102400 kB\nZswap:              1024 kB\n");
    AppEnvironment environment = app.environment();
    environment.trayAvailable = [] { return true; };
    app.launch(std::move(environment));
    ASSERT_TRUE(app.scanned()) << app.clean().errorMessage().value_or("");
    QMainWindow &window = app.window();
    AppNavigation &navigation = app.delegate->model().navigation();
    auto *root = window.findChild<AppWindow *>();
    ASSERT_TRUE(root);

    std::vector<ScreenTexts> screens;
    const auto read = [&](const QString &screen, QWidget &widget, bool onlyShown = false) {
        ScreenTexts texts {screen, {}};
        texts.addScreen(widget, onlyShown);
        screens.push_back(std::move(texts));
    };
    read(QStringLiteral("window"), window, true); // the sidebar and the window's own controls

    ScreenTexts menus {QStringLiteral("menus"), {}};
    for (QAction *action : window.menuBar()->actions())
        menus.addMenu(action->text(), action->menu());
    menus.addMenu(QStringLiteral("tray"), app.delegate->utilityMenu());
    screens.push_back(std::move(menus));

    for (AppPage page : allAppPages) {
        navigation.setAiVisible(false);
        navigation.setPage(page);
        test::settleViews();
        ASSERT_TRUE(root->currentPageView());
        read(QStringLiteral("page ") + toString(page), *root->currentPageView());
        if (page == AppPage::analyze) {
            EXPECT_EQ(app.disksMenu(), (QStringList {"Whole disk", "Backup"})) << "the Disks menu was not read";
        }
    }
    navigation.setAiVisible(true);
    test::settleViews();
    ASSERT_TRUE(root->currentPageView());
    read(QStringLiteral("page ai"), *root->currentPageView());
    navigation.setAiVisible(false);

    for (ScopeTopic topic : allScopeTopics) {
        app.delegate->model().present(topic);
        test::settleViews();
        if (topic == ScopeTopic::diagnostics) {
            // The report's rows come once the machine is read.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return app.delegate->model().diagnostics().report().has_value(); }, 60'000));
            test::settleViews();
        }
        QDialog *sheet = root->openSheet();
        EXPECT_TRUE(sheet) << toString(topic).toStdString();
        if (!sheet)
            continue;
        read(QStringLiteral("sheet ") + toString(topic), *sheet);
        navigation.setScope(std::nullopt);
        test::settleViews();
    }

    // What a failure can show, which no page shows before something fails: each sentence
    // as it reaches the screen, through the rules that stand in for an engine's text.
    ScreenTexts messages {QStringLiteral("messages"), {}};
    const auto shown = [](std::string_view raw, FriendlyMessage::Context context) {
        return QString::fromStdString(FriendlyMessage::text(raw, context));
    };
    for (const std::string &sentence : FriendlyMessage::sentences())
        messages.add(QStringLiteral("a rule's sentence"), QString::fromStdString(sentence));
    for (const std::string_view refusal : AnalyzeTrashService::refusalSentences())
        messages.add(QStringLiteral("Analyze's refusal"), shown(refusal, FriendlyMessage::Context::action));
    for (const std::string_view issue : AnalyzeMetadataIndex::issueTexts())
        messages.add(QStringLiteral("Analyze's skipped folder"), shown(issue, FriendlyMessage::Context::item));
    // Startup's headings, of which a page shows those its items fill.
    for (const AppsStartupGroup group : allAppsStartupGroups)
        messages.add(
            QStringLiteral("a startup heading"), QString::fromStdString(AppsStartupTexts::groupHeading(group)));
    screens.push_back(std::move(messages));

    QStringList faults;
    std::size_t texts = 0;
    for (const ScreenTexts &screen : screens) {
        faults << screen.faults();
        texts += screen.texts.size();
    }
    EXPECT_GT(texts, 200u) << "the screens were not read";
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

} // namespace
} // namespace quarnvel
