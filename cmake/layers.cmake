# How a library of the program states which headers are its own. Every library owns folders
# (or single headers) of the source tree; they are reachable only through a folder of the
# library's own in the build tree, which is the one include path it publishes. A file can
# then include the headers of its own library and of the libraries it links, and no other:
# the build holds the layers. scripts/check-includes.sh checks the same rule from the
# manifest written by kesta_write_layer_manifest().

set(KESTA_INCLUDE_ROOT "${PROJECT_BINARY_DIR}/include")

# kesta_owns(<target> <path>...): paths relative to the source root, spelled as includes
# spell them ("platform/url", "config/build_settings.h"). A path that is not in the
# source tree (a generated header) is recorded but not linked in.
function(kesta_owns target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  set(root "${KESTA_INCLUDE_ROOT}/${target}")
  set(staged FALSE)
  foreach(path IN LISTS ARGN)
    if(EXISTS "${PROJECT_SOURCE_DIR}/${path}")
      get_filename_component(parent "${root}/${path}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${path}" "${root}/${path}" SYMBOLIC)
      set(staged TRUE)
    endif()
  endforeach()
  if(staged)
    target_include_directories(${target} ${scope} "${root}")
  endif()
  set_property(TARGET ${target} PROPERTY KESTA_OWNS "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY KESTA_LAYERED_TARGETS ${target})
endfunction()

# One line per library: "<target>\towns <paths>\tlinks <targets>\texports <targets>":
# the project libraries it compiles with (LINK_LIBRARIES, and for an interface library its
# INTERFACE_LINK_LIBRARIES), and those it passes on to whoever links it
# (INTERFACE_LINK_LIBRARIES). Names of other packages are left out.
function(kesta_write_layer_manifest file)
  get_property(targets GLOBAL PROPERTY KESTA_LAYERED_TARGETS)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(owns ${target} KESTA_OWNS)
    get_target_property(type ${target} TYPE)
    set(links "")
    set(exports "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(named ${target} ${property})
      if(NOT named)
        continue()
      endif()
      foreach(name IN LISTS named)
        # A static library's private links reach its dependents only to be linked.
        if(name MATCHES "^\\$<LINK_ONLY:(.*)>$" OR NOT name IN_LIST targets)
          continue()
        endif()
        if(property STREQUAL "LINK_LIBRARIES" OR type STREQUAL "INTERFACE_LIBRARY")
          list(APPEND links ${name})
        endif()
        if(property STREQUAL "INTERFACE_LINK_LIBRARIES")
          list(APPEND exports ${name})
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES links)
    list(JOIN owns " " owns_text)
    list(JOIN links " " links_text)
    list(JOIN exports " " exports_text)
    string(APPEND text "${target}\towns ${owns_text}\tlinks ${links_text}\texports ${exports_text}\n")
  endforeach()
  file(WRITE "${file}.new" "${text}")
  file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.new")
endfunction()

# Tests and benchmarks may include any header of tests/ (their harnesses are shared among
# them); the program's headers they see only through the libraries they link.
function(kesta_include_test_tree)
  set(root "${KESTA_INCLUDE_ROOT}/tests")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/tests" "${root}/tests" SYMBOLIC)
  set_property(DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" APPEND PROPERTY INCLUDE_DIRECTORIES "${root}")
endfunction()

# Adds every folder below the current one that holds a CMakeLists.txt: one group of tests
# or one benchmark each.
function(kesta_add_each_subfolder)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()
