#pragma once

#include "analyze/engine/AnalyzeModel.h"
#include "analyze/presentation/AnalyzeInspection.h"
#include "foundation/qt/ControllerTask.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace quarnvel {

// The inspector's state, on the main thread: the picked entry and its fresh measurement.
// One measurement at a time; a superseded or closed one never publishes.
class AnalyzeInspectorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<quarnvel::AnalyzeEntry> entry READ entry NOTIFY entryChanged)
    Q_PROPERTY(qint64 parentTotal READ parentTotal NOTIFY parentTotalChanged)
    Q_PROPERTY(std::optional<quarnvel::AnalyzeInspection> inspection READ inspection NOTIFY inspectionChanged)
    Q_PROPERTY(bool measuring READ measuring NOTIFY measuringChanged)

public:
    // Runs off the main thread; nothing when stopped.
    using Measure = std::function<std::optional<AnalyzeInspection>(
        const FileUrl &, const AnalyzeInspection::Skip &, std::stop_token)>;

    // The real walk within 15 seconds and 1,500,000 entries.
    [[nodiscard]] static Measure liveMeasure();

    explicit AnalyzeInspectorModel(Measure measure = liveMeasure(), QObject *parent = nullptr);
    // A running walk is stopped; its result is dropped.
    ~AnalyzeInspectorModel() override;

    [[nodiscard]] const std::optional<AnalyzeEntry> &entry() const { return m_entry; }
    [[nodiscard]] std::int64_t parentTotal() const { return m_parentTotal; }
    [[nodiscard]] const std::optional<AnalyzeInspection> &inspection() const { return m_inspection; }
    [[nodiscard]] bool measuring() const { return m_measuring; }

    // skip: the scan configuration's test of what must not be opened.
    void show(const AnalyzeEntry &entry, std::int64_t parentTotal, AnalyzeInspection::Skip skip);
    void close();

signals:
    void entryChanged();
    void parentTotalChanged();
    void inspectionChanged();
    void measuringChanged();

private:
    void setInspection(std::optional<AnalyzeInspection> inspection);
    void setMeasuring(bool measuring);

    Measure m_measure;
    std::optional<AnalyzeEntry> m_entry;
    std::int64_t m_parentTotal = 0;
    std::optional<AnalyzeInspection> m_inspection;
    bool m_measuring = false;
    ControllerTask m_task {this};
};

} // namespace quarnvel
