#pragma once

#include "Platform/MetadataSearch.h"

#include <deque>
#include <optional>

namespace Tessaline::Testing {

// A metadata index that answers from a script: each query takes the next
// scripted answer (items, nothing, or silence until the test settles or the
// caller cancels). Every query is recorded.
class ScriptedMetadataSearch final : public Platform::MetadataSearch
{
public:
    struct Answer
    {
        // Settle at once with this (nothing: the query could not run).
        std::optional<QList<Platform::MetadataItem>> items;
        // Never answer; the caller's time-out decides.
        bool silent = false;
    };

    void answer(QList<Platform::MetadataItem> items) { m_answers.push_back({std::move(items), false}); }
    void fail() { m_answers.push_back({std::nullopt, false}); }
    void stayQuiet() { m_answers.push_back({std::nullopt, true}); }

    [[nodiscard]] std::shared_ptr<PendingValue<QList<Platform::MetadataItem>>> start(Platform::MetadataQuery query) override
    {
        queries.push_back(query);
        auto pending = std::make_shared<PendingValue<QList<Platform::MetadataItem>>>();
        pending->onCancel([this] { ++cancelled; });
        last = pending;
        Answer next = m_answers.empty() ? Answer{} : m_answers.front();
        if (!m_answers.empty())
            m_answers.pop_front();
        if (!next.silent)
            pending->settle(std::move(next.items));
        return pending;
    }

    QList<Platform::MetadataQuery> queries;
    std::shared_ptr<PendingValue<QList<Platform::MetadataItem>>> last;
    int cancelled = 0;

private:
    std::deque<Answer> m_answers;
};

} // namespace Tessaline::Testing
