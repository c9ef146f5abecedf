# Runs inside `cpack -G NSIS` once the files are staged, before makensis:
# writes orvane-files.nsh, which the installer script includes, from what the
# build actually staged, so that no list of files is kept by hand.
#
#   vst3/<bundle>      each bundle folder, installed into %CommonProgramFiles%\VST3;
#                      removed as a whole (a bundle is one unit: nothing of an older
#                      version may stay inside it)
#   program/<files>    installed into the program folder; removed file by file, so
#                      that nothing else in that folder goes with them

set(staged "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${staged}/vst3" OR NOT IS_DIRECTORY "${staged}/program")
    message(FATAL_ERROR "NsisFileLists: no vst3/ and program/ under the staged files ${staged}")
endif()

file(GLOB bundles RELATIVE "${staged}/vst3" "${staged}/vst3/*")
file(GLOB_RECURSE program_files RELATIVE "${staged}/program" "${staged}/program/*")
file(GLOB_RECURSE program_entries LIST_DIRECTORIES TRUE RELATIVE "${staged}/program" "${staged}/program/*")
file(GLOB app_exe RELATIVE "${staged}/program" "${staged}/program/${CPACK_PACKAGE_NAME}*.exe")
list(LENGTH app_exe app_count)
if(NOT bundles OR NOT app_count EQUAL 1)
    message(FATAL_ERROR "NsisFileLists: expected bundles in vst3/ and one ${CPACK_PACKAGE_NAME}*.exe in program/")
endif()

set(text "; Written by NsisFileLists.cmake from the staged files.\n")
string(APPEND text "!define APP_EXE \"${app_exe}\"\n\n")

# $R0 counts what was there to remove.
string(APPEND text "!macro OrvaneRemoveBundles\n")
foreach(bundle IN LISTS bundles)
    string(APPEND text "  \${If} \${FileExists} \"\${VST3_DIR}\\${bundle}\\*.*\"\n"
                       "    RMDir /r \"\${VST3_DIR}\\${bundle}\"\n"
                       "    IntOp $R0 $R0 + 1\n"
                       "  \${EndIf}\n")
endforeach()
string(APPEND text "!macroend\n\n")

string(APPEND text "!macro OrvaneRemoveProgramFiles\n")
foreach(file IN LISTS program_files)
    string(REPLACE "/" "\\" file "${file}")
    string(APPEND text "  \${If} \${FileExists} \"$INSTDIR\\${file}\"\n"
                       "    Delete \"$INSTDIR\\${file}\"\n"
                       "    IntOp $R0 $R0 + 1\n"
                       "  \${EndIf}\n")
endforeach()
# Sub-folders deepest first; RMDir leaves a folder that still holds something.
list(REMOVE_ITEM program_entries ${program_files})
list(SORT program_entries ORDER DESCENDING)
foreach(folder IN LISTS program_entries)
    string(REPLACE "/" "\\" folder "${folder}")
    string(APPEND text "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
string(APPEND text "!macroend\n")

file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/orvane-files.nsh" "${text}")
