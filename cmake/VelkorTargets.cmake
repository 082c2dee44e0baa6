# Shared settings for the project's own targets.

set(VELKOR_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wno-unused-parameter)

function(velkor_target_defaults target)
  target_compile_options(${target} PRIVATE ${VELKOR_WARNINGS} -ffp-contract=off)
  if(VELKOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A library made of every .cpp in the calling folder (with RECURSE also its subfolders).
function(velkor_folder_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "LIBS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  velkor_target_defaults(${name})
endfunction()

# One test program per tests/<folder>/*_test.cpp, each linked with LIBS.
function(velkor_folder_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/support/*.cpp")
  foreach(test_source IN LISTS tests)
    get_filename_component(test_name "${test_source}" NAME_WE)
    set(target "${folder}_${test_name}")
    add_executable(${target} ${test_source} ${support})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE
      VELKOR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
      VELKOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VELKOR_TEST_EMULATOR="${CMAKE_CROSSCOMPILING_EMULATOR}")
    velkor_target_defaults(${target})
    # A test file names extra labels in a line "// Test labels: threads ..."; they are joined to
    # the folder's as one label "folder:threads" (the discovered tests take one label only), so
    # `ctest -L threads` selects them (the ThreadSanitizer run) and `-L ^folder` still does.
    set(labels "${folder}")
    file(STRINGS "${test_source}" label_lines REGEX "^// Test labels: ")
    foreach(line IN LISTS label_lines)
      string(REGEX REPLACE "^// Test labels: *" "" extra "${line}")
      string(REGEX REPLACE " +" ":" extra "${extra}")
      string(APPEND labels ":${extra}")
    endforeach()
    set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}")
    # Tests of the label "database" share one test database and take turns on it.
    if(labels MATCHES ":database")
      list(APPEND properties RESOURCE_LOCK velkor_test_database)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
  endforeach()
endfunction()
