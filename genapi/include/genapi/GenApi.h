// The whole GenICam layer.
#pragma once

#include "genapi/Exceptions.h"
#include "genapi/NodeMap.h"
#include "genapi/Nodes.h"
#include "genapi/Port.h"
#include "genapi/Types.h"
