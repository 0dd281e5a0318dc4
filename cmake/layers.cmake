# The house rules of the source tree, checked after the build by the "layers" test (the unit
# lane, and the win32 lane for the files only the Windows build compiles):
#   cmake -DROOT=<source folder> -DBUILD=<Ninja build folder> [-DNINJA=ninja] [-DNM=nm] -P cmake/layers.cmake
# - foundation <- catalogue <- viewer <- shell: what a file of a layer includes, of code/, is of
#   its own layer or of the layers below it;
# - a plug-in (code/plugins/<name>/) includes, of code/, only catalogue/plugin_api.h, its own
#   headers and those of its kit, code/plugins/imagekit/; the converter plug-in also
#   foundation/os_process.h (and base.h, which that header includes), since it starts its
#   converter through the child-process unit;
# - that unit (os_process.h, os_*_process*.h and .cpp) includes nothing of code/ but base.h and
#   its own headers, so that a plug-in can be built with it;
# - the viewer's objects refer to no navigation (switch_to_file, open_file): switching and
#   opening files are the shell's;
# - nothing under tools/ is built from tests/;
# - the version is written in the top-level CMakeLists.txt alone.
# The include rules judge the files the compiler opened for each object (Ninja's dependency log),
# never the text of an #include line, so every spelling of a path ("../", <...>, any suffix)
# counts as the file it reached; the navigation rule reads the objects' undefined symbols, so a
# call, an address taken or a macro all count. An object that opened a refused header is read
# again with the compiler's -H, so the breach names the file whose #include brought it in; a
# header no object of its own layer or plug-in includes is read on its own the same way, with
# the flags of an object that includes it. Only what this build compiled is judged. Every breach
# is listed; the script fails when there is one.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT OR NOT DEFINED BUILD)
    message(FATAL_ERROR "give -DROOT=<source folder> -DBUILD=<build folder>")
endif()
if(NOT DEFINED NINJA)
    set(NINJA ninja)
endif()
if(NOT DEFINED NM)
    set(NM nm)
endif()
cmake_path(ABSOLUTE_PATH ROOT NORMALIZE)
cmake_path(ABSOLUTE_PATH BUILD NORMALIZE)
string(REGEX REPLACE "/$" "" ROOT "${ROOT}")
string(REGEX REPLACE "/$" "" BUILD "${BUILD}")

set(breaches "")
macro(breach text)
    list(APPEND breaches "  ${text}")
endmacro()

set(layers foundation catalogue viewer shell)
set(navigation_functions switch_to_file open_file)

# path (absolute, or relative to BUILD) -> its path from ROOT in <rel_var>, and in <unit_var> what
# it belongs to: a layer, "plugins/<name>", "code" for anything else under code/, or "" outside.
function(classify path rel_var unit_var)
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${BUILD}" NORMALIZE OUTPUT_VARIABLE full)
    set(unit "")
    set(rel "${full}")
    string(LENGTH "${ROOT}/code/" n)
    string(SUBSTRING "${full}" 0 ${n} head)
    if(head STREQUAL "${ROOT}/code/")
        string(SUBSTRING "${full}" ${n} -1 inside)
        set(rel "code/${inside}")
        set(unit code)
        if(inside MATCHES "^foundation/os(_[a-z0-9]+)?_process[^/]*$")
            set(unit "process")
        elseif(inside MATCHES "^plugins/([^/]+)/")
            set(unit "plugins/${CMAKE_MATCH_1}")
        elseif(inside MATCHES "^([^/]+)/")
            if(CMAKE_MATCH_1 IN_LIST layers)
                set(unit "${CMAKE_MATCH_1}")
            endif()
        endif()
    endif()
    set(${rel_var} "${rel}" PARENT_SCOPE)
    set(${unit_var} "${unit}" PARENT_SCOPE)
endfunction()

