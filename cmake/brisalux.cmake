# Build helpers: warnings, sanitizers, the dist/ folder beside which everything runs, the font.

find_path(STB_INCLUDE_DIR stb_sprintf.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(BRISALUX_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${BRISALUX_DIST_DIR}/plugins ${BRISALUX_DIST_DIR}/config)

if(BRISALUX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(BRISALUX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# The optimised Linux builds are the ones packaged: checked buffer functions and read-only
# relocations bound at start, as Debian builds its programs. (The sanitizers bring their own
# checks, and the fortified functions need the optimiser.)
if(NOT WIN32 AND NOT BRISALUX_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_definitions(_FORTIFY_SOURCE=2)
    add_link_options(-Wl,-z,relro,-z,now)
endif()

if(WIN32)
    add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    enable_language(RC)
endif()

# The version resource of a Windows binary (nothing elsewhere): cmake/version_info.rc.in filled
# with the project's version, the binary's file name and what it is, compiled into the target.
#   brisalux_version_resource(target "description")
function(brisalux_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(resource_file_type VFT_APP)
        set(suffix .exe)
    else()
        set(resource_file_type VFT_DLL)
        set(suffix .dll)
    endif()
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(resource_description "${description}")
    set(resource_internal_name ${output_name})
    set(resource_file_name ${output_name}${suffix})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version_info.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

function(brisalux_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()

# The plug-ins a release of this platform ships, in the one place that names them: only these
# are built into dist/plugins/, and the zip, the Debian package and scripts/install carry
# exactly these (the package checks refuse any other). Every other plug-in (the reference
# builds of a codec, the tests' plug-ins) is built outside dist/, where the viewer never looks.
if(WIN32)
    set(BRISALUX_SHIPPED_PLUGINS commoncodec convertbridge wiccodec)
else()
    set(BRISALUX_SHIPPED_PLUGINS commoncodec convertbridge systemcodecs)
endif()

# A plug-in: a shared library with no "lib" prefix, exporting exactly the four names of the
# plug-in interface (a version script on Linux, a .def file on Windows), and load_image_reduced
# as well when REDUCED is given. A shipped one goes to dist/plugins/; any other to a folder of
# its own, test_plugins/<target>/, unless its caller puts it elsewhere.
#   brisalux_plugin(target [REDUCED] sources...)
function(brisalux_plugin target)
    cmake_parse_arguments(arg "REDUCED" "" "" ${ARGN})
    add_library(${target} MODULE ${arg_UNPARSED_ARGUMENTS})
    if(target IN_LIST BRISALUX_SHIPPED_PLUGINS)
        set(output_dir ${BRISALUX_DIST_DIR}/plugins)
    else()
        set(output_dir ${CMAKE_BINARY_DIR}/test_plugins/${target})
    endif()
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${output_dir}
        RUNTIME_OUTPUT_DIRECTORY ${output_dir}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(NOT WIN32)
        set_target_properties(${target} PROPERTIES SUFFIX ".so")
    endif()
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/code/catalogue ${STB_INCLUDE_DIR})
    brisalux_warnings(${target})
    if(WIN32)
        brisalux_version_resource(${target} "Brisalux plug-in ${target}")
        if(arg_REDUCED)
            set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.def)
            file(READ ${CMAKE_SOURCE_DIR}/cmake/plugin_exports.def exports)
            file(WRITE ${def} "${exports}    load_image_reduced\n")
            target_sources(${target} PRIVATE ${def})
        else()
            target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/plugin_exports.def)
        endif()
    else()
        # A name the script lists but the plug-in lacks is left out by the linker.
        target_link_options(${target} PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/plugin_exports.map -Wl,--no-undefined)
    endif()
endfunction()

function(brisalux_copy_font)
    if(DEFINED ENV{BRISALUX_CACHE})
        set(cache $ENV{BRISALUX_CACHE})
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(cache $ENV{XDG_CACHE_HOME}/brisalux)
    else()
        set(cache $ENV{HOME}/.cache/brisalux)
    endif()
    set(font ${cache}/sourcecodepro_regular.otf)
    if(EXISTS ${font})
        configure_file(${font} ${BRISALUX_DIST_DIR}/config/sourcecodepro_regular.otf COPYONLY)
    else()
        message(WARNING "The font is missing (${font}); run scripts/setup. Text will not be drawn.")
    endif()
endfunction()
