# Binding tests. Each variant is a directory of its own under out/variants/ holding one or two
# test programs and the libraries they load, because the loaders take their libraries from the
# directory of the code that runs them (here: the test program's).
set(TESSARO_LL_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TESSARO_VARIANT_ROOT ${CMAKE_BINARY_DIR}/out/variants)

# tessaro_ll_fake(<target> <variant> <file name> <source> [MAP <version script>] [DEFS <defs>...])
function(tessaro_ll_fake target variant file source)
  cmake_parse_arguments(ARG "" "MAP" "DEFS" ${ARGN})
  add_library(${target} SHARED ${TESSARO_LL_TEST_DIR}/fakes/${source})
  target_include_directories(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include ${TESSARO_LL_TEST_DIR})
  # No unique symbols: a library holding one can never be unloaded, and the tests unload.
  target_compile_options(${target} PRIVATE -Wno-unused-parameter -fno-gnu-unique)
  target_link_libraries(${target} PRIVATE Threads::Threads)
  if(ARG_DEFS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFS})
  endif()
  if(ARG_MAP)
    target_link_options(${target} PRIVATE -Wl,--version-script=${TESSARO_LL_TEST_DIR}/fakes/${ARG_MAP})
  endif()
  string(REGEX MATCH "^(.*)(\\.[^.]+)$" _ ${file})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${CMAKE_MATCH_1} SUFFIX ${CMAKE_MATCH_2}
    LIBRARY_OUTPUT_DIRECTORY ${TESSARO_VARIANT_ROOT}/${variant}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# tessaro_ll_variant_test(<source> <variant> <label> <fake targets>...). One label only: the
# test discovery flattens a list of labels; "concurrent" matches both -L unit and
# -L concurrent.
function(tessaro_ll_variant_test source variant labels)
  get_filename_component(name ${source} NAME_WE)
  set(target LoadLibrary_${name})
  add_executable(${target} ${TESSARO_LL_TEST_DIR}/${source})
  target_include_directories(${target} PRIVATE ${TESSARO_LL_TEST_DIR})
  target_link_libraries(${target} PRIVATE tessaro_testkit GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TESSARO_VARIANT_ROOT}/${variant})
  if(ARGN)
    add_dependencies(${target} ${ARGN})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 120)
endfunction()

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
