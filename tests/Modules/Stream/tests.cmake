# The grabbing engine tests read key parameters from the shared simulated camera.
foreach(stem StreamGrab_test StreamGrab_mt_test)
  if(TARGET Modules_Stream_${stem})
    target_link_libraries(Modules_Stream_${stem} PRIVATE tessaro_simcam)
  endif()
endforeach()
