// What the GenTL manager needs of the open GenTL device and interface objects it lists: the
// device family implements these, the manager never owns the objects.
#pragma once

#include <stdint.h>

#include <list>
#include <string>

namespace nsTessaro {

class IGenTLOpenDevice {
  public:
    virtual uint32_t GetCtiIndex() = 0;
    virtual std::string GetDevID() = 0;
    // Interface ID of the producer interface through which the camera is reached.
    virtual std::string GetInterfaceID() = 0;
    virtual uint32_t CloseDevice() = 0;

  protected:
    ~IGenTLOpenDevice() = default;
};

class IGenTLOpenInterface {
  public:
    virtual uint32_t GetCtiIndex() = 0;
    virtual bool IsOpenedByGenTL() = 0;
    virtual std::string GetInterfaceID() = 0;
    virtual uint32_t CloseInterface() = 0;

  protected:
    ~IGenTLOpenInterface() = default;
};

// The manager's lists of open objects: each object at most once.
template <typename T>
bool AddOpenObject(std::list<T*>& list, T* pObject) {
    for (T* pListed : list)
        if (pListed == pObject)
            return false;
    list.push_back(pObject);
    return true;
}

template <typename T>
bool RemoveOpenObject(std::list<T*>& list, T* pObject) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == pObject) {
            list.erase(it);
            return true;
        }
    return false;
}

}  // namespace nsTessaro
