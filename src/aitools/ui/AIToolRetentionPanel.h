#pragma once

#include "aitools/engine/AIToolEnums.h"
#include "ui/QVFilledPanel.h"

#include <map>

class QComboBox;

namespace quarnvel {

class AIToolController;

// The chat-age panel: "Apply to all tools" and one picker per tool whose chats are read.
// Its controls carry no disabled rule; the controller refuses changes while busy or while a
// plan waits.
class AIToolRetentionPanel : public QVFilledPanel {
    Q_OBJECT
public:
    static constexpr int choices[] = {7, 30, 90, 180, 365};
    static constexpr AIToolID tools[] = {AIToolID::codex, AIToolID::claudeCode, AIToolID::cursor, AIToolID::pi};

    explicit AIToolRetentionPanel(AIToolController &ai, QWidget *parent = nullptr);

    // Shows the controller's ages again.
    void showState();

private:
    AIToolController &m_ai;
    std::map<AIToolID, QComboBox *> m_pickers;
};

} // namespace quarnvel
