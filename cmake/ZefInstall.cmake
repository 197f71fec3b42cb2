# Install rules and the Debian package: the program as bin/zef-download-manager, its desktop entry,
# icon-theme pictures, AppStream data, manual page and package documents.
include(GNUInstallDirs)

set(ZEF_APP_ID example.quorvel.ZefDownloadManager)
set(ZEF_COMMAND zef-download-manager)
set(ZEF_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ZEF_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${ZEF_COMMAND})
set(ZEF_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS ${ZEF_COMMAND} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZEF_PACKAGING_DIR}/${ZEF_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZEF_PACKAGING_DIR}/${ZEF_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS ZEF_ICON_SIZES)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/app_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${ZEF_APP_ID}.png)
endforeach()

# Manual page and change log go in compressed, reproducibly (no name or time stamp in the gzip header).
set(ZEF_COMPRESSED "")
foreach(pair "${ZEF_COMMAND}.1:${ZEF_COMMAND}.1.gz" "changelog:changelog.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                     COMMAND gzip -9n -c ${ZEF_PACKAGING_DIR}/${source} > ${CMAKE_BINARY_DIR}/packaging/${output}
                     DEPENDS ${ZEF_PACKAGING_DIR}/${source}
                     VERBATIM)
  list(APPEND ZEF_COMPRESSED ${CMAKE_BINARY_DIR}/packaging/${output})
endforeach()
add_custom_target(zef_compressed_documents ALL DEPENDS ${ZEF_COMPRESSED})
# Building only the program (the README's package commands do) makes them too: the install rules need them.
add_dependencies(${ZEF_COMMAND} zef_compressed_documents)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${ZEF_COMMAND}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZEF_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${ZEF_DOC_DIR})

# cpack -G DEB: dependencies from the libraries the program links (dpkg-shlibdeps), plus the opener.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZEF_COMMAND})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel <maintainers@quorvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download manager for the Quorvel installer")
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zef Download Manager fetches the Quorvel installer that suits the
computer in four parallel segments and shows the progress. The download can be
paused, resumed, cancelled or hidden in the tray, and resumes at the next
log-on when interrupted; the installer is then verified, joined and opened.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://download.quorvel.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Only the program's own files: the test framework's install rules, if any, stay out.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)

# The staged install and the package, checked by scripts (exit 77 = skipped, with the reason printed).
add_test(NAME InstallRules.StagedInstallHasEveryFileAndValidates
         COMMAND bash ${ZEF_PACKAGING_DIR}/install_test.sh ${CMAKE_BINARY_DIR})
# The package test builds its own Release tree from a fresh copy of the sources, with the README's commands.
add_test(NAME DebianPackage.ReadmeCommandsBuildPassLintianInstallRunAndRemove
         COMMAND bash ${ZEF_PACKAGING_DIR}/package_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(InstallRules.StagedInstallHasEveryFileAndValidates PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
set_tests_properties(DebianPackage.ReadmeCommandsBuildPassLintianInstallRunAndRemove
                     PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 2400 RESOURCE_LOCK debian_package)
