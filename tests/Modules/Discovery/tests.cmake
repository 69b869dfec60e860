# Discovery tests: the enumerators, the enumeration manager and the GenTL manager against fake
# transports and producers built beside the test programs (the binding's fake-library kit).
include(${CMAKE_CURRENT_LIST_DIR}/../LoadLibrary/FakeLibKit.cmake)
set(TESSARO_DISC_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tessaro_disc_fake target variant file source)
  tessaro_ll_fake(${target} ${variant} ${file} ${TESSARO_DISC_DIR}/fakes/${source} ${ARGN})
endfunction()

# Every transport and every producer of the library, plus two caller-named producers.
set(disc_fakes)
foreach(pair GigE:libZTGigEVisionSDK.so U3V:libZtUsb3vTL.so CamL:libZtCamLVision.so)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 lib)
  list(GET parts 1 file)
  tessaro_disc_fake(disc_${lib} discovery ${file} FakeDisc${lib}.cpp)
  list(APPEND disc_fakes disc_${lib})
endforeach()
foreach(file ZtFGProducerGEV.cti ZtFGProducerCML.cti ZtFGProducerCXP.cti ZtFGProducerXoF.cti
             libZtProducerVIR.so libZtWQProducer.so Custom.cti Custom2.cti)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" id ${file})
  tessaro_disc_fake(disc_producer_${id} discovery ${file} FakeDiscProducer.cpp)
  list(APPEND disc_fakes disc_producer_${id})
endforeach()
file(GLOB disc_tests CONFIGURE_DEPENDS ${TESSARO_DISC_DIR}/*_variant.cpp)
list(FILTER disc_tests EXCLUDE REGEX "/Partial_variant\\.cpp$")
foreach(test ${disc_tests})
  set(label unit)
  if(test MATCHES "_mt_variant\\.cpp$")
    set(label concurrent)
  endif()
  tessaro_ll_variant_test(${test} discovery ${label} ${disc_fakes})
endforeach()

# Only the USB3 transport is there; the GigE frame-grabber producer exists but cannot load.
tessaro_disc_fake(disc_partial_U3V discovery_partial libZtUsb3vTL.so FakeDiscU3V.cpp)
tessaro_ll_fake(disc_partial_broken discovery_partial ZtFGProducerGEV.cti Broken.cpp)
if(EXISTS ${TESSARO_DISC_DIR}/Partial_variant.cpp)
  tessaro_ll_variant_test(${TESSARO_DISC_DIR}/Partial_variant.cpp discovery_partial unit
    disc_partial_U3V disc_partial_broken)
endif()

# Discovery over the real stand-ins: the Camera Link camera sits behind a pseudo-terminal.
foreach(target Modules_Discovery_StandInDiscovery_test Modules_Discovery_AllTransports_test)
  if(TARGET ${target} AND TARGET tessaro_caml_responder)
    target_link_libraries(${target} PRIVATE tessaro_caml_responder)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/siblings/caml)
  endif()
endforeach()

# GigE Vision discovery through the stand-in, against aravis's fake camera on 127.0.0.1.
pkg_check_modules(DISCOVERY_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
foreach(target Modules_Discovery_GigEStandInDiscovery_test Modules_Discovery_AllTransports_test
               Modules_Discovery_GigEIpConflict_mt_test)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PkgConfig::DISCOVERY_ARAVIS tessaro_gige_proto)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/siblings/gige ${CMAKE_SOURCE_DIR}/siblings/gige)
    if(TARGET ZTGigEVisionSDK)
      add_dependencies(${target} ZTGigEVisionSDK)
    endif()
    # Their cameras and responders answer on the fixed GVCP port of 127.0.0.1.
    tessaro_gvcp_port_tests(${target})
  endif()
endforeach()

# Tests that script the producer stand-ins through their ZTSIM_ entries.
foreach(test ProducerTimeout_mt_test StandInDiscovery_test AllTransports_test)
  foreach(target Modules_Discovery_${test} ${test})
    if(TARGET ${target})
      target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/siblings/producer)
    endif()
  endforeach()
endforeach()
