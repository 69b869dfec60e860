// Who this build of the producer is: one source, built under several file names, each with
// its own identity given by compile definitions (see CMakeLists.txt).
#pragma once

#include <cstdint>

namespace ztprod {

struct ProducerIdentity {
    const char* tag;  // short name, prefix of interface IDs and serial numbers
    const char* vendor;
    const char* model;
    const char* fileName;    // the file the producer is built as
    const char* interfaces;  // "TLTYPE:cameras" per interface, ',' between them
    uint32_t boardType;      // 1 GigE, 4 Camera Link, 8 CoaXPress, 16 XoF, 64 WQ, 0 virtual
    bool cxpPixelCodes;      // buffers report CoaXPress pixel format codes
    int32_t initResult;      // what GCInitLib answers (test builds that fail it), 0: success
    int32_t openResult;      // what TLOpen answers, 0: success
};

const ProducerIdentity& Identity();

}  // namespace ztprod
