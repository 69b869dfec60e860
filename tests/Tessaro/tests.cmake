# Tests of the exported functions. Each variant directory under out/variants/ holds a copy of
# libTessaro.so with the transports it should find beside it (the library loads its siblings
# from its own directory); the programs that test through the public header link that copy
# and nothing of the core, so every call crosses the exported symbols.
include(${CMAKE_SOURCE_DIR}/tests/Modules/LoadLibrary/FakeLibKit.cmake)
set(TESSARO_EXPORTS_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TESSARO_DISC_FAKES_DIR ${CMAKE_SOURCE_DIR}/tests/Modules/Discovery/fakes)

# tessaro_exports_library(<variant>): libTessaro.so built into the variant directory.
function(tessaro_exports_library variant)
  set(target tessaro_lib_${variant})
  add_library(${target} SHARED ${CMAKE_SOURCE_DIR}/src/Tessaro/LibraryEntry.cpp)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tessaro_core>")
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME Tessaro
    LIBRARY_OUTPUT_DIRECTORY ${TESSARO_VARIANT_ROOT}/${variant}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON LINK_FLAGS "-Wl,--no-undefined")
endfunction()

# tessaro_exports_public_test(<source> <variant> <label> [extra sources] DEPENDS <targets>...)
function(tessaro_exports_public_test source variant label)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  set(target Tessaro_${name})
  add_executable(${target} ${TESSARO_EXPORTS_TEST_DIR}/${source} ${CMAKE_SOURCE_DIR}/tests/kit/TempDir.cpp
    ${ARG_SOURCES})
  # Private headers only for the records the fake transports are scripted with.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/examples ${TESSARO_DISC_FAKES_DIR})
  target_link_libraries(${target} PRIVATE tessaro_lib_${variant} GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TESSARO_VARIANT_ROOT}/${variant})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${label}" TIMEOUT 120)
endfunction()

# Every transport and producer the library knows, as discovery fakes; the GigE and USB3 fakes
# also answer the accessibility test as scripted.
tessaro_exports_library(exports)
set(exports_fakes)
foreach(pair GigE:libZTGigEVisionSDK.so U3V:libZtUsb3vTL.so CamL:libZtCamLVision.so)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 lib)
  list(GET parts 1 file)
  tessaro_ll_fake(exports_${lib} exports ${file} ${TESSARO_DISC_FAKES_DIR}/FakeDisc${lib}.cpp)
  target_include_directories(exports_${lib} PRIVATE ${TESSARO_DISC_FAKES_DIR})
  list(APPEND exports_fakes exports_${lib})
endforeach()
target_sources(exports_GigE PRIVATE ${TESSARO_EXPORTS_TEST_DIR}/fakes/FakeAccessGigE.cpp)
target_sources(exports_U3V PRIVATE ${TESSARO_EXPORTS_TEST_DIR}/fakes/FakeAccessU3V.cpp)
foreach(file ZtFGProducerGEV.cti ZtFGProducerCML.cti ZtFGProducerCXP.cti ZtFGProducerXoF.cti
             libZtProducerVIR.so libZtWQProducer.so)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" id ${file})
  tessaro_ll_fake(exports_producer_${id} exports ${file} ${TESSARO_DISC_FAKES_DIR}/FakeDiscProducer.cpp)
  list(APPEND exports_fakes exports_producer_${id})
endforeach()
tessaro_exports_public_test(GlobalExports_variant.cpp exports unit
  SOURCES ${CMAKE_SOURCE_DIR}/examples/CameraList.c DEPENDS ${exports_fakes})
tessaro_exports_public_test(HandleExports_variant.cpp exports unit DEPENDS ${exports_fakes})
# The debug-device choice needs the debug mode, whose setter is not exported here yet: this
# program links the core and reaches it directly, with the same fakes beside it.
tessaro_ll_variant_test(${TESSARO_EXPORTS_TEST_DIR}/DebugChoice_variant.cpp exports unit ${exports_fakes})
target_include_directories(Tessaro_DebugChoice_variant PRIVATE ${TESSARO_DISC_FAKES_DIR})

# Nothing beside the library: no transport, no producer, no version library.
tessaro_exports_library(exports_bare)
tessaro_exports_public_test(BareExports_variant.cpp exports_bare unit)

