# The check of cmake/layers.cmake on a tree of the program's shape in miniature (a library per
# layer, a plug-in and its kit), built with Ninja: the tree as written passes, and each way of
# breaking a rule planted in it is refused with a line naming the file and the rule. Called with
# -DROOT=<source folder> -DSCRATCH=<empty folder to use> -DCXX=<compiler> -DNINJA=<ninja> -DNM=<nm>.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
set(tree "${SCRATCH}/tree")
set(build "${SCRATCH}/build")

function(put path text)
    file(WRITE "${tree}/${path}" "${text}\n")
endfunction()
put(CMakeLists.txt [[
cmake_minimum_required(VERSION 3.25)
project(brisalux VERSION 0.0.0 LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
add_library(foundation STATIC code/foundation/base.cpp)
target_include_directories(foundation PUBLIC code)
add_library(catalogue STATIC code/catalogue/navigation.cpp)
target_link_libraries(catalogue PUBLIC foundation)
add_library(viewer STATIC code/viewer/view.cpp)
target_link_libraries(viewer PUBLIC catalogue)
add_library(shell STATIC code/shell/commands.cpp)
target_link_libraries(shell PUBLIC viewer)
# As the real plug-ins: the catalogue's folder and the kit on the include path, no layer linked.
add_library(demo STATIC code/plugins/demo/demo.cpp)
target_include_directories(demo PRIVATE code/catalogue code/plugins/imagekit)]])
put(code/foundation/base.h [[
#pragma once
typedef long long s64;]])
put(code/foundation/base.cpp [[
#include "base.h"
s64 base_zero() { return 0; }]])
# Included by the catalogue alone, so the check reads it on its own.
put(code/foundation/counter.h [[
#pragma once
#include "base.h"
inline s64 counter_next(s64 c) { return c + 1; }]])
put(code/catalogue/navigation.h [[
#pragma once
#include "foundation/base.h"
s64 switch_to_file(s64 i, int direction = 0);
bool open_file(const char* path);]])
put(code/catalogue/navigation.cpp [[
#include "navigation.h"
#include "foundation/counter.h"
s64 switch_to_file(s64 i, int direction) { return direction ? counter_next(i) : i; }
bool open_file(const char* path) { return path != nullptr; }]])
put(code/catalogue/loader.h [[
#pragma once
struct Loader { long long queued; };]])
put(code/catalogue/plugin_api.h [[
#pragma once
#include <stdint.h>
struct PluginPicture { uint32_t width, height; };]])
# The viewer may include navigation.h, and may spell a lower layer's path with "../".
put(code/viewer/view_parts.hpp [[
#pragma once
#include "../catalogue/loader.h"]])
put(code/viewer/view.cpp [[
#include "catalogue/navigation.h"
#include "view_parts.hpp"
s64 view_queued(const Loader& loader) { return loader.queued; }]])
put(code/shell/commands.h [[
#pragma once
void command_next();]])
put(code/shell/menu.hpp [[
#pragma once
struct Menu { int rows; };]])
put(code/shell/commands.cpp [[
#include "commands.h"
#include "catalogue/navigation.h"
void command_next() { switch_to_file(0, 1); }]])
put(code/plugins/imagekit/picture_limits.h [[
#pragma once
#include <stdint.h>
constexpr uint32_t PICTURE_SIDE_MAX = 1u << 16;]])
put(code/plugins/demo/demo.cpp [[
#include "plugin_api.h"
#include "picture_limits.h"
bool demo_fits(const PluginPicture& p) { return p.width <= PICTURE_SIDE_MAX; }]])

execute_process(COMMAND "${CMAKE_COMMAND}" -G Ninja -S "${tree}" -B "${build}" "-DCMAKE_MAKE_PROGRAM=${NINJA}"
    "-DCMAKE_CXX_COMPILER=${CXX}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the tree does not configure:\n${out}")
endif()

# Builds the tree and runs the check on it: its exit code and what it printed.
function(build_and_check out_rc out_text)
    execute_process(COMMAND "${NINJA}" -C "${build}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the tree does not build:\n${out}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${tree}" "-DBUILD=${build}" "-DNINJA=${NINJA}" "-DNM=${NM}"
        -P "${ROOT}/cmake/layers.cmake" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(${out_rc} "${rc}" PARENT_SCOPE)
    set(${out_text} "${out}" PARENT_SCOPE)
endfunction()

build_and_check(rc text)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the tree as written is refused:\n${text}")
endif()

# planted(file text refusal): <text> added to the end of <file> must be refused with the line
# <refusal>; the file is put back afterwards.
set(failures "")
function(planted file text refusal)
    file(READ "${tree}/${file}" clean)
    file(APPEND "${tree}/${file}" "${text}\n")
    build_and_check(rc out)
    file(WRITE "${tree}/${file}" "${clean}")
    string(FIND "${out}" " ${refusal}\n" at)
    if(rc EQUAL 0 OR at LESS 0)
        set(failures "${failures}${file} with [${text}]: exit ${rc}, expected [${refusal}], printed:\n${out}\n"
            PARENT_SCOPE)
    endif()
endfunction()

set(upward "code/viewer/view.cpp includes code/shell/commands.h: the viewer is below the shell")
set(plugin "a plug-in includes only catalogue/plugin_api.h, its kit and its own headers")
set(navigation "the viewer never switches or opens files, that is the shell's")
planted(code/viewer/view.cpp [[#include "../shell/commands.h"]] "${upward}")
planted(code/viewer/view.cpp [[#include <shell/commands.h>]] "${upward}")
planted(code/viewer/view_parts.hpp [[#include "shell/menu.hpp"]]
    "code/viewer/view_parts.hpp includes code/shell/menu.hpp: the viewer is below the shell")
planted(code/plugins/demo/demo.cpp [[#include "../../catalogue/loader.h"]]
    "code/plugins/demo/demo.cpp includes code/catalogue/loader.h: ${plugin}")
planted(code/plugins/demo/demo.cpp [[#include "loader.h"]]
    "code/plugins/demo/demo.cpp includes code/catalogue/loader.h: ${plugin}")
planted(code/catalogue/plugin_api.h [[#include "loader.h"]]
    "code/plugins/demo/demo.cpp includes code/catalogue/loader.h through code/catalogue/plugin_api.h: ${plugin}")
planted(code/viewer/view.cpp "auto view_step = &switch_to_file;"
    "code/viewer/view.cpp refers to switch_to_file: ${navigation}")
planted(code/viewer/view.cpp "#define VIEW_OPEN open_file\nbool view_open(const char* p) { return VIEW_OPEN(p); }"
    "code/viewer/view.cpp refers to open_file: ${navigation}")
planted(code/foundation/counter.h [[#include "catalogue/loader.h"]]
    "code/foundation/counter.h includes code/catalogue/loader.h: the foundation is below the catalogue")

# Every file put back, the tree passes again.
build_and_check(rc text)
if(NOT rc EQUAL 0)
    string(APPEND failures "the tree put back is refused:\n${text}\n")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
