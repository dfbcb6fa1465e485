#pragma once

#include <QDialog>

namespace quarnvel {

class AppOperationCoordinator;

// The notice of a refused request: "Another task is running", the refusal and OK.
class AppOperationConflictView : public QDialog {
    Q_OBJECT
public:
    explicit AppOperationConflictView(const QString &message, QWidget *parent = nullptr);

    // Shows the coordinator's conflicts over host, one sheet per notice; closing the sheet
    // clears the conflict, so later refusals and the Escape rules see none left over.
    static void install(AppOperationCoordinator &operations, QWidget *host);
};

} // namespace quarnvel
