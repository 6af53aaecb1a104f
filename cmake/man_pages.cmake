# honmon_install_man(PAGE COMPONENT): installs man/PAGE into its section's
# folder. For the Debian packages (HONMON_DEBIAN_PACKAGES) the page goes in
# compressed, as Debian's policy wants it: gzip -9n, no name or time inside.
function(honmon_install_man page component)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  if(NOT HONMON_DEBIAN_PACKAGES)
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
    return()
  endif()
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed} COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND gzip -9n -c ${source} > ${compressed} DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER ${page} target)
  add_custom_target(man_${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