# Start-up and shut-down against a settings file of its own, beside the program.
tessaro_ll_variant_test(${TESSARO_EXPORTS_TEST_DIR}/SdkLifecycle_variant.cpp exports_sdk unit)

# The example as a user runs it, beside the real library and whatever stand-ins are built.
if(TARGET tessaro_enum_cameras)
  add_test(NAME example_enum_cameras
    COMMAND ${TESSARO_EXPORTS_TEST_DIR}/ExampleRun.sh $<TARGET_FILE:tessaro_enum_cameras>)
  set_tests_properties(example_enum_cameras PROPERTIES LABELS "unit" TIMEOUT 60)
endif()
if(TARGET tessaro_grab_frames)
  add_test(NAME example_grab_frames
    COMMAND ${TESSARO_EXPORTS_TEST_DIR}/GrabExampleRun.sh $<TARGET_FILE:tessaro_grab_frames> --simulate)
  add_test(NAME example_grab_frames_first_camera
    COMMAND ${TESSARO_EXPORTS_TEST_DIR}/GrabExampleRun.sh $<TARGET_FILE:tessaro_grab_frames>)
  add_test(NAME example_grab_frames_usb3
    COMMAND ${TESSARO_EXPORTS_TEST_DIR}/GrabExampleRun.sh $<TARGET_FILE:tessaro_grab_frames> --usb3)
  set_tests_properties(example_grab_frames_usb3 PROPERTIES LABELS "unit" TIMEOUT 120)
  # The simulated camera takes the fixed GVCP port of 127.0.0.1; under the same lock no other
  # test's camera answers there.
  add_test(NAME example_grab_frames_display_without_x
    COMMAND ${TESSARO_EXPORTS_TEST_DIR}/GrabExampleRun.sh $<TARGET_FILE:tessaro_grab_frames> --display-without-x)
  set_tests_properties(example_grab_frames example_grab_frames_first_camera
    example_grab_frames_display_without_x PROPERTIES
    LABELS "unit" TIMEOUT 120 RESOURCE_LOCK gvcp_port_3956)
  # The live view in a window of the X server the test command starts.
  add_test(NAME example_grab_frames_display
    COMMAND ${TESSARO_EXPORTS_TEST_DIR}/GrabExampleRun.sh $<TARGET_FILE:tessaro_grab_frames> --display)
  set_tests_properties(example_grab_frames_display PROPERTIES
    LABELS "x11" TIMEOUT 120 RESOURCE_LOCK "gvcp_port_3956;x11_screen")
endif()
tessaro_ll_variant_test(${TESSARO_EXPORTS_TEST_DIR}/SdkLifecycle_mt_variant.cpp exports_sdk concurrent)

# The real library in the output directory with the real stand-ins beside it, through the
# exported functions only.
add_executable(Tessaro_StandIns_public ${TESSARO_EXPORTS_TEST_DIR}/StandIns_public.cpp)
target_link_libraries(Tessaro_StandIns_public PRIVATE Tessaro GTest::gtest_main Threads::Threads)
gtest_discover_tests(Tessaro_StandIns_public DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "unit" TIMEOUT 120)
add_executable(Tessaro_SettingsExports_public ${TESSARO_EXPORTS_TEST_DIR}/SettingsExports_public.cpp
  ${CMAKE_SOURCE_DIR}/tests/kit/TempDir.cpp)
