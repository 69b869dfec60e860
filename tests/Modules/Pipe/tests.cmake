# The second process of the inter-process tests, built beside them.
add_executable(ipc_peer ${CMAKE_CURRENT_LIST_DIR}/peer/IpcPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/peer/DebugToolSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer/SharedCamera.cpp ${CMAKE_CURRENT_LIST_DIR}/peer/DebugToolPeer.cpp)
target_include_directories(ipc_peer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ipc_peer PRIVATE tessaro_core tessaro_simcam)
foreach(target Modules_Pipe_PipeTransport_test Modules_System_MulProcessDebugManager_mt_test
               Modules_Pipe_PipeServer_test Modules_Pipe_PipeClient_test
               Modules_ShareMemory_DebugRegistry_test Modules_ShareMemory_ShareMemory_test
               Modules_ShareMemory_DebugRegistry_mt_test Modules_Device_DebugDevice_mt_test)
  if(TARGET ${target})
    add_dependencies(${target} ipc_peer)
  endif()
endforeach()
