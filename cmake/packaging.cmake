# The release: licences/ in the build folder (the project's licence, the third-party notices of
# this platform, the font's licence), which every package and scripts/install carry, and the
# package `cmake --build --preset windows|linux --target package` makes: on Windows
# brisalux-<version>-windows-x86_64.zip, on Linux the Debian package brisalux_<version>_amd64.deb,
# both in the build folder. Included once by the top-level CMakeLists.txt, after the targets.

if(DEFINED ENV{BRISALUX_CACHE})
    set(brisalux_cache $ENV{BRISALUX_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(brisalux_cache $ENV{XDG_CACHE_HOME}/brisalux)
else()
    set(brisalux_cache $ENV{HOME}/.cache/brisalux)
endif()
set(brisalux_font ${BRISALUX_DIST_DIR}/config/sourcecodepro_regular.otf)
set(brisalux_font_licence ${brisalux_cache}/sourcecodepro_LICENSE.txt)
# The shipped plug-ins (BRISALUX_SHIPPED_PLUGINS of cmake/brisalux.cmake), one name a line, for
# scripts/install, which copies these and no other file of dist/plugins/.
set(missing_plugins)
set(plugin_lines)
foreach(p IN LISTS BRISALUX_SHIPPED_PLUGINS)
    if(NOT TARGET ${p})
        list(APPEND missing_plugins ${p})
    endif()
    string(APPEND plugin_lines "${p}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/shipped_plugins.txt CONTENT "${plugin_lines}")

# Writes text to path, touching the file only when the text changed (no @ substitution: the
# licence texts may hold any character).
function(brisalux_write_text path text)
    file(WRITE ${path}.part "${text}")
    configure_file(${path}.part ${path} COPYONLY)
    file(REMOVE ${path}.part)
endfunction()

# ---------------------------------------------------------------- licences/
set(BRISALUX_LICENCE_DIR ${CMAKE_BINARY_DIR}/licences)
set(notices_dir ${CMAKE_SOURCE_DIR}/packaging/notices)
# What each platform's binaries contain or link: the Windows build links the mingw-w64 runtime
# and winpthreads in; the Linux build uses the system's libraries.
if(WIN32)
    set(notice_parts stb mingw_w64_runtime gcc_runtime source_code_pro)
    set(platform "Windows")
else()
    set(notice_parts stb linux_libraries gcc_runtime source_code_pro)
    set(platform "Linux")
endif()
set(notices "Third-party software in Brisalux (${platform})\n")
string(REGEX REPLACE "." "=" underline "${notices}")
string(APPEND notices "${underline}\n\nBrisalux itself is released under the MIT licence, whose text comes with it. The program\nand its plug-ins contain or use the following software of others, under the licences given\nhere.\n")
foreach(part IN LISTS notice_parts)
    file(READ ${notices_dir}/${part}.txt text)
    string(APPEND notices "\n\n${text}")
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${notices_dir}/${part}.txt)
endforeach()
brisalux_write_text(${BRISALUX_LICENCE_DIR}/third_party_notices.txt "${notices}")
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${BRISALUX_LICENCE_DIR}/LICENSE.txt COPYONLY)
if(EXISTS ${brisalux_font_licence})
    configure_file(${brisalux_font_licence} ${BRISALUX_LICENCE_DIR}/sourcecodepro_OFL.txt COPYONLY)
endif()

# The AppStream description of the Linux viewer, for the package and scripts/install alike.
if(NOT WIN32)
    set(BRISALUX_METAINFO ${CMAKE_BINARY_DIR}/package/org.brisalux.Brisalux.metainfo.xml)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/org.brisalux.Brisalux.metainfo.xml.in ${BRISALUX_METAINFO} @ONLY)
endif()

# A package is for people: it is made only from a complete viewer, never without font or licence.
if(NOT (TARGET brisalux AND NOT missing_plugins AND EXISTS ${brisalux_font} AND EXISTS ${brisalux_font_licence}))
    message(STATUS "No package: the viewer, its plug-ins, the font or the font licence is missing")
    return()
endif()

set(CPACK_PACKAGE_NAME brisalux)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${BRISALUX_COMPANY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast image viewer")
set(CPACK_STRIP_FILES ON)  # the build keeps debug information; the release does not need it
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)

if(WIN32)
    # ------------------------------------------------------------ the Windows zip
    # Laid out as dist/ is, in one folder: the program, plugins/, config/ with the font, the
    # licence and licences/ with the notices and the font's licence.
    install(TARGETS brisalux RUNTIME DESTINATION .)
    install(TARGETS ${BRISALUX_SHIPPED_PLUGINS} LIBRARY DESTINATION plugins RUNTIME DESTINATION plugins)
    install(FILES ${brisalux_font} DESTINATION config)
    install(FILES ${BRISALUX_LICENCE_DIR}/LICENSE.txt DESTINATION .)
    install(FILES ${BRISALUX_LICENCE_DIR}/third_party_notices.txt ${BRISALUX_LICENCE_DIR}/sourcecodepro_OFL.txt
            DESTINATION licences)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME brisalux-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    include(CPack)
    return()
