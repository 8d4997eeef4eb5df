# One folder = one logic library (no Qt Widgets) and, when it has windows,
# one window library. Logic sources are globbed so that new files need no
# edit here; window sources are listed by the folder.
#
#   vyr_folder(<name> DEPS <libs...> [WINDOWS <files...>] [WINDOW_DEPS <libs...>])
#
# gives vyr_<name> (logic) and vyr_<name>_ui (windows, when WINDOWS is given).
function(vyr_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;WINDOWS;WINDOW_DEPS" ${ARGN})
  file(GLOB logic CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(w IN LISTS ARG_WINDOWS)
    list(REMOVE_ITEM logic ${CMAKE_CURRENT_SOURCE_DIR}/${w})
  endforeach()
  if(logic)
    add_library(vyr_${name} STATIC ${logic})
    set_target_properties(vyr_${name} PROPERTIES AUTOMOC OFF)
  else()
    add_library(vyr_${name} INTERFACE)
  endif()
  get_target_property(kind vyr_${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(vyr_${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(vyr_${name} INTERFACE ${ARG_DEPS})
  else()
    target_include_directories(vyr_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(vyr_${name} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_WINDOWS)
    add_library(vyr_${name}_ui STATIC ${ARG_WINDOWS})
    target_include_directories(vyr_${name}_ui PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(vyr_${name}_ui PUBLIC vyr_${name} Qt6::Widgets Qt6::PrintSupport ${ARG_WINDOW_DEPS})
  endif()
endfunction()

# A test executable made of every *.cpp of the calling test folder.
function(vyr_test_folder name)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(ARG_GUI)
    target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vyr_testmain_gui)
  else()
    target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vyr_testmain)
  endif()
  # The program folder is compiled in: tests find the built programs and
  # shipped files there without depending on the environment.
  target_compile_definitions(test_${name} PRIVATE VYR_BIN_DIR="${VYR_BIN_DIR}")
  gtest_discover_tests(test_${name}
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
    DISCOVERY_TIMEOUT 60)
endfunction()
