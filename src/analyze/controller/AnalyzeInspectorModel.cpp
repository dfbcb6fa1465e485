#include "analyze/controller/AnalyzeInspectorModel.h"

#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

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

AnalyzeInspectorModel::~AnalyzeInspectorModel()
{
    if (m_task)
        m_task->request_stop();
}

void AnalyzeInspectorModel::show(const AnalyzeEntry &entry, std::int64_t parentTotal, AnalyzeInspection::Skip skip)
{
    if (m_task)
        m_task->request_stop();
    m_entry = entry;
    emit entryChanged();
    if (m_parentTotal != parentTotal) {
        m_parentTotal = parentTotal;
        emit parentTotalChanged();
    }
    setInspection(std::nullopt);
    setMeasuring(true);

    std::stop_source task;
    auto measured = backgroundWork(TaskPriority::userInitiated, task.get_token(),
        [measure = m_measure, url = entry.url, skip = std::move(skip)](std::stop_token stop) {
            return measure(url, skip, std::move(stop));
        });
    (void)continueOn(this, std::move(measured), [this, task](std::optional<AnalyzeInspection> result) {
        if (task.stop_requested())
            return;
        setInspection(std::move(result));
        setMeasuring(false);
    });
    m_task = task;
}

void AnalyzeInspectorModel::close()
{
    if (m_task)
        m_task->request_stop();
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
