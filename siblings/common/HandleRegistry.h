// Live objects behind the opaque handles of a stand-in's entries. A handle is the object's
// address, but it is only ever used after the registry has found it: a bogus or destroyed handle
// gives a status, never a dereference. A found object stays alive until the call that found it
// is done, even when another thread destroys the handle meanwhile.
//
// Locks: one registry lock, held only inside each call here (the predicate of FindIf runs under
// it); the objects it holds are destroyed when the registry is.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace standin {

template <typename T>
class HandleRegistry {
  public:
    // The new handle; null when nMax objects are registered already.
    void* Add(std::shared_ptr<T> obj, size_t nMax = static_cast<size_t>(-1)) {
        void* h = obj.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_objects.size() >= nMax)
            return nullptr;
        m_objects.emplace(h, std::move(obj));
        return h;
    }
    std::shared_ptr<T> Find(const void* h) const {
        if (h == nullptr)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(h);
        return it == m_objects.end() ? nullptr : it->second;
    }
    // The first object for which pred holds.
    template <typename Pred>
    std::shared_ptr<T> FindIf(Pred pred) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [h, obj] : m_objects)
            if (pred(*obj))
                return obj;
        return nullptr;
    }
    // Every registered object, for a walk outside the lock.
    std::vector<std::shared_ptr<T>> All() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::shared_ptr<T>> objects;
        objects.reserve(m_objects.size());
        for (const auto& [h, obj] : m_objects)
            objects.push_back(obj);
        return objects;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_objects.size();
    }
    // Unregisters the handle and hands the object back for its last use.
    std::shared_ptr<T> Remove(const void* h) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(h);
        if (it == m_objects.end())
            return nullptr;
        std::shared_ptr<T> obj = std::move(it->second);
        m_objects.erase(it);
        return obj;
    }

  private:
    mutable std::mutex m_mutex;
    std::unordered_map<const void*, std::shared_ptr<T>> m_objects;
};

}  // namespace standin
