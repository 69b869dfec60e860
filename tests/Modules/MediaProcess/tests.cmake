# The image-processing front runs the real image library from the output directory and makes
# its VK frames with the library's encoder.
foreach(name Modules_MediaProcess_MediaProcess_test Modules_MediaProcess_MediaProcess_mt_test
    Modules_MediaProcess_MediaEnhance_test Modules_MediaProcess_MediaRecord_test
    Modules_MediaProcess_MediaColour_mt_test)
  if(TARGET ${name} AND TARGET Pixmill)
    target_link_libraries(${name} PRIVATE tessaro_vkcodec)
    add_dependencies(${name} Pixmill)
  endif()
endforeach()
