# The event-sending GigE Vision camera of the test kit, for the tests that link it.
if(TARGET tessaro_simgige AND TARGET tessaro_simcam)
  add_library(tessaro_event_camera STATIC ${CMAKE_CURRENT_LIST_DIR}/EventCamera.cpp)
  target_include_directories(tessaro_event_camera PUBLIC ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_SOURCE_DIR}/siblings/simgige ${CMAKE_SOURCE_DIR}/siblings/simcam ${CMAKE_SOURCE_DIR}/siblings/gige)
  target_link_libraries(tessaro_event_camera PUBLIC tessaro_simgige tessaro_simcam tessaro_gige_proto)
endif()
