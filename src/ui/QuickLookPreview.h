#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quarnvel {

class QuickLookPanel;

// The one preview window every file list shares: a press opens it on the files, a press
// on other files switches it, a second press on the same files closes it. Main thread only.
class QuickLookPreview : public QObject {
    Q_OBJECT
public:
    using Beep = std::function<void()>;

    explicit QuickLookPreview(Beep beep);
    ~QuickLookPreview() override;

    // The instance every list uses.
    [[nodiscard]] static QuickLookPreview &shared();

    void toggle(const QStringList &paths);

    [[nodiscard]] int numberOfPreviewItems() const { return static_cast<int>(m_items.size()); }
    [[nodiscard]] std::optional<QString> previewItem(int index) const;
    [[nodiscard]] bool isPanelVisible() const;
    [[nodiscard]] QuickLookPanel *panel() const { return m_panel.get(); }

private:
    Beep m_beep;
    QStringList m_items;
    std::unique_ptr<QuickLookPanel> m_panel;
};

} // namespace quarnvel