endif()

# ---------------------------------------------------------------- the Debian package
# The program, its plug-ins and config/ (the font, and the marker that makes the window state
# per user) in /usr/lib/brisalux/, the command /usr/bin/brisalux, the desktop entry, the icons,
# the AppStream description and the documentation Debian asks for.
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(lib_dir lib/brisalux)
install(TARGETS brisalux RUNTIME DESTINATION ${lib_dir})
install(TARGETS ${BRISALUX_SHIPPED_PLUGINS} LIBRARY DESTINATION ${lib_dir}/plugins
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${brisalux_font} ${CMAKE_SOURCE_DIR}/packaging/linux/installed-system-wide DESTINATION ${lib_dir}/config)
file(MAKE_DIRECTORY ${package_dir})
file(CREATE_LINK ../${lib_dir}/brisalux ${package_dir}/brisalux SYMBOLIC)
install(FILES ${package_dir}/brisalux DESTINATION bin)

set(desktop_id org.brisalux.Brisalux)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/${desktop_id}.desktop DESTINATION share/applications)
foreach(n IN ITEMS 16 32 48 64 128 256)
    install(FILES ${CMAKE_BINARY_DIR}/icons/${n}x${n}/apps/brisalux.png DESTINATION share/icons/hicolor/${n}x${n}/apps)
endforeach()
install(FILES ${BRISALUX_METAINFO} DESTINATION share/metainfo)

# The copyright file: the project's licence, this platform's notices, the font's licence.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence_text)
file(READ ${brisalux_font_licence} font_licence_text)
set(rule "------------------------------------------------------------------------------")
brisalux_write_text(${package_dir}/copyright "Brisalux\n\n${licence_text}\n${rule}\n\n${notices}
On Debian systems the complete texts of the GNU General Public License version 3 and of the
GNU Lesser General Public License versions 2.1 and 3 are in /usr/share/common-licenses/GPL-3,
/usr/share/common-licenses/LGPL-2.1 and /usr/share/common-licenses/LGPL-3.

${rule}

The licence of the font Source Code Pro (/usr/lib/brisalux/config/sourcecodepro_regular.otf):

${font_licence_text}")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
             ${brisalux_font_licence} ${CMAKE_SOURCE_DIR}/packaging/linux/changelog.in)

# The changelog of a native package, its date the release date in the form Debian uses.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" date_ok "${BRISALUX_RELEASE_DATE}")
if(NOT date_ok)
    message(FATAL_ERROR "BRISALUX_RELEASE_DATE is not YYYY-MM-DD: ${BRISALUX_RELEASE_DATE}")
endif()
set(year ${CMAKE_MATCH_1})
math(EXPR month "${CMAKE_MATCH_2} + 0")
math(EXPR day "${CMAKE_MATCH_3} + 0")
# The weekday by Zeller's congruence (0 is Saturday), January and February counted as the 13th
# and 14th months of the year before.
set(m ${month})
set(y ${year})
if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
endif()
math(EXPR weekday "(${day} + (13 * (${m} + 1)) / 5 + ${y} % 100 + (${y} % 100) / 4 + (${y} / 100) / 4 + 5 * (${y} / 100)) % 7")
set(day_names Sat Sun Mon Tue Wed Thu Fri)
list(GET day_names ${weekday} weekday_name)
math(EXPR month_index "${month} - 1")
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET month_names ${month_index} month_name)
if(day LESS 10)
    set(day 0${day})
endif()
set(release_date_rfc2822 "${weekday_name}, ${day} ${month_name} ${year} 12:00:00 +0000")
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/changelog.in ${package_dir}/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${package_dir}/changelog OUTPUT_FILE ${package_dir}/changelog.gz
                RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the changelog")
endif()
install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz DESTINATION share/doc/brisalux)
execute_process(COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/linux/brisalux.1 OUTPUT_FILE ${package_dir}/brisalux.1.gz
                RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the manual page")
endif()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/brisalux.1)
install(FILES ${package_dir}/brisalux.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # brisalux_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRISALUX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BRISALUX_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION "Brisalux opens the picture it is given fitted into its window, zooms in
fixed steps, pans by dragging, steps through the pictures of the same folder
in name order, plays animations and reads out the pixel under the pointer.
It reads JPEG, PNG and animated PNG, GIF, WebP, AVIF and HEIF, JPEG XL, TIFF,
SVG, BMP, Photoshop, TGA, PNM and icons through plug-ins, with the system's
image libraries.")
# The dependencies are those of the libraries the program and its plug-ins link. Recommended, as
# what the viewer does without (apt installs them unless told not to): ImageMagick, run for the
# formats only the converter plug-in reads (icons and cursors), and Ghostscript's profiles, whose
# default CMYK profile the system-codec plug-in reads for CMYK files without a profile of their
# own (without it, their colours come from the plain formula).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "imagemagick, libgs-common")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
