# Grabbing through the exports against aravis's own stream on the simulated GigE camera (run
# as its own program), and the grabbing engine alone.
if(TARGET Grab_bench)
  pkg_check_modules(GRAB_BENCH_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  target_link_libraries(Grab_bench PRIVATE PkgConfig::GRAB_BENCH_ARAVIS)
  target_compile_definitions(Grab_bench PRIVATE TESSARO_OUT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(TARGET tessaro_sim_gige)
    add_dependencies(Grab_bench tessaro_sim_gige)
  endif()
  if(TARGET ZTGigEVisionSDK)
    add_dependencies(Grab_bench ZTGigEVisionSDK)
  endif()
endif()

# Event delivery against the event-sending camera of the test kit.
if(TARGET Events_bench AND TARGET tessaro_event_camera)
  target_link_libraries(Events_bench PRIVATE tessaro_event_camera)
  add_dependencies(Events_bench ZTGigEVisionSDK)
endif()

# GenTL frames from the virtual producer built beside the benchmark, through the exports and
# through the producer's own entries.
if(TARGET GenTLGrab_bench AND TARGET ZtProducerVIR)
  target_include_directories(GenTLGrab_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/siblings/producer)
  target_link_libraries(GenTLGrab_bench PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(GenTLGrab_bench ZtProducerVIR)
endif()

# USB3 Vision frames from the stand-in built beside the benchmark, through the exports and
# through the stand-in's own entries.
if(TARGET U3VGrab_bench AND TARGET ZtUsb3vTL)
  target_include_directories(U3VGrab_bench PRIVATE ${CMAKE_SOURCE_DIR}/siblings/usb3)
  target_link_libraries(U3VGrab_bench PRIVATE tessaro_simcam ${CMAKE_DL_LIBS})
  add_dependencies(U3VGrab_bench ZtUsb3vTL)
endif()

# A shared camera's register read, through the owner's pipe and directly, against the
# simulated camera run as its own program.
if(TARGET DebugShare_bench)
  target_include_directories(DebugShare_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(DebugShare_bench PRIVATE TESSARO_OUT_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  foreach(dep tessaro_sim_gige ZTGigEVisionSDK)
    if(TARGET ${dep})
      add_dependencies(DebugShare_bench ${dep})
    endif()
  endforeach()
endif()

# Camera Link register reads over a pseudo-terminal with the stand-in beside the benchmark.
if(TARGET CamLRegisterRead_bench AND TARGET ZtCamLVision)
  target_include_directories(CamLRegisterRead_bench PRIVATE ${CMAKE_SOURCE_DIR}/siblings/caml
    ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(CamLRegisterRead_bench PRIVATE tessaro_caml_responder)
  add_dependencies(CamLRegisterRead_bench ZtCamLVision)
endif()

# Frames through the display export in each render mode against a plain XShmPutImage, over the
# real library in the output directory with the render libraries beside it (needs DISPLAY).
if(TARGET Display_bench AND TARGET tessaro_simgige AND TARGET ZtRender AND TARGET Lustrex)
  find_package(X11 REQUIRED)
  set_property(TARGET Display_bench PROPERTY LINK_LIBRARIES Tessaro tessaro_simgige X11::X11
    X11::Xext benchmark::benchmark benchmark::benchmark_main)
  add_dependencies(Display_bench ZTGigEVisionSDK ZtRender Lustrex)
  if(TARGET Pixmill)
    add_dependencies(Display_bench Pixmill)
  endif()
endif()