target_include_directories(Tessaro_SettingsExports_public PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(Tessaro_SettingsExports_public PRIVATE Tessaro GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
add_dependencies(Tessaro_SettingsExports_public TessaroGUI)
gtest_discover_tests(Tessaro_SettingsExports_public DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "unit" TIMEOUT 120)

# The exports' hand-over to the object behind the handle, over the simulated camera.
if(TARGET Tessaro_ExportOperations_test)
  target_link_libraries(Tessaro_ExportOperations_test PRIVATE tessaro_simcam)
  if(TARGET Pixmill)
    add_dependencies(Tessaro_ExportOperations_test Pixmill)
  endif()
endif()

# End to end against the simulated GigE Vision camera, through the real library in the output
# directory with the real stand-ins beside it. The glob made these programs with the core
# linked in; they get the shared library in its place, so every call crosses the exports.
if(TARGET tessaro_simgige)
  foreach(name Tessaro_GrabEndToEnd_test Tessaro_GrabEndToEnd_mt_test Tessaro_GrabDeviceLost_mt_test Tessaro_Facade_test
               Tessaro_GrabColour_test Tessaro_GrabCompressed_test Tessaro_GrabISP_test
               Tessaro_GrabISP_mt_test)
    if(NOT TARGET ${name})
      continue()
    endif()
    set_property(TARGET ${name} PROPERTY LINK_LIBRARIES Tessaro tessaro_simgige GTest::gtest_main Threads::Threads)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/TempDir.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_dependencies(${name} ZTGigEVisionSDK)
    if(TARGET Pixmill)
      add_dependencies(${name} Pixmill)
    endif()
    if(TARGET ZtISPControl)
      add_dependencies(${name} ZtISPControl)
    endif()
    # The camera takes the fixed GVCP port of 127.0.0.1; discovery stays on loopback.
    tessaro_gvcp_port_tests(${name} LOOPBACK_DISCOVERY)
  endforeach()
endif()

# The display exports draw into windows of a real X server (scripts/test starts Xvfb) and
# read them back; they take turns on the screen and, for their camera, on the GVCP port.
set(TESSARO_DISPLAY_LOCK_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/display_locks.cmake)
file(WRITE ${TESSARO_DISPLAY_LOCK_SCRIPT} "")
foreach(pair Tessaro_Display_test:unit Tessaro_LiveDisplay_mt_test:concurrent)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 label)
  if(NOT (TARGET tessaro_simgige AND TARGET ${name} AND TARGET ZtRender AND TARGET Lustrex))
    continue()
  endif()
  find_package(X11 REQUIRED)
  set_property(TARGET ${name} PROPERTY LINK_LIBRARIES Tessaro tessaro_simgige X11::X11
    GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/TempDir.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests
    ${CMAKE_SOURCE_DIR}/tests/siblings/render ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/siblings/render
    ${CMAKE_SOURCE_DIR}/siblings/lustrex)
  add_dependencies(${name} ZTGigEVisionSDK ZtRender Lustrex)
  if(TARGET Pixmill)
    add_dependencies(${name} Pixmill)
  endif()
  file(APPEND ${TESSARO_DISPLAY_LOCK_SCRIPT}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${label};x11\" RESOURCE_LOCK \"gvcp_port_3956;x11_screen\" ENVIRONMENT ZTSIM_GEV_DISCOVERY_INTERFACES=127.0.0.1)\nendif()\n")
endforeach()
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${TESSARO_DISPLAY_LOCK_SCRIPT})

