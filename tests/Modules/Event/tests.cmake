# The GigE event object's forwarding against the event-sending camera of the test kit, through
# the built GigE stand-in; the camera takes the fixed GVCP port in turn with the others.
if(TARGET Modules_Event_GigEEventForward_mt_test AND TARGET tessaro_event_camera)
  target_link_libraries(Modules_Event_GigEEventForward_mt_test PRIVATE tessaro_event_camera)
  add_dependencies(Modules_Event_GigEEventForward_mt_test ZTGigEVisionSDK)
  tessaro_gvcp_port_tests(Modules_Event_GigEEventForward_mt_test LOOPBACK_DISCOVERY)
endif()
