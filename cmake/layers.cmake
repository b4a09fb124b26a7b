# ballfall_layer(NAME FOLDERS f... [LINKS lib...] [EXCLUDE regex...])
#
# Builds the sources under src/<f> for every folder f into the static library
# NAME. The library's include root is a tree of its own in the build folder
# that holds links to its folders only; the layers it links add theirs. A file
# that includes a header of a layer it does not link therefore fails to
# compile, which keeps the dependency order one-way.
function(ballfall_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FOLDERS;LINKS;EXCLUDE")
  set(tree ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${tree})
  set(sources)
  foreach(folder IN LISTS LAYER_FOLDERS)
    if(NOT EXISTS ${tree}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${tree}/${folder} SYMBOLIC)
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern IN LISTS LAYER_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${tree})
  target_compile_options(${name} PRIVATE ${BALLFALL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${LAYER_LINKS})
endfunction()
