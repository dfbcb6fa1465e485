#pragma once

#include <QAbstractListModel>

#include <functional>

namespace quarnvel {

// A flat item model over rows a controller holds, so a view draws any number of them without
// a widget per row: counted again whenever they change, and empty once the controller is gone.
class ControllerRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;

protected:
    // count: how many rows the controller holds now, asked again on each changed signal and
    // not once the controller is destroyed.
    template <class Controller>
    ControllerRowsModel(
        Controller &controller, void (Controller::*changed)(), std::function<int()> count, QObject *parent)
        : ControllerRowsModel(controller, std::move(count), parent)
    {
        connect(&controller, changed, this, &ControllerRowsModel::recount);
    }

    // The controller's rows changed: the model is reset to their number.
    void recount();
    // Every row's data in roles (all of it when empty) changed; their number did not.
    void rowsChanged(const QList<int> &roles = {});

private:
    ControllerRowsModel(QObject &controller, std::function<int()> count, QObject *parent);

    std::function<int()> m_count;
    int m_rows = 0;
};

} // namespace quarnvel
