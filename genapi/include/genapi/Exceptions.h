// Exceptions of the GenICam layer. Inside the layer and towards its owner node operations
// report failures by throwing one of these; the owner turns them into statuses.
// A failure of the port is not one of these: whatever the port threw (a status thrown as an
// integer, for instance) is thrown again unchanged.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace GenApi {

class GenericException : public std::exception {
  public:
    explicit GenericException(std::string description, uint32_t status = 0)
        : m_strDescription(std::move(description)), m_nStatus(status) {}
    const char* what() const noexcept override { return m_strDescription.c_str(); }
    const char* GetDescription() const noexcept { return m_strDescription.c_str(); }
    // Status carried when the failure came from a port; 0 otherwise.
    uint32_t GetStatus() const noexcept { return m_nStatus; }
    virtual const char* GetClassName() const noexcept { return "GenericException"; }

  private:
    std::string m_strDescription;
    uint32_t m_nStatus;
};

#define GENAPI_DECLARE_EXCEPTION(Name)                                       \
    class Name : public GenericException {                                   \
      public:                                                                \
        using GenericException::GenericException;                            \
        const char* GetClassName() const noexcept override { return #Name; } \
    };

GENAPI_DECLARE_EXCEPTION(InvalidArgumentException)
GENAPI_DECLARE_EXCEPTION(OutOfRangeException)
GENAPI_DECLARE_EXCEPTION(PropertyException)
GENAPI_DECLARE_EXCEPTION(RuntimeException)
GENAPI_DECLARE_EXCEPTION(LogicalErrorException)
GENAPI_DECLARE_EXCEPTION(AccessException)
GENAPI_DECLARE_EXCEPTION(TimeoutException)
GENAPI_DECLARE_EXCEPTION(DynamicCastException)

#undef GENAPI_DECLARE_EXCEPTION

}  // namespace GenApi
