// The whole GenICam layer.
#pragma once

#include "genapi/Exceptions.h"
#include "genapi/FeatureBag.h"
#include "genapi/FileProtocolAdapter.h"
#include "genapi/NodeMap.h"
#include "genapi/Nodes.h"
#include "genapi/Port.h"
#include "genapi/SelectorSet.h"
#include "genapi/Types.h"
