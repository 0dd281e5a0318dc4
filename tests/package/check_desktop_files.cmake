# Checks the desktop entry and the AppStream description that the Debian package and
# scripts/install carry, with the validators a distribution runs: desktop-file-validate must
# find nothing to say, appstreamcli validate nothing beyond notes. This machine reaches no web
# host, so the screenshot and home page addresses are checked for their form only (--no-net).
#   cmake -DDESKTOP=<file> -DMETAINFO=<file> -P check_desktop_files.cmake
cmake_minimum_required(VERSION 3.25)
foreach(tool IN ITEMS desktop-file-validate appstreamcli)
    find_program(path_of_${tool} ${tool})
    if(NOT path_of_${tool})
        message(FATAL_ERROR "${tool} is missing (scripts/setup --test installs it)")
    endif()
endforeach()

execute_process(COMMAND ${path_of_desktop-file-validate} ${DESKTOP}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${DESKTOP} (exit ${rc}):\n${out}")
endif()

execute_process(COMMAND ${path_of_appstreamcli} validate --no-net --explain ${METAINFO}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate ${METAINFO} (exit ${rc}):\n${out}")
endif()
# The description names the desktop entry it belongs to, under its file name.
get_filename_component(desktop_name ${DESKTOP} NAME)
file(READ ${METAINFO} metainfo)
string(FIND "${metainfo}" "<launchable type=\"desktop-id\">${desktop_name}</launchable>" at)
if(at LESS 0)
    message(FATAL_ERROR "${METAINFO} does not launch ${desktop_name}")
endif()
message(STATUS "desktop entry and AppStream description valid:\n${out}")