# The output of a command run in BUILD as a list of lines in <out>; the script stops when it
# fails, since it cannot read <what>.
function(output_lines out what)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${BUILD}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE error)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot read ${what} (${ARGV2}): ${error}")
    endif()
    string(REPLACE ";" "\\;" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# In <out>, why a file of <unit> may not include <header> (of <header_unit>), or "" when it may.
function(refusal unit header header_unit out)
    set(rule "")
    # The child-process unit stands with the foundation for the layers above it.
    set(header_layer "${header_unit}")
    if(header_layer STREQUAL "process")
        set(header_layer foundation)
    endif()
    if(unit STREQUAL "process")
        if(NOT header STREQUAL "code/foundation/base.h" AND NOT header_unit STREQUAL "process")
            set(rule "the child-process unit stands alone (base.h and its own headers)")
        endif()
    elseif(unit IN_LIST layers)
        list(FIND layers "${unit}" own_rank)
        list(FIND layers "${header_layer}" header_rank)
        if(header_rank GREATER own_rank)
            set(rule "the ${unit} is below the ${header_unit}")
        elseif(header_rank LESS 0)
            set(rule "a layer includes headers of its own and lower layers only")
        endif()
    elseif(unit MATCHES "^plugins/")
        if(NOT header STREQUAL "code/catalogue/plugin_api.h" AND NOT header_unit STREQUAL unit
           AND NOT header_unit STREQUAL "plugins/imagekit"
           AND NOT (unit STREQUAL "plugins/convertbridge" AND
                    (header_unit STREQUAL "process" OR header STREQUAL "code/foundation/base.h")))
            set(rule "a plug-in includes only catalogue/plugin_api.h, its kit and its own headers")
        endif()
    endif()
    set(${out} "${rule}" PARENT_SCOPE)
endfunction()

# The files the compiler opens reading <file> with the flags of <object>, by its -H: in tree_files
# each file of code/ it opened, in tree_includers (same order) the full path of the file that
# included it first,
# and in tree_error why it could not be read, or "". <language> is "-x c++" for a header alone.
function(read_tree object file language)
    set(tree_files "" PARENT_SCOPE)
    set(tree_includers "" PARENT_SCOPE)
    set(tree_error "" PARENT_SCOPE)
    execute_process(COMMAND "${NINJA}" -C "${BUILD}" -t commands -s "${object}"
        OUTPUT_VARIABLE command OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The compiler and its flags: everything before the dependency file and output options.
    if(NOT command MATCHES "^(.*) -MD -MT ")
        set(tree_error "no compile command of ${object} to read it with" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND sh -c "${CMAKE_MATCH_1} ${language} -E -H -o /dev/null '${file}'"
        WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE rc ERROR_VARIABLE opened)
    if(NOT rc EQUAL 0)
        set(tree_error "the compiler cannot read it: ${opened}" PARENT_SCOPE)
        return()
    endif()
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${BUILD}" NORMALIZE OUTPUT_VARIABLE root)
    set(stack "${root}")
    set(files "")
    set(includers "")
    # One line per file opened, as deep in dots as it is nested.
    string(REGEX MATCHALL "(^|\n)\\.+ [^\n]+" opened "${opened}")
    foreach(line IN LISTS opened)
        string(REGEX MATCH "\\.+" dots "${line}")
        string(LENGTH "${dots}" depth)
        string(REGEX REPLACE "^\n?\\.+ " "" path "${line}")
        cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${BUILD}" NORMALIZE)
        classify("${path}" rel unit)
        list(SUBLIST stack 0 ${depth} stack)
        list(GET stack -1 includer)
        list(APPEND stack "${path}")
        if(unit AND NOT rel IN_LIST files)
            list(APPEND files "${rel}")
            list(APPEND includers "${includer}")
        endif()
    endforeach()
    set(tree_files "${files}" PARENT_SCOPE)
    set(tree_includers "${includers}" PARENT_SCOPE)
endfunction()

# The breach of <header>, refused by <rule> to <root> (of <unit>) whose tree was read last, named
# at the file that included it: that file's own breach when its layer may not include the
# header either, else the root's, through that file. A header that came in through one already
# refused (the list in <refused>) is that one's breach alone.
macro(attribute root unit header header_unit rule)
    list(FIND tree_files "${header}" at)
    if(at LESS 0)
        breach("${root} includes ${header}: ${rule}")
    else()
        list(GET tree_includers ${at} includer)
        classify("${includer}" includer includer_unit)
        refusal("${includer_unit}" "${header}" "${header_unit}" includer_rule)
        if(NOT includer IN_LIST refused)
            if(includer STREQUAL "${root}" OR includer_unit STREQUAL "${unit}")
                breach("${includer} includes ${header}: ${rule}")
            elseif(includer_rule)
                breach("${includer} includes ${header}: ${includer_rule}")
            else()
                breach("${root} includes ${header} through ${includer}: ${rule}")
            endif()
        endif()
    endif()
endmacro()

# ---------------------------------------------------------------- what each object included
# `ninja -t deps` lists every object with the files its compilation opened, the source first.
output_lines(deps "the dependency log of ${BUILD}" "${NINJA}" -t deps)
set(object "")
set(unit "")
set(read_source FALSE)
set(code_objects 0)
set(viewer_objects "")
set(refusing_objects "")
set(foreign_headers "")
foreach(line IN LISTS deps)
    if(line MATCHES "^([^ ].*): #deps [0-9]+")
        set(object "${CMAKE_MATCH_1}")
        string(MD5 object_key "${object}")
        set(unit "")
        set(read_source TRUE)
    elseif(read_source)
        set(read_source FALSE)
        string(STRIP "${line}" path)
        classify("${path}" source unit)
        if(unit STREQUAL "code")
            set(unit "")
        endif()
        if(unit)
            math(EXPR code_objects "${code_objects} + 1")
            set(source_of_${object_key} "${source}")
            set(unit_of_${object_key} "${unit}")
            set(refused_by_${object_key} "")
            if(unit STREQUAL "viewer")
                list(APPEND viewer_objects "${object}")
            endif()
        endif()
    elseif(unit AND line MATCHES "code/")
        string(STRIP "${line}" path)
        classify("${path}" header header_unit)
        if(header_unit)
            refusal("${unit}" "${header}" "${header_unit}" rule)
            if(rule)
                if(NOT refused_by_${object_key})
                    list(APPEND refusing_objects "${object}")
                endif()
                list(APPEND refused_by_${object_key} "${header}")
            endif()
            string(MD5 key "${header}")
            if(header_unit STREQUAL unit)
                set(own_${key} TRUE)
            elseif(NOT DEFINED reader_of_${key})
                set(reader_of_${key} "${object}")
                list(APPEND foreign_headers "${header}")
            endif()
        endif()
    endif()
endforeach()
if(code_objects EQUAL 0)
    breach("${BUILD} has compiled nothing of code/: build it first")
endif()

# An object that opened a header its layer may not include is read again by -H, to name the file
# whose #include brought the header in.
foreach(object IN LISTS refusing_objects)
    string(MD5 object_key "${object}")
    set(source "${source_of_${object_key}}")
    set(unit "${unit_of_${object_key}}")
    read_tree("${object}" "${ROOT}/${source}" "")
    if(tree_error)
        breach("${source}: ${tree_error}")
    endif()
    set(refused "${refused_by_${object_key}}")
    foreach(header IN LISTS refused)
        classify("${ROOT}/${header}" header header_unit)
        refusal("${unit}" "${header}" "${header_unit}" rule)
        attribute("${source}" "${unit}" "${header}" "${header_unit}" "${rule}")
    endforeach()
endforeach()

# A lower layer's header that only higher layers include, or a kit header only plug-ins include,
# is judged by what the compiler opens when it reads that header alone.
foreach(header IN LISTS foreign_headers)
    string(MD5 key "${header}")
    if(own_${key})
        continue()
    endif()
    classify("${ROOT}/${header}" header header_unit)
    if(header_unit STREQUAL "code")
        continue()
    endif()
    read_tree("${reader_of_${key}}" "${ROOT}/${header}" "-x c++")
    if(tree_error)
        breach("${header}: ${tree_error}")
    endif()
    set(refused "")
    foreach(included IN LISTS tree_files)
        classify("${ROOT}/${included}" included included_unit)
        refusal("${header_unit}" "${included}" "${included_unit}" rule)
        if(rule)
            list(APPEND refused "${included}")
        endif()
    endforeach()
    foreach(included IN LISTS refused)
        classify("${ROOT}/${included}" included included_unit)
        refusal("${header_unit}" "${included}" "${included_unit}" rule)
        attribute("${header}" "${header_unit}" "${included}" "${included_unit}" "${rule}")
    endforeach()
endforeach()

# ---------------------------------------------------------------- the viewer's references
if(NOT viewer_objects)
    breach("${BUILD} has compiled nothing of code/viewer/: its references cannot be read")
else()
    output_lines(symbols "the viewer's symbols" "${NM}" -A -u -C ${viewer_objects})
    list(JOIN navigation_functions "|" names)
    foreach(line IN LISTS symbols)
        # "object:    U name(arguments)" with the name demangled, in any namespace.
        if(line MATCHES "^(.+):[ \t]+U ([A-Za-z0-9_]+::)*(${names})(\\(.*)?$")
            string(MD5 key "${CMAKE_MATCH_1}")
            breach("${source_of_${key}} refers to ${CMAKE_MATCH_3}: the viewer never switches or opens files, that is the shell's")
        endif()
    endforeach()
endif()

# ---------------------------------------------------------------- tools and the version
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
    list(REMOVE_DUPLICATES breaches)
    list(JOIN breaches "\n" breaches)
    message(FATAL_ERROR "the source tree breaks its rules:\n${breaches}")
endif()
message(STATUS "layers, plug-in includes, the viewer's references, tools and the version: as they must be")
