/* Umbrella header of the library's C interface. */
#ifndef TESSARO_TESSARO_H
#define TESSARO_TESSARO_H

#include "ZtExport.h"
#include "ZtErrorCode.h"
#include "ZtDeviceInfo.h"
#include "ZtNodeRecords.h"
#include "ZtValueRecords.h"
#include "ZtImageInfo.h"
#include "ZtFrameInfo.h"
#include "ZtFeatureFile.h"
#include "ZtStreamCallbacks.h"
#include "ZtGlobalApi.h"
#include "ZtGenTLApi.h"
#include "ZtDeviceApi.h"
#include "ZtNodeApi.h"
#include "ZtStreamApi.h"
#include "ZtEventApi.h"
#include "ZtFixedFeatureApi.h"
#include "ZtGigEApi.h"
#include "ZtImageRecords.h"
#include "ZtImageApi.h"
#include "ZtDisplayRecords.h"
#include "ZtDisplayApi.h"
#include "ZtSettingsApi.h"

#endif
