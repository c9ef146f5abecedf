# What a user installs, and the packages made of it with CPack: on Linux the
# Debian package (cpack -G DEB), in the Windows cross build the installer
# (cpack -G NSIS). Both carry the build's own artefacts, installed from where
# the build put them; name, vendor and version are the project's.

set(ORVANE_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# The bundle folders as the framework built them (their contents are whatever
# the build put in them).
set(ORVANE_VST3_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:Orvane_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

if(WIN32)
    # The installer's staging layout: vst3/ goes to %CommonProgramFiles%\VST3,
    # program/ to the program folder (packaging/windows/NSIS.template.in).
    install(DIRECTORY "${ORVANE_VST3_BUNDLE}" DESTINATION vst3)
    install(TARGETS Orvane_Standalone RUNTIME DESTINATION program)
else()
    set(ORVANE_LV2_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:Orvane_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
    set(ORVANE_READ_ONLY OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(ORVANE_FOLDER OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

    # Plug-in modules are loaded, never run: no execute bit (the build leaves one on).
    install(DIRECTORY "${ORVANE_VST3_BUNDLE}" DESTINATION lib/vst3
        FILE_PERMISSIONS ${ORVANE_READ_ONLY} DIRECTORY_PERMISSIONS ${ORVANE_FOLDER})
    install(DIRECTORY "${ORVANE_LV2_BUNDLE}" DESTINATION lib/lv2
        FILE_PERMISSIONS ${ORVANE_READ_ONLY} DIRECTORY_PERMISSIONS ${ORVANE_FOLDER})
    # Commands are lower case; the desktop entry starts the app by this name.
    install(PROGRAMS "$<TARGET_FILE:Orvane_Standalone>" DESTINATION bin RENAME orvane)
    install(TARGETS orvane-render RUNTIME DESTINATION bin)
    install(FILES "${ORVANE_PACKAGING_DIR}/debian/orvane.desktop" DESTINATION share/applications)
    install(FILES "${ORVANE_PACKAGING_DIR}/debian/copyright" DESTINATION share/doc/orvane)

    # Debian wants a changelog with every package; its entry carries the
    # project's version (and the time of the configure, or SOURCE_DATE_EPOCH).
    set(ORVANE_DEB_MAINTAINER "${ORVANE_VENDOR} <packages@brenmark.invalid>" CACHE STRING
        "Maintainer of the Debian package: the vendor publishes no address, so this is a placeholder to replace")
    string(TIMESTAMP ORVANE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    configure_file("${ORVANE_PACKAGING_DIR}/debian/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
    execute_process(COMMAND gzip -9 -n -c "${CMAKE_BINARY_DIR}/packaging/changelog"
        OUTPUT_FILE "${CMAKE_BINARY_DIR}/packaging/changelog.gz" RESULT_VARIABLE gzipped)
    if(NOT gzipped EQUAL 0)
        message(FATAL_ERROR "could not compress the Debian changelog")
    endif()
    install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION share/doc/orvane)

    # A stripped install (cmake --install --strip, and the package) strips the
    # plug-in modules and the app too, which install(DIRECTORY) and
    # install(PROGRAMS) leave as they are; the options are those Debian's own
    # packaging uses for shared objects.
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            file(GLOB_RECURSE orvane_modules
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/vst3/Orvane.vst3/*.so\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/lv2/Orvane.lv2/*.so\")
            list(APPEND orvane_modules \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/orvane\")
            foreach(module IN LISTS orvane_modules)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded \"\${module}\"
                    RESULT_VARIABLE stripped)
                if(NOT stripped EQUAL 0)
                    message(FATAL_ERROR \"could not strip \${module}\")
                endif()
            endforeach()
        endif()")
endif()

# --- CPack ---

# Installing (and packaging) takes what was built and builds nothing more: the
# scripts build the packaged targets first, and nothing else is needed for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "${ORVANE_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_VERBATIM_VARIABLES TRUE)

if(WIN32)
    set(CPACK_GENERATOR NSIS)
    # The project's own installer script replaces CPack's generic one.
    list(APPEND CMAKE_MODULE_PATH "${ORVANE_PACKAGING_DIR}/windows")
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win64-setup")
    set(ORVANE_INSTALLER "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY "${ORVANE_VENDOR}\\${PROJECT_NAME}")
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${ORVANE_VENDOR} ${PROJECT_NAME}")
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
    set(CPACK_ORVANE_LICENSE_FILE "${ORVANE_PACKAGING_DIR}/windows/license.txt")
    # Lists what the uninstaller removes from the staged files (see the script).
    set(CPACK_PRE_BUILD_SCRIPTS "${ORVANE_PACKAGING_DIR}/windows/NsisFileLists.cmake")
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_NAME orvane)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(ORVANE_DEB "${CPACK_PACKAGE_DIRECTORY}/orvane_${PROJECT_VERSION}_amd64.deb")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANE_DEB_MAINTAINER}")
    file(READ "${ORVANE_PACKAGING_DIR}/debian/description" ORVANE_DEB_DESCRIPTION)
    string(STRIP "${ORVANE_DEB_DESCRIPTION}" ORVANE_DEB_DESCRIPTION)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${ORVANE_DEB_DESCRIPTION}")
endif()

include(CPack)
