# A source file of pictures for a target, drawn at build time by one of our
# generators (offscreen, into the build folder).
function(vyr_add_drawn_source target tool subdir file comment)
  set(dir ${CMAKE_BINARY_DIR}/generated/${subdir})
  add_custom_command(OUTPUT ${dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:${tool}> ${dir}
    DEPENDS ${tool} COMMENT "${comment}")
  target_sources(${target} PRIVATE ${dir}/${file})
endfunction()

# The logo frames: drawn by genlogo.
function(vyr_add_logo_frames target)
  vyr_add_drawn_source(${target} genlogo logo LogoFrames.cpp "Drawing the logo frames")
endfunction()

# The key choice pictures: drawn by genkeypics.
function(vyr_add_key_pictures target)
  vyr_add_drawn_source(${target} genkeypics keypics KeyPictures.cpp "Drawing the key choice pictures")
endfunction()
