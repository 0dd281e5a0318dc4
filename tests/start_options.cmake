# The process entry's options, run as a user runs the program (under Wine for the Windows build):
# --version and --help print and exit 0, an unknown option prints the usage on standard error
# and exits 2, also after a known one. Called with -DEXE=<program>,
# -DRUNNER=<launcher words joined with |, or empty> and -DVERSION=<project version>.
string(REPLACE "|" ";" runner "${RUNNER}")

function(run_viewer out_code out_stdout out_stderr)
    execute_process(COMMAND ${runner} ${EXE} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE stdout
        ERROR_VARIABLE stderr TIMEOUT 60)
    set(${out_code} "${code}" PARENT_SCOPE)
    set(${out_stdout} "${stdout}" PARENT_SCOPE)
    set(${out_stderr} "${stderr}" PARENT_SCOPE)
endfunction()

run_viewer(code stdout stderr --version)
string(STRIP "${stdout}" version_line)
if(NOT code EQUAL 0 OR NOT version_line STREQUAL "Brisalux ${VERSION}")
    message(SEND_ERROR "--version: exit ${code}, printed [${stdout}]")
endif()

run_viewer(code stdout stderr --help)
if(NOT code EQUAL 0 OR NOT stdout MATCHES "^Usage: brisalux" OR NOT stdout MATCHES "Page Down, Down +next picture"
   OR NOT stdout MATCHES "Ctrl\\+Shift\\+C +copy the file's path")
    message(SEND_ERROR "--help: exit ${code}, printed [${stdout}]")
endif()

# Each build names the trash and the file manager as its system does.
if(RUNNER)
    set(trash "the Recycle Bin")
    set(manager "File Explorer")
else()
    set(trash "the trash")
    set(manager "the file manager")
endif()
if(NOT stdout MATCHES "Delete +move the file to ${trash}\n" OR NOT stdout MATCHES "Enter +show the file in ${manager}\n")
    message(SEND_ERROR "--help does not name ${trash} and ${manager}: [${stdout}]")
endif()

# "/?" is the help on Windows, as for every Windows program.
if(RUNNER)
    run_viewer(code stdout stderr /?)
    if(NOT code EQUAL 0 OR NOT stdout MATCHES "^Usage: brisalux")
        message(SEND_ERROR "/?: exit ${code}, printed [${stdout}]")
    endif()
endif()

run_viewer(code stdout stderr --unknown-option)
if(NOT code EQUAL 2 OR NOT stderr MATCHES "unknown option --unknown-option" OR NOT stderr MATCHES "Usage: brisalux"
   OR NOT stdout STREQUAL "")
    message(SEND_ERROR "an unknown option: exit ${code}, printed [${stdout}] and on standard error [${stderr}]")
endif()

run_viewer(code stdout stderr a.png --version -x)
if(NOT code EQUAL 2)
    message(SEND_ERROR "an unknown option after --version: exit ${code}")
endif()
