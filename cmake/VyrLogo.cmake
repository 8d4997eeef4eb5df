# The logo frames as a generated source file for a target: drawn by genlogo.
function(vyr_add_logo_frames target)
  set(dir ${CMAKE_BINARY_DIR}/generated/logo)
  add_custom_command(OUTPUT ${dir}/LogoFrames.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:genlogo> ${dir}
    DEPENDS genlogo COMMENT "Drawing the logo frames")
  target_sources(${target} PRIVATE ${dir}/LogoFrames.cpp)
endfunction()

# The key choice pictures as a generated source file for a target: drawn by genkeypics.
function(vyr_add_key_pictures target)
  set(dir ${CMAKE_BINARY_DIR}/generated/keypics)
  add_custom_command(OUTPUT ${dir}/KeyPictures.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:genkeypics> ${dir}
    DEPENDS genkeypics COMMENT "Drawing the key choice pictures")
  target_sources(${target} PRIVATE ${dir}/KeyPictures.cpp)
endfunction()
