# Tests of the GenTL producer stand-ins load the built producers with dlopen and drive them
# through the GenTL C interface; they script the simulated cameras (simcam), load
# descriptions with aravis's GenICam engine and read them as plain XML with tinyxml2.
if(TARGET ztproducer_core)
  pkg_check_modules(PRODUCER_TEST_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  pkg_check_modules(PRODUCER_TEST_TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
  get_property(producer_targets GLOBAL PROPERTY TESSARO_PRODUCER_TARGETS)
  file(GLOB_RECURSE PRODUCER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src ${PRODUCER_TEST_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/siblings/producer)
    target_link_libraries(${name} PRIVATE tessaro_simcam PkgConfig::PRODUCER_TEST_ARAVIS
      PkgConfig::PRODUCER_TEST_TINYXML2)
    add_dependencies(${name} ${producer_targets})
  endforeach()
endif()

# Test builds of the same producer for the library's failure paths: without the optional
# entries, without DSGetBufferInfo, failing GCInitLib, failing TLOpen. They live in a variant
# directory of their own with the test that loads them through the library.
if(TARGET ztproducer_core)
  include(${CMAKE_SOURCE_DIR}/tests/Modules/LoadLibrary/FakeLibKit.cmake)
  set(producer_variant_dir ${TESSARO_VARIANT_ROOT}/producer)
  set(producer_variant_ifs "VIRGEV:1,VIRTLCL:2")
  tessaro_producer(ztp_variant_noopt "ZtProducerNoOpt.cti" "NOOPT" "Virtual camera" ${producer_variant_ifs} 0 0
    MAP exports_noopt.map DIR ${producer_variant_dir})
  tessaro_producer(ztp_variant_noinfo "ZtProducerNoInfo.cti" "NOINFO" "Virtual camera" ${producer_variant_ifs} 0 0
    MAP exports_noinfo.map DIR ${producer_variant_dir})
  # GC_ERR_NOT_AVAILABLE and GC_ERR_RESOURCE_EXHAUSTED.
  tessaro_producer(ztp_variant_failinit "ZtProducerFailInit.cti" "FINIT" "Virtual camera" ${producer_variant_ifs}
    0 0 DEFS ZTP_INIT_RESULT=-1014 DIR ${producer_variant_dir})
  tessaro_producer(ztp_variant_failopen "ZtProducerFailOpen.cti" "FOPEN" "Virtual camera" ${producer_variant_ifs}
    0 0 DEFS ZTP_OPEN_RESULT=-1020 DIR ${producer_variant_dir})
  # The complete build too, so that the test can compare.
  tessaro_producer(ztp_variant_full "ZtProducerFull.cti" "FULL" "Virtual camera" ${producer_variant_ifs} 0 0
    DIR ${producer_variant_dir})
  tessaro_ll_variant_test(${CMAKE_CURRENT_LIST_DIR}/ProducerVariants_variant.cpp producer unit
    ztp_variant_noopt ztp_variant_noinfo ztp_variant_failinit ztp_variant_failopen ztp_variant_full)
  target_include_directories(producer_ProducerVariants_variant PRIVATE ${TESSARO_PRODUCER_DIR})
endif()
