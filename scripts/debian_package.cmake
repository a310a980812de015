# The two Debian packages, made by CPack's DEB generator: `purrvale` (component game) from
# app/package and `purrvale-server` (component server) from server/package. Their version is the
# project's; their library dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)

# The release's date, in the changelog and the AppStream data, is its last commit's (or
# SOURCE_DATE_EPOCH's): a rebuild of the same tree gives the same date.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_time)
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
endif()
string(TIMESTAMP PURRVALE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP PURRVALE_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP PURRVALE_RELEASE_YEAR "%Y" UTC)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Purrvale developers")
set(CPACK_PACKAGE_CONTACT "The Purrvale developers <purrvale@example.org>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME purrvale)
# Not "games": Debian keeps those in /usr/games, and the game is /usr/bin/purrvale.
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_COMPONENT_GAME_DESCRIPTION "casual merge game of cats
Drag two equal cats together to make a cat of the next level. A spawner
drops level-1 cats, new levels pay coins and grow the board, and the coins
buy goods from a catalogue the game service supplies. With no service
configured the game runs its own on the player's machine.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME purrvale-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "game service of the Purrvale merge game
Keeps the players' accounts, coins and levels, referral codes, the
catalogue, orders, remote links and friends, over HTTP on loopback or
behind a TLS proxy, in SQLite or PostgreSQL. Includes the admin command
line and a hardened systemd unit.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/server/package/conffiles)

# `purrvale_man_page(TARGET SECTION SUMMARY COMPONENT INCLUDE)`: TARGET's man page, made by
# help2man from its --help and --version with the sections of the help2man include file INCLUDE,
# installed with COMPONENT.
function(purrvale_man_page target section summary component include)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.${section})
  add_custom_command(OUTPUT ${page}.gz
    COMMAND help2man --no-info --section ${section} --name ${summary} --include ${include}
            --output ${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${include} VERBATIM)
  add_custom_target(${target}-man-page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# `purrvale_package_docs(COMPONENT PACKAGE)`: the changelog and copyright Debian asks of
# every package, in /usr/share/doc/PACKAGE.
function(purrvale_package_docs component package)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/doc)
  file(CONFIGURE OUTPUT ${folder}/changelog CONTENT "${package} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${PURRVALE_RELEASE_TIME}
")
  file(CONFIGURE OUTPUT ${folder}/copyright CONTENT "${package}

Copyright ${PURRVALE_RELEASE_YEAR} The Purrvale developers. All rights reserved.
")
  add_custom_command(OUTPUT ${folder}/changelog.gz
    COMMAND gzip -9nkf ${folder}/changelog
    DEPENDS ${folder}/changelog VERBATIM)
  add_custom_target(${package}-changelog ALL DEPENDS ${folder}/changelog.gz)
  install(FILES ${folder}/changelog.gz ${folder}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()
