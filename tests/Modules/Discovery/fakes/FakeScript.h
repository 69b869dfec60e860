// Scripting side shared by the discovery fakes and their tests: the records through which a
// test tells a fake transport or producer what to report.
#pragma once

#include <stdint.h>

#define FAKE_DISC_EXPORT extern "C" __attribute__((visibility("default")))

// One camera of the fake producer.
struct FakeProducerDevice {
    char chDeviceID[64];
    char chVendor[64];
    char chModel[64];
    char chTLType[64];
    char chDisplayName[64];
    char chUserName[64];
    char chSerial[64];
    char chVersion[64];
    uint32_t nIp;
    uint32_t nNetExport;
    uint64_t nMac;
    uint32_t nDevTypeInfo;
    uint16_t nVendorId;
    uint8_t bFailInfo;  // every information command of this camera fails
};

// One interface of the fake producer.
struct FakeProducerInterface {
    char chInterfaceID[64];
    char chDisplayName[64];
    char chTLType[64];
    char chModel[64];
    uint32_t nNetProtocol;  // answer to the net-protocol query
    uint8_t bFailDevices;   // its device list cannot be read
};
