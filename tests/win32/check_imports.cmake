# Checks that the Windows dist/ folder runs on a bare system: brisalux.exe imports nothing but
# KERNEL32 and the C runtime (every other system function is bound by name at start-up), the
# plug-ins import only system libraries (convertbridge only KERNEL32 and the C runtime, wiccodec
# only those, COM and WIC), and no runtime library of the compiler lies beside them. Run as: cmake -DOBJDUMP=... -DDIST=... -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls kernel32.dll msvcrt.dll ucrtbase.dll user32.dll gdi32.dll shell32.dll shcore.dll
    advapi32.dll ntdll.dll ole32.dll)
set(wic_dlls kernel32.dll msvcrt.dll ole32.dll combase.dll windowscodecs.dll)

function(imports_of file out)
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "objdump could not read ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
    set(names)
    foreach(line IN LISTS lines)
        string(REPLACE "DLL Name: " "" name "${line}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" name)
        list(APPEND names ${name})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

set(failures)
set(exe ${DIST}/brisalux.exe)
if(NOT EXISTS ${exe})
    message(FATAL_ERROR "no ${exe}")
endif()
imports_of(${exe} exe_imports)
foreach(name IN LISTS exe_imports)
    if(NOT name STREQUAL "kernel32.dll" AND NOT name STREQUAL "msvcrt.dll")
        list(APPEND failures "brisalux.exe imports ${name}")
    endif()
endforeach()
message(STATUS "brisalux.exe imports: ${exe_imports}")

file(GLOB plugins ${DIST}/plugins/*.dll)
if(NOT plugins)
    list(APPEND failures "no plug-in in ${DIST}/plugins")
endif()
foreach(plugin IN LISTS plugins)
    get_filename_component(plugin_name ${plugin} NAME)
    imports_of(${plugin} plugin_imports)
    foreach(name IN LISTS plugin_imports)
        if(NOT name IN_LIST system_dlls AND NOT name MATCHES "^api-ms-win-")
            list(APPEND failures "${plugin_name} imports ${name}")
        elseif(plugin_name STREQUAL "convertbridge.dll" AND NOT name STREQUAL "kernel32.dll"
               AND NOT name STREQUAL "msvcrt.dll")
            # The converter plug-in calls its few Kernel32 functions directly, nothing more.
            list(APPEND failures "${plugin_name} imports ${name} (only kernel32.dll and msvcrt.dll)")
        elseif(plugin_name STREQUAL "wiccodec.dll" AND NOT name IN_LIST wic_dlls)
            # The WIC plug-in reaches WIC through COM; the rest is Kernel32 and the C runtime.
            list(APPEND failures "${plugin_name} imports ${name} (only ${wic_dlls})")
        endif()
    endforeach()
    message(STATUS "${plugin_name} imports: ${plugin_imports}")
endforeach()

# Only the plug-ins are libraries; a runtime DLL beside the executable would hide a missing one.
file(GLOB stray ${DIST}/*.dll ${DIST}/config/*.dll)
foreach(file IN LISTS stray)
    list(APPEND failures "library beside the executable: ${file}")
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "imports beyond the system:\n  ${text}")
endif()
