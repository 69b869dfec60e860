// ACTION_CMD: one command to every device listening on an address (usually a broadcast), with
// the acknowledges collected when asked for.
#pragma once

#include "proto/GevStatus.h"

#include <cstdint>
#include <vector>

namespace gevproto {

struct ActionRequest {
    uint32_t deviceKey = 0;
    uint32_t groupKey = 0;
    uint32_t groupMask = 0;
    bool scheduled = false;
    uint64_t actionTime = 0;  // device time stamp, when scheduled
    uint32_t destinationIp = 0xFFFFFFFFu;
    uint16_t port = 3956;
    uint32_t localIp = 0;
    bool ackRequired = true;
    uint32_t timeoutMs = 500;  // how long acknowledges are collected
};

struct ActionAck {
    uint32_t deviceIp = 0;
    Status status = kOk;  // the device's answer
};

Status IssueAction(const ActionRequest& req, std::vector<ActionAck>* acks);

}  // namespace gevproto