# The simulated camera shared with a debug tool in a second process (the inter-process tests'
# peer program), with the test kit's child processes.
if(TARGET Tessaro_DebugShare_mt_test AND TARGET tessaro_simgige)
  set_property(TARGET Tessaro_DebugShare_mt_test PROPERTY LINK_LIBRARIES Tessaro tessaro_simgige
    GTest::gtest_main Threads::Threads)
  target_sources(Tessaro_DebugShare_mt_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/TempDir.cpp
    ${CMAKE_SOURCE_DIR}/tests/kit/IpcTestKit.cpp)
  target_include_directories(Tessaro_DebugShare_mt_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(Tessaro_DebugShare_mt_test ZTGigEVisionSDK ipc_peer)
  tessaro_gvcp_port_tests(Tessaro_DebugShare_mt_test LOOPBACK_DISCOVERY)
endif()

# A process that leaves with a facade device open and grabbing.
if(TARGET Tessaro_Facade_test)
  add_executable(tessaro_facade_exit_probe ${TESSARO_EXPORTS_TEST_DIR}/FacadeExitProbe.cpp)
  target_link_libraries(tessaro_facade_exit_probe PRIVATE Tessaro)
  add_dependencies(Tessaro_Facade_test tessaro_facade_exit_probe)
endif()

# The camera as a program of its own, so that a test can kill or freeze it.
if(TARGET Tessaro_GrabDeviceLost_mt_test AND TARGET tessaro_sim_gige)
  add_dependencies(Tessaro_GrabDeviceLost_mt_test tessaro_sim_gige)
endif()

# End to end against a camera of the test's own on 127.0.0.1 (short frames, two channels).
if(TARGET Tessaro_GrabPartialFrames_mt_test AND TARGET tessaro_simgige)
  set_property(TARGET Tessaro_GrabPartialFrames_mt_test PROPERTY LINK_LIBRARIES
    Tessaro tessaro_simgige tessaro_gige_proto GTest::gtest_main Threads::Threads)
  target_sources(Tessaro_GrabPartialFrames_mt_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/TempDir.cpp)
  target_include_directories(Tessaro_GrabPartialFrames_mt_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(Tessaro_GrabPartialFrames_mt_test ZTGigEVisionSDK)
  tessaro_gvcp_port_tests(Tessaro_GrabPartialFrames_mt_test LOOPBACK_DISCOVERY)
endif()

# Camera events end to end against the event-sending camera of the test kit.
if(TARGET tessaro_event_camera)
  foreach(name Tessaro_CameraEvents_test Tessaro_CameraEvents_mt_test)
    if(NOT TARGET ${name})
      continue()
    endif()
    set_property(TARGET ${name} PROPERTY LINK_LIBRARIES
      Tessaro tessaro_event_camera tessaro_simgige GTest::gtest_main Threads::Threads)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/TempDir.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_dependencies(${name} ZTGigEVisionSDK)
    tessaro_gvcp_port_tests(${name} LOOPBACK_DISCOVERY)
  endforeach()
endif()

# GigE network configuration and the fixed features through the shared library, against the
# simulated camera, aravis's fake camera and GVCP responders of the tests' own on 127.0.0.1.
pkg_check_modules(TESSARO_E2E_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
foreach(name Tessaro_GigEFixedFeatures_test Tessaro_GigENet_test Tessaro_GigENetResponders_mt_test
             Tessaro_GigENetMulticast_mt_test Tessaro_GigENetPacketSize_test Tessaro_GigENetUpgrade_mt_test)
  if(NOT TARGET ${name} OR NOT TARGET tessaro_simgige)
    continue()
  endif()
  set_property(TARGET ${name} PROPERTY LINK_LIBRARIES Tessaro tessaro_simgige tessaro_gige_proto
    PkgConfig::TESSARO_E2E_ARAVIS GTest::gtest_main Threads::Threads)
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/TempDir.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/siblings/gige)
  add_dependencies(${name} ZTGigEVisionSDK)
  tessaro_gvcp_port_tests(${name} LOOPBACK_DISCOVERY)
endforeach()
# The upgrade's camera keeps its description zipped too: the test builds the archive.
if(TARGET Tessaro_GigENetUpgrade_mt_test AND TARGET tessaro_simgige)
  pkg_check_modules(TESSARO_E2E_MINIZIP REQUIRED IMPORTED_TARGET minizip)
  find_package(ZLIB REQUIRED)
  target_link_libraries(Tessaro_GigENetUpgrade_mt_test PRIVATE PkgConfig::TESSARO_E2E_MINIZIP ZLIB::ZLIB)
endif()

# GenTL cameras through the exports against the producer stand-ins beside the test program.
get_property(gentl_camera_producers GLOBAL PROPERTY TESSARO_PRODUCER_TARGETS)
foreach(name Tessaro_GenTLCamera_test Tessaro_GenTLProducerSequence_test Tessaro_GenTLProducerFaults_mt_test
             Tessaro_GenTLDeviceEvents_mt_test Tessaro_GenTLDeviceMaintenance_test
             Tessaro_GenTLInterface_test Tessaro_GenTLInterfaceEvents_mt_test)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE tessaro_simcam)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/siblings/producer)
    if(gentl_camera_producers)
      add_dependencies(${name} ${gentl_camera_producers})
    endif()
  endif()
endforeach()

# USB3 Vision cameras through the exports against the USB3 Vision stand-in beside the test.
if(TARGET Tessaro_U3VCamera_test AND TARGET ZtUsb3vTL)
  target_link_libraries(Tessaro_U3VCamera_test PRIVATE tessaro_simcam)
  target_include_directories(Tessaro_U3VCamera_test PRIVATE ${CMAKE_SOURCE_DIR}/siblings/usb3)
  add_dependencies(Tessaro_U3VCamera_test ZtUsb3vTL)
endif()

