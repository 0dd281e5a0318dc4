# The house rules of the source tree, checked by the "layers" test of the unit lane:
#   cmake -DROOT=<source folder> -P cmake/layers.cmake
# - foundation <- catalogue <- viewer <- shell: a file includes headers of its own layer and of
#   the layers below it only;
# - a plug-in includes plugin_api.h of the viewer and nothing else of it (the shared kit of
#   code/plugins/imagekit is a plug-in's own), but for the converter plug-in, which starts its
#   converter through the foundation's child-process unit and so includes foundation/os_process.h;
# - that unit (os_process.h and its back ends) includes nothing of the foundation but base.h and
#   its own headers, so that a plug-in can be built with it;
# - the viewer never calls into navigation: switching and opening files are the shell's;
# - nothing under tools/ is built from tests/;
# - the version is written in the top-level CMakeLists.txt alone.
# Every breach is listed; the script fails when there is one.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
    message(FATAL_ERROR "give -DROOT=<source folder>")
endif()

set(breaches "")
macro(breach text)
    string(APPEND breaches "  ${text}\n")
endmacro()

# Layer -> the include prefixes its files may use.
set(allowed_foundation "foundation/")
set(allowed_catalogue "foundation/;catalogue/")
set(allowed_viewer "foundation/;catalogue/;viewer/")
set(allowed_shell "foundation/;catalogue/;viewer/;shell/")
set(layer_prefixes "foundation/;catalogue/;viewer/;shell/")

foreach(layer IN ITEMS foundation catalogue viewer shell)
    file(GLOB_RECURSE files "${ROOT}/code/${layer}/*.h" "${ROOT}/code/${layer}/*.cpp")
    foreach(f IN LISTS files)
        file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
            foreach(prefix IN LISTS layer_prefixes)
                string(FIND "${header}" "${prefix}" at)
                if(at EQUAL 0 AND NOT prefix IN_LIST allowed_${layer})
                    file(RELATIVE_PATH rel "${ROOT}" "${f}")
                    breach("${rel} includes ${header}: ${layer} is below ${prefix}")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

file(GLOB_RECURSE plugin_files "${ROOT}/code/plugins/*.h" "${ROOT}/code/plugins/*.cpp")
foreach(f IN LISTS plugin_files)
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
        if(header STREQUAL "foundation/os_process.h" AND rel MATCHES "^code/plugins/convertbridge/")
            continue()
        endif()
        foreach(prefix IN LISTS layer_prefixes)
            string(FIND "${header}" "${prefix}" at)
            if(at EQUAL 0)
                breach("${rel} includes ${header}: a plug-in sees only plugin_api.h")
            endif()
        endforeach()
    endforeach()
endforeach()

# The child-process unit: its header and every back-end file of it.
file(GLOB process_unit "${ROOT}/code/foundation/os_process.h" "${ROOT}/code/foundation/os_*_process*.h"
     "${ROOT}/code/foundation/os_*_process*.cpp")
set(process_unit_headers "base.h;os_process.h;os_win32_process.h")
foreach(f IN LISTS process_unit)
    file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
        string(REGEX REPLACE "^foundation/" "" own "${header}")
        if(NOT own IN_LIST process_unit_headers)
            file(RELATIVE_PATH rel "${ROOT}" "${f}")
            breach("${rel} includes ${header}: the child-process unit stands alone (base.h and its own headers)")
        endif()
    endforeach()
endforeach()

file(GLOB_RECURSE viewer_files "${ROOT}/code/viewer/*.h" "${ROOT}/code/viewer/*.cpp")
foreach(f IN LISTS viewer_files)
    file(STRINGS "${f}" calls REGEX "(^|[^a-z_])(switch_to_file|open_file)[ \t]*\\(")
    if(calls)
        file(RELATIVE_PATH rel "${ROOT}" "${f}")
        breach("${rel} switches or opens files: that is the shell's")
    endif()
endforeach()

file(GLOB_RECURSE tool_builds "${ROOT}/tools/*CMakeLists.txt")
foreach(f IN LISTS tool_builds)
    file(STRINGS "${f}" uses REGEX "tests/")
    if(uses)
        file(RELATIVE_PATH rel "${ROOT}" "${f}")
        breach("${rel} builds files of tests/")
    endif()
endforeach()

file(STRINGS "${ROOT}/CMakeLists.txt" project_line REGEX "^project\\(brisalux VERSION [0-9.]+")
string(REGEX REPLACE ".*VERSION ([0-9.]+).*" "\\1" version "${project_line}")
if(NOT version)
    breach("CMakeLists.txt: no project(brisalux VERSION ...)")
else()
    string(REPLACE "." "\\." version_pattern "${version}")
    file(GLOB_RECURSE sources LIST_DIRECTORIES false "${ROOT}/code/*" "${ROOT}/tests/*" "${ROOT}/tools/*"
         "${ROOT}/bench/*" "${ROOT}/scripts/*" "${ROOT}/cmake/*" "${ROOT}/packaging/*")
    list(APPEND sources "${ROOT}/run" "${ROOT}/test" "${ROOT}/README.md")
    foreach(f IN LISTS sources)
        if(EXISTS "${f}" AND NOT f MATCHES "\\.(png|otf|ico)$")
            file(STRINGS "${f}" hits REGEX "(^|[^0-9.])${version_pattern}([^0-9]|$)")
            if(hits)
                file(RELATIVE_PATH rel "${ROOT}" "${f}")
                breach("${rel} writes the version ${version} itself")
            endif()
        endif()
    endforeach()
endif()

if(breaches)
    message(FATAL_ERROR "the source tree breaks its rules:\n${breaches}")
endif()
message(STATUS "layers, plug-in includes, the viewer's calls, tools and the version: as they must be")
