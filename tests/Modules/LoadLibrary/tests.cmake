# Binding tests. Each variant is a directory of its own under out/variants/ holding one or two
# test programs and the libraries they load, because the loaders take their libraries from the
# directory of the code that runs them (here: the test program's).
include(${CMAKE_CURRENT_LIST_DIR}/FakeLibKit.cmake)

set(TESSARO_LL_SIBLINGS
  GigE:libZTGigEVisionSDK.so U3V:libZtUsb3vTL.so CamL:libZtCamLVision.so Pixmill:libPixmill.so
  Lustrex:libLustrex.so ParamGUI:libTessaroGUI.so ISP:libZtISPControl.so SDKVersion:libZtSDKVersion.so)

# Every sibling with every entry, and every sibling with some entries missing.
foreach(variant full missing)
  set(fakes_${variant})
  foreach(pair ${TESSARO_LL_SIBLINGS})
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 lib)
    list(GET parts 1 file)
    set(target ll_${variant}_${lib})
    if(variant STREQUAL "missing")
      tessaro_ll_fake(${target} ${variant} ${file} Fake${lib}.cpp MAP missing.map)
    else()
      tessaro_ll_fake(${target} ${variant} ${file} Fake${lib}.cpp)
    endif()
    list(APPEND fakes_${variant} ${target})
  endforeach()
endforeach()
tessaro_ll_variant_test(SiblingFull_variant.cpp full unit ${fakes_full})
tessaro_ll_variant_test(SiblingFull_mt_variant.cpp full concurrent ${fakes_full})
tessaro_ll_variant_test(SiblingMissing_variant.cpp missing unit ${fakes_missing})

# Siblings that exist but cannot be loaded, and siblings that are not there at all.
set(fakes_broken)
foreach(file libZTGigEVisionSDK.so libZtUsb3vTL.so libZtCamLVision.so libPixmill.so libTessaroGUI.so)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" id ${file})
  tessaro_ll_fake(ll_broken_${id} broken ${file} Broken.cpp)
  list(APPEND fakes_broken ll_broken_${id})
endforeach()
tessaro_ll_variant_test(SiblingBroken_variant.cpp broken unit ${fakes_broken})

# GenTL producers: complete, without optional entries, without a required entry, failing
# GCInitLib, failing TLOpen.
tessaro_ll_fake(ll_producer_full gentl FakeProducer.cti FakeProducer.cpp)
tessaro_ll_fake(ll_producer_noopt gentl FakeProducerNoOpt.cti FakeProducer.cpp MAP producer_noopt.map)
tessaro_ll_fake(ll_producer_noinfo gentl FakeProducerNoInfo.cti FakeProducer.cpp MAP producer_noinfo.map)
tessaro_ll_fake(ll_producer_noinit gentl FakeProducerNoInit.cti FakeProducer.cpp MAP producer_noinit.map)
tessaro_ll_fake(ll_producer_failinit gentl FakeProducerFailInit.cti FakeProducer.cpp
  DEFS FAKE_GCINITLIB_RESULT=-1002)
tessaro_ll_fake(ll_producer_failopen gentl FakeProducerFailOpen.cti FakeProducer.cpp
  DEFS FAKE_TLOPEN_RESULT=-1005)
set(fakes_gentl ll_producer_full ll_producer_noopt ll_producer_noinfo ll_producer_noinit
  ll_producer_failinit ll_producer_failopen)
tessaro_ll_variant_test(GenTLProducer_variant.cpp gentl unit ${fakes_gentl})
tessaro_ll_variant_test(GenTLProducer_mt_variant.cpp gentl concurrent ${fakes_gentl})

# The stand-in test loads the stand-ins that the build puts beside it.
if(TARGET TessaroGUI AND TARGET ZtSDKVersion AND TARGET Modules_LoadLibrary_AuxStandIns_test)
  add_dependencies(Modules_LoadLibrary_AuxStandIns_test TessaroGUI ZtSDKVersion)
endif()