# USB3 Vision and frame-grabber cameras shared with a debug tool in a second process (the
# inter-process tests' peer program), against the stand-ins beside the test.
if(TARGET Tessaro_TransportDebugShare_mt_test AND TARGET ZtUsb3vTL)
  target_link_libraries(Tessaro_TransportDebugShare_mt_test PRIVATE tessaro_simcam)
  target_include_directories(Tessaro_TransportDebugShare_mt_test PRIVATE
    ${CMAKE_SOURCE_DIR}/siblings/usb3 ${CMAKE_SOURCE_DIR}/siblings/producer)
  add_dependencies(Tessaro_TransportDebugShare_mt_test ZtUsb3vTL ipc_peer ${gentl_camera_producers})
endif()
if(TARGET Tessaro_CamLDebugShare_mt_test)
  add_dependencies(Tessaro_CamLDebugShare_mt_test ipc_peer)
endif()

# Camera Link cameras through the exports, with the simulated camera on the far end of a
# pseudo-terminal and the stand-in beside the test program.
foreach(name Tessaro_CamLCamera_test Tessaro_CamLCamera_mt_test Tessaro_CamLDebugShare_mt_test)
  if(NOT TARGET ${name} OR NOT TARGET ZtCamLVision)
    continue()
  endif()
  target_link_libraries(${name} PRIVATE tessaro_caml_responder ${CMAKE_DL_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/siblings/caml
    ${CMAKE_SOURCE_DIR}/examples)
  add_dependencies(${name} ZtCamLVision)
  if(TARGET Pixmill)
    add_dependencies(${name} Pixmill)
  endif()
endforeach()
if(TARGET Tessaro_CamLCamera_test)
  target_sources(Tessaro_CamLCamera_test PRIVATE ${CMAKE_SOURCE_DIR}/examples/CameraList.c)
  # A GigE handle stands for another transport in the refusal table.
  add_dependencies(Tessaro_CamLCamera_test ZTGigEVisionSDK)
endif()

# The Camera Link handle's own display, in a window of the X server the test script starts.
if(TARGET Tessaro_CamLDisplay_test AND TARGET ZtCamLVision AND TARGET ZtRender AND TARGET Lustrex)
  find_package(X11 REQUIRED)
  set_property(TARGET Tessaro_CamLDisplay_test PROPERTY LINK_LIBRARIES Tessaro X11::X11
    GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(Tessaro_CamLDisplay_test PRIVATE ${CMAKE_SOURCE_DIR}/tests
    ${CMAKE_SOURCE_DIR}/tests/siblings/render ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/siblings/render
    ${CMAKE_SOURCE_DIR}/siblings/lustrex)
  # The display object loads both renderers.
  add_dependencies(Tessaro_CamLDisplay_test ZtCamLVision ZtRender Lustrex)
  set(TESSARO_CAML_DISPLAY_LOCK_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/caml_display_locks.cmake)
  file(WRITE ${TESSARO_CAML_DISPLAY_LOCK_SCRIPT}
    "if(Tessaro_CamLDisplay_test_TESTS)\n  set_tests_properties(\${Tessaro_CamLDisplay_test_TESTS} PROPERTIES LABELS \"unit;x11\" RESOURCE_LOCK x11_screen)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${TESSARO_CAML_DISPLAY_LOCK_SCRIPT})
endif()

# The install round trip: a fresh prefix, the examples built against it both ways and run.
# Not under the sanitizers: the programs built against the install carry no sanitizer runtime.
if(TARGET ZtSimGigE AND TARGET tessaro_grab_frames AND NOT TESSARO_SANITIZE)
  add_test(NAME install_round_trip
    COMMAND ${CMAKE_SOURCE_DIR}/tests/install/InstallRoundTrip.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(install_round_trip PROPERTIES LABELS "unit" TIMEOUT 300
    RESOURCE_LOCK gvcp_port_3956)
endif()

# The exported symbols against the list of the library's functions.
add_test(NAME exported_symbols COMMAND ${CMAKE_SOURCE_DIR}/tests/Tessaro/ExportedSymbols.sh
  $<TARGET_FILE:Tessaro> ${CMAKE_SOURCE_DIR}/tests/Tessaro/data/ExportedFunctions.txt
  ${CMAKE_SOURCE_DIR}/tests/Tessaro/data/NotBuiltYet.txt)
set_tests_properties(exported_symbols PROPERTIES LABELS "unit" TIMEOUT 60)
