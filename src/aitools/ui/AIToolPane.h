/*
 * Declares a page widget that holds a reference to its controller and pointers to the child
 * widgets it touches again after building them. The make functions hand back parts of the page as
 * plain widgets. The show functions take no arguments, so what they display has to come from the
 * members, above all from the controller. Dialogs sit in QPointer members because they can be
 * destroyed while the page lives on.
 */
#pragma once

#include "aitools/ui/AIToolPageServices.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace quarnvel {

class AIToolController;
class AIToolConfirmation;
class AIToolItemsDelegate;
class AIToolItemsModel;
class AIToolReceiptList;
class AIToolRetentionPanel;
class QVBackButton;
class QVPrimaryButton;
class QVSecondaryButton;

// The AI Tidy-Up page: scan, choose chat ages and items, confirm the plan, read the
// receipts. Everything it shows follows the controller; it decides nothing itself.
class AIToolPane : public QWidget {
    Q_OBJECT
public:
    AIToolPane(
        AIToolController &ai, AIToolPageServices services, std::function<void()> onBack, QWidget *parent = nullptr);

    // Dereferences m_model, which has no default value here, so the constructor has to set it
    // before anyone can ask.
    [[nodiscard]] AIToolItemsModel &itemsModel() const { return *m_model; }
    [[nodiscard]] QListView *itemsView() const { return m_list; }
    [[nodiscard]] QDialog *openSheet() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader(std::function<void()> onBack);
    QWidget *makeProgressRow();
    QWidget *makeFooter();
    QWidget *emptyState(const QString &title, const QString &description, const QString &name);
    void showState();
    void showSheets();
    void showResults();

    // Held by reference, so the controller must outlive the page.
    AIToolController &m_ai;
    AIToolPageServices m_services;
    AIToolItemsModel *m_model;
    AIToolItemsDelegate *m_delegate;
    bool m_showRetention = false;

    QVBackButton *m_back = nullptr;
    QPushButton *m_keepChats = nullptr;
    AIToolRetentionPanel *m_retention = nullptr;
    QWidget *m_progressRow = nullptr;
    QLabel *m_progressText = nullptr;
    QLabel *m_error = nullptr;
    QStackedWidget *m_main = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_resultPage = nullptr;
    QLabel *m_settingsWarning = nullptr;
    QWidget *m_noData = nullptr;
    QListView *m_list = nullptr;
    AIToolReceiptList *m_receipts = nullptr;
    QWidget *m_nothing = nullptr;
    QLabel *m_footerStatus = nullptr;
    QPushButton *m_viewResults = nullptr;
    QVPrimaryButton *m_scan = nullptr;
    QVSecondaryButton *m_scanAgain = nullptr;
    QVPrimaryButton *m_review = nullptr;
    // A QPointer turns null by itself when its dialog is destroyed, so test it before each use.
    QPointer<AIToolConfirmation> m_confirmation;
    QPointer<QDialog> m_results;
    // A plain pointer: unlike m_results it does not turn null when its widget is destroyed.
    AIToolReceiptList *m_resultsList = nullptr;
};

} // namespace quarnvel
