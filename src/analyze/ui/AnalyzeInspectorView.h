#pragma once

#include "foundation/FileUrl.h"

#include <QDialog>

#include <functional>

class QVBoxLayout;

namespace quarnvel {

class AnalyzeInspectorModel;
class QuickLookPreview;

// The inspector sheet: facts about one item, measured afresh, and its largest children.
class AnalyzeInspectorView : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        QuickLookPreview &preview;
        std::function<void(const FileUrl &)> reveal;
        std::function<void(const FileUrl &)> showInAnalyze;
    };

    AnalyzeInspectorView(AnalyzeInspectorModel &inspector, Actions actions, QWidget *parent = nullptr);

    // The fact rows now shown, label and value.
    [[nodiscard]] QList<std::pair<QString, QString>> facts() const;

public slots:
    void reject() override;

private:
    void rebuild();

    AnalyzeInspectorModel &m_inspector;
    Actions m_actions;
    QVBoxLayout *m_content;
    QList<std::pair<QString, QString>> m_facts;
};

} // namespace quarnvel
