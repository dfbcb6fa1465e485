#include "app/AppDelegate.h"

#include "app/AppModel.h"
#include "app/QuitConfirmation.h"
#include "app/QuitSequence.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/AppPreferences.h"
#include "foundation/qt/BackgroundWork.h"
#include "platform/TrashLocation.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMainWindow>
#include <QSessionManager>

// Ending the application: every termination request, from the menus, the window's close button,
// the platform, logout or a signal, goes through the quit sequence and waits for its answer.
namespace quarnvel {

namespace {

// A dialog opened over the main window: a sheet, or a sheet over a sheet.
bool isSheetOf(const QWidget *top, const QWidget *window)
{
    if (top == window || !qobject_cast<const QDialog *>(top))
        return false;
    for (const QWidget *parent = top->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent == window)
            return true;
    }
    return false;
}

QFuture<void> runInBackground(const std::function<void()> &work)
{
    return backgroundWork(TaskPriority::utility, std::stop_token {}, [work](std::stop_token) { work(); });
}

} // namespace

void AppDelegate::createQuitSequence()
{
    QuitSequence::Environment quit;
    quit.confirmQuitWithoutRestore
        = [this](std::function<void(bool)> reply) { confirmQuitWithoutRestore(m_window, std::move(reply)); };
    quit.unrecordedMoves = [journal = SupportFolder::recoveryJournal(m_environment.layout),
                               trash = RecoveryJournal::trash(TrashLocation::production(m_environment.layout))] {
        (void)RecoveryJournal::record({}, {}, journal, trash, systemNow()); // one more try; what stays is named
        return RecoveryJournal::waiting(journal);
    };
    quit.confirmQuitWithUnrecordedMoves
        = [this](const std::vector<std::string> &names, std::function<void(bool)> reply) {
              confirmQuitWithUnrecordedMoves(m_window, names, std::move(reply));
          };
    quit.revokeLeftoverRules = [revoke = m_environment.revokeLeftoverRules] { return runInBackground(revoke); };
    quit.answer = [this](bool terminate) { answerTermination(terminate); };
    quit.showMainWindow = [this] { showMainWindow(); };
    quit.stepTimer = m_environment.stepTimer;
    m_quit = std::make_unique<QuitSequence>(*m_model, std::move(quit));
}

void AppDelegate::revokeLeftoverRulesInBackground()
{
    // Launch does not wait; a failure is left for the next quit or launch.
    (void)runInBackground(m_environment.revokeLeftoverRules);
    // A removal an earlier run left unfinished is settled against the Trash, and what its
    // moves left half-made goes.
    (void)runInBackground([journal = SupportFolder::recoveryJournal(m_environment.layout),
                              trash = RecoveryJournal::trash(TrashLocation::production(m_environment.layout))] {
        (void)RecoveryJournal::current(journal, trash);
    });
}

bool AppDelegate::awaitingTermination() const
{
    return m_quit->awaitingTermination();
}

void AppDelegate::requestQuit()
{
    const AppPreferences &preferences = m_model->preferences();
    if (preferences.closeOnQuit() && preferences.showMenuBar() && menuBarUsable() && m_window) {
        m_window->close(); // the application keeps running in the menu bar
        return;
    }
    requestTermination();
}

void AppDelegate::quitApplication()
{
    requestTermination();
}

bool AppDelegate::windowWillClose()
{
    if (!m_utilityItem) {
        // Nothing would be left to bring the application back: closing quits.
        requestTermination();
        return false;
    }
    const AppPreferences &preferences = m_model->preferences();
    if (preferences.showMenuBar() && preferences.hideDock())
        m_policy = ActivationPolicy::accessory;
    return true;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (m_terminationApproved)
        return false;
    switch (event->type()) {
    case QEvent::Quit:
        if (watched != qApp)
            break;
        event->ignore();
        requestTermination();
        return true;
    case QEvent::Close:
        if (watched != m_window || windowWillClose())
            break;
        event->ignore();
        return true;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!watched->isWidgetType())
            break;
        // A sheet is a window of its own, so the menu's Quit shortcut does not reach it there.
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q) && m_window
            && isSheetOf(static_cast<QWidget *>(watched)->window(), m_window)) {
            requestQuit();
            return true;
        }
        if (key->key() != Qt::Key_Escape)
            break;
        if (static_cast<QWidget *>(watched)->window() != m_window)
            break;
        return m_model->handleMonitoredEscape();
    }
    default:
        break;
    }
    return false;
}

void AppDelegate::requestTermination()
{
    m_quit->request();
}

void AppDelegate::answerTermination(bool terminate)
{
    if (terminate)
        m_terminationApproved = true;
    emit terminationAnswered(terminate);
    if (terminate)
        m_environment.terminate();
}

void AppDelegate::commitData(QSessionManager &manager)
{
    if (m_terminationApproved)
        return;
    // The session waits for the answer, as a deferred termination reply would make it.
    QEventLoop loop;
    std::optional<bool> answer;
    connect(this, &AppDelegate::terminationAnswered, &loop, [&](bool terminate) {
        answer = terminate;
        loop.quit();
    });
    requestTermination();
    if (!answer)
        loop.exec();
    if (answer == false)
        manager.cancel();
}

} // namespace quarnvel
