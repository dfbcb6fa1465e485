#pragma once

#include "status/ui/StatusDesktopControls.h"
#include "status/ui/StatusProcessRowActions.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QMessageBox;
class QPushButton;

namespace quarnvel {

class QVElidedLabel;
class QVFractionBar;
class StatusCard;
class StatusController;
class StatusCoreBars;
class StatusPillButton;
class StatusProcessInspector;
class StatusProcessTable;
class StatusSparkline;

// The Status page: eight cards of the machine's live figures above the process list, or a
// loading row until the first sample. It samples while it is on screen; the cards are
// built once and their figures change in place after every sample.
class StatusPane : public QWidget {
    Q_OBJECT
public:
    StatusPane(StatusController &status, StatusDesktopControls desktop, QWidget *parent = nullptr);
    // services: what the process list and the inspector read and open.
    StatusPane(StatusController &status, StatusDesktopControls desktop, StatusProcessServices services,
        QWidget *parent = nullptr);

    // The open quit question and outcome alert, if any.
    [[nodiscard]] QMessageBox *confirmation() const;
    [[nodiscard]] QMessageBox *outcome() const;
    [[nodiscard]] StatusProcessInspector *inspector() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Card {
        StatusCard *card = nullptr;
        QVElidedLabel *footer = nullptr;
    };

    [[nodiscard]] QWidget *makeLoadingRow();
    [[nodiscard]] QWidget *makeCards();
    [[nodiscard]] Card textCard(const QString &icon, const QString &title, QWidget *middle);
    [[nodiscard]] StatusCard *makeBatteryCard();
    [[nodiscard]] StatusCard *makeNetworkCard();
    [[nodiscard]] StatusCard *makeFanCard();
    void showSnapshot();
    void showHistories();
    void showDesktop();
    void showPendingAction();
    void showActionMessage();
    void showInspected();

    StatusController &m_status;
    StatusDesktopControls m_desktop;
    StatusProcessServices m_services;
    QWidget *m_loading;
    QWidget *m_content;
    StatusProcessTable *m_table = nullptr;

    Card m_health;
    QLabel *m_healthReason = nullptr;
    std::array<QVElidedLabel *, 2> m_healthFooter {};
    Card m_cpu;
    StatusCoreBars *m_cores = nullptr;
    Card m_gpu;
    StatusSparkline *m_gpuLine = nullptr;
    Card m_memory;
    StatusSparkline *m_memoryLine = nullptr;
    StatusCard *m_battery = nullptr;
    QLabel *m_batteryStatus = nullptr;
    QVElidedLabel *m_batteryFooter = nullptr;
    QPushButton *m_drain = nullptr;
    Card m_disk;
    QVFractionBar *m_diskBar = nullptr;
    StatusCard *m_network = nullptr;
    StatusSparkline *m_networkLine = nullptr;
    QVElidedLabel *m_upload = nullptr;
    QPushButton *m_lowLatency = nullptr;
    StatusCard *m_fan = nullptr;
    QLabel *m_noFans = nullptr;
    QWidget *m_pills = nullptr;
    QVElidedLabel *m_fanFooter = nullptr;

    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_outcome;
    QPointer<StatusProcessInspector> m_inspector;
};

} // namespace quarnvel
