# The Windows release zip: the program, its plug-ins, config/ with the font, the font's licence
# and the third-party notice, laid out as dist/ is. `cmake --build --preset windows --target
# package` writes build/windows/brisalux-<version>-windows-x86_64.zip. Nothing here runs on Linux.

if(DEFINED ENV{BRISALUX_CACHE})
    set(brisalux_cache $ENV{BRISALUX_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(brisalux_cache $ENV{XDG_CACHE_HOME}/brisalux)
else()
    set(brisalux_cache $ENV{HOME}/.cache/brisalux)
endif()
set(brisalux_font ${BRISALUX_DIST_DIR}/config/sourcecodepro_regular.otf)
set(brisalux_font_licence ${brisalux_cache}/sourcecodepro_LICENSE.txt)

# The zip is for people: it is made only from a complete viewer, never without font or licence.
if(TARGET brisalux AND TARGET commoncodec AND TARGET convertbridge
   AND EXISTS ${brisalux_font} AND EXISTS ${brisalux_font_licence})
    install(TARGETS brisalux RUNTIME DESTINATION .)
    install(TARGETS commoncodec convertbridge LIBRARY DESTINATION plugins RUNTIME DESTINATION plugins)
    install(FILES ${brisalux_font} DESTINATION config)
    install(FILES ${brisalux_font_licence} DESTINATION licences RENAME sourcecodepro_OFL.txt)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/third_party_notices.txt DESTINATION licences)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME brisalux)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_FILE_NAME brisalux-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_STRIP_FILES ON)  # the build keeps debug information; the release does not need it
    set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
    set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
    include(CPack)
else()
    message(STATUS "No release zip: the viewer, its plug-ins, the font or the font licence is missing")
endif()
