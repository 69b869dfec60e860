// Live objects behind the opaque handles of the entries. A handle is the object's address,
// but it is only ever used after the registry has found it: a bogus or destroyed handle gives
// a status, never a dereference. A found object stays alive until the call that found it is
// done, even when another thread destroys the handle meanwhile.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace gevsdk {

template <typename T>
class HandleRegistry {
public:
    void* Add(std::shared_ptr<T> obj)
    {
        void* h = obj.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects.emplace(h, std::move(obj));
        return h;
    }
    std::shared_ptr<T> Find(const void* h) const
    {
        if (h == nullptr) return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(h);
        return it == m_objects.end() ? nullptr : it->second;
    }
    // The first object for which pred holds.
    template <typename Pred>
    std::shared_ptr<T> FindIf(Pred pred) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [h, obj] : m_objects)
            if (pred(*obj)) return obj;
        return nullptr;
    }
    // Unregisters the handle and hands the object back for its last use.
    std::shared_ptr<T> Remove(const void* h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(h);
        if (it == m_objects.end()) return nullptr;
        std::shared_ptr<T> obj = std::move(it->second);
        m_objects.erase(it);
        return obj;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const void*, std::shared_ptr<T>> m_objects;
};

} // namespace gevsdk
