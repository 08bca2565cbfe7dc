# zen_warnings(target): the project's warning set; errors only with ZEN_WARNINGS_AS_ERRORS (our
# presets and CI turn it on; a packager's plain build does not stop at a new compiler's warning).
function(zen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
  # GCC 12 reports -Wrestrict wrongly at -O2 on ordinary string concatenation (a literal plus a
  # temporary std::string, GCC bug 105329), so a Release build of correct code would warn.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(ZEN_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zen_sources(var dir): every .cpp/.c file of a folder (not its subfolders).
function(zen_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# zen_library(name [deps...]): the static library of the calling folder (every .cpp/.c in it),
# with the tree's root on its include path, linked publicly with deps.
function(zen_library name)
  zen_sources(_src ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
  zen_warnings(${name})
endfunction()

# zen_add_subdirectories(dir): adds every direct subfolder that has a CMakeLists.txt.
function(zen_add_subdirectories dir)
  file(GLOB _children LIST_DIRECTORIES true "${dir}/*")
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY "${_child}" AND EXISTS "${_child}/CMakeLists.txt")
      add_subdirectory("${_child}")
    endif()
  endforeach()
endfunction()
