#pragma once
// A value that the GUI thread writes and a render thread reads while it
// draws: every read sees a whole value, never half of an old and half of a
// new one. Assign to it and read it like the value itself.

#include <mutex>

template <typename T>
class SharedValue
{
public:
    SharedValue() = default;
    SharedValue(const T& value) : m_value(value) {}
    SharedValue(const SharedValue& other) : m_value(other.get()) {}
    SharedValue& operator=(const SharedValue& other)
    {
        set(other.get());
        return *this;
    }
    SharedValue& operator=(const T& value)
    {
        set(value);
        return *this;
    }
    operator T() const { return get(); }

    T get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void set(const T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }
    // Changes the value in place under the lock: v.update([](T& t) { t.x = 1; }).
    template <typename F>
    void update(F change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
