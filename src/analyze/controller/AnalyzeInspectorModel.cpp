/*
 * Holds the entry picked for inspection and measures it in the background. show abandons the
 * measurement before it, publishes the entry with an empty inspection and starts a new one; close
 * abandons it and clears the state. The setters emit only on a real change.
 */
#include "analyze/controller/AnalyzeInspectorModel.h"

namespace quarnvel {

AnalyzeInspectorModel::Measure AnalyzeInspectorModel::liveMeasure()
{
    return [](const FileUrl &item, const AnalyzeInspection::Skip &skip, std::stop_token stop) {
        return AnalyzeInspection::measure(
            item, skip, AnalyzeInspection::budget, AnalyzeInspection::maximumEntries, std::move(stop));
    };
}

AnalyzeInspectorModel::AnalyzeInspectorModel(Measure measure, QObject *parent)
    : QObject(parent)
    , m_measure(std::move(measure))
{
}

AnalyzeInspectorModel::~AnalyzeInspectorModel() = default;

void AnalyzeInspectorModel::show(const AnalyzeEntry &entry, std::int64_t parentTotal, AnalyzeInspection::Skip skip)
{
    // A measurement of the entry shown before is stopped and never shows.
    m_task.abandon();
    m_entry = entry;
    // Emitted even if the same entry is shown again, as its measurement starts over.
    emit entryChanged();
    if (m_parentTotal != parentTotal) {
        m_parentTotal = parentTotal;
        emit parentTotalChanged();
    }
    setInspection(std::nullopt);
    setMeasuring(true);

    m_task.start({},
        [measure = m_measure, url = entry.url, skip = std::move(skip)](std::stop_token stop) {
            return measure(url, skip, std::move(stop));
        },
        [this](std::optional<AnalyzeInspection> result) {
            // The inspection is set before measuring ends, so no listener sees an idle model still
            // waiting for its result. A measurement that returns nothing leaves the inspection
            // empty.
            setInspection(std::move(result));
            setMeasuring(false);
        });
}

void AnalyzeInspectorModel::close()
{
    m_task.abandon();
    if (m_entry) {
        m_entry.reset();
        emit entryChanged();
    }
    setInspection(std::nullopt);
    setMeasuring(false);
}

void AnalyzeInspectorModel::setInspection(std::optional<AnalyzeInspection> inspection)
{
    if (m_inspection == inspection)
        return;
    m_inspection = std::move(inspection);
    emit inspectionChanged();
}

void AnalyzeInspectorModel::setMeasuring(bool measuring)
{
    if (m_measuring == measuring)
        return;
    m_measuring = measuring;
    emit measuringChanged();
}

} // namespace quarnvel
