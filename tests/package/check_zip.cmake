# Makes the Windows release zip afresh (into a folder of its own) and checks what it holds: the
# program with exactly the shipped plug-ins and the font in one folder named after the version,
# the licence, and the notices of everything linked in or shipped; nothing else.
#   cmake -DBUILD=<windows build folder> -DVERSION=<version> -DPLUGINS=<name,name...> -P check_zip.cmake
cmake_minimum_required(VERSION 3.25)
set(out ${BUILD}/zip-check)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD}/CPackConfig.cmake -B ${out}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
set(top brisalux-${VERSION}-windows-x86_64)
set(zip ${out}/${top}.zip)
if(NOT rc EQUAL 0 OR NOT EXISTS ${zip})
    message(FATAL_ERROR "cpack made no ${top}.zip (exit ${rc}):\n${log}")
endif()

file(MAKE_DIRECTORY ${out}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${out}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${zip}")
endif()
file(GLOB_RECURSE entries RELATIVE ${out}/unpacked ${out}/unpacked/*)
list(SORT entries)
set(want
    ${top}/LICENSE.txt
    ${top}/brisalux.exe
    ${top}/config/sourcecodepro_regular.otf
    ${top}/licences/sourcecodepro_OFL.txt
    ${top}/licences/third_party_notices.txt)
set(failures)
foreach(entry IN LISTS want)
    if(NOT entry IN_LIST entries)
        list(APPEND failures "missing ${entry}")
    endif()
endforeach()
# The plug-ins are those the build ships, each once, and no other file lies in plugins/.
string(REPLACE "," ";" shipped "${PLUGINS}")
if(NOT shipped)
    message(FATAL_ERROR "no list of shipped plug-ins given (-DPLUGINS)")
endif()
set(plugins)
foreach(p IN LISTS shipped)
    list(APPEND plugins ${top}/plugins/${p}.dll)
endforeach()
foreach(entry IN LISTS plugins)
    if(NOT entry IN_LIST entries)
        list(APPEND failures "missing ${entry}")
    endif()
endforeach()
foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST want AND NOT entry IN_LIST plugins)
        list(APPEND failures "unexpected ${entry}")
    endif()
endforeach()

# What each text must name: the licence and its holder; every piece linked in or shipped.
set(checks
    "LICENSE.txt|MIT License"
    "LICENSE.txt|Copyright \\(c\\) [0-9]+ The Brisalux developers"
    "licences/third_party_notices.txt|stb single-file libraries"
    "licences/third_party_notices.txt|winpthreads: Copyright"
    "licences/third_party_notices.txt|mingw-w64-crt: Copyright"
    "licences/third_party_notices.txt|Zope Public License 2.1"
    "licences/third_party_notices.txt|GCC RUNTIME LIBRARY EXCEPTION"
    "licences/third_party_notices.txt|Source Code Pro"
    "licences/sourcecodepro_OFL.txt|SIL Open Font License")
foreach(check IN LISTS checks)
    string(REPLACE "|" ";" parts "${check}")
    list(GET parts 0 file)
    list(GET parts 1 pattern)
    if(EXISTS ${out}/unpacked/${top}/${file})
        file(READ ${out}/unpacked/${top}/${file} text)
        if(NOT text MATCHES "${pattern}")
            list(APPEND failures "${file} lacks \"${pattern}\"")
        endif()
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "the zip is not as it must be:\n  ${text}\nit holds:\n  ${entries}")
endif()
file(REMOVE_RECURSE ${out})
message(STATUS "${top}.zip holds the program, ${plugins}, the font, the licence and the notices")
