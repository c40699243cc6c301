#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstddef>

// QCoro's task awaiter compares its coroutine handle with nullptr. For a
// QCoro::Task<std::expected<T, E>> whose T can be made from a null pointer
// (QString, QByteArray, std::optional of them), argument-dependent lookup
// also finds std::expected's unconstrained operator==, whose noexcept
// clause libstdc++ 12 cannot resolve ("depends on itself"). This exact
// match, in the namespace of QCoro's promise type, is chosen instead. Include
// this header before awaiting such a task (Tessaline/Core headers that use
// coroutines include it).
//
// QCoro 0.8's promise also takes a co_returned value of another type than
// the task's through a forwarding reference and then std::moves it, so
// `co_return m_member;` in a Task<std::expected<QString, E>> empties the
// member. co_return a copy (`co_return QString(m_member);`) or a local.
namespace QCoro::detail {

template<typename T>
constexpr bool operator==(std::coroutine_handle<TaskPromise<T>> handle, std::nullptr_t) noexcept
{
    return !handle;
}

} // namespace QCoro::detail
