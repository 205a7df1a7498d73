# Installation layout and the Debian package.
#
# The program folder lib/velmora/ holds everything the programs find next to
# themselves (the codegen program, the language files, the help manual); bin/
# holds links to the three programs. The programs find their folder through
# /proc/self/exe, which names the real file behind a link.
include(GNUInstallDirs)

set(VELMORA_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/velmora)
# Debian keeps programs' private folders in /usr/lib, not in the multiarch folder.
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
    set(VELMORA_PROGRAM_DIR lib/velmora)
endif()

# Debian names the documentation folder after the package, in lower case.
set(VELMORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/velmora)

set(VELMORA_LINKED_PROGRAMS velmora velmora-cli velmora-idserver)
foreach(program ${VELMORA_LINKED_PROGRAMS} codegen)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${VELMORA_PROGRAM_DIR})
    endif()
endforeach()

# Relative links, so the installed tree can be moved (dpkg -x, DESTDIR).
set(VELMORA_LINK_DIR ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${VELMORA_LINK_DIR})
foreach(program ${VELMORA_LINKED_PROGRAMS})
    if(TARGET ${program})
        file(CREATE_LINK ../${VELMORA_PROGRAM_DIR}/${program} ${VELMORA_LINK_DIR}/${program} SYMBOLIC)
        install(FILES ${VELMORA_LINK_DIR}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

install(FILES ${LANGUAGE_FILES} DESTINATION ${VELMORA_PROGRAM_DIR})
if(EXISTS ${CMAKE_SOURCE_DIR}/help)
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/ DESTINATION ${VELMORA_PROGRAM_DIR}/help)
endif()

# Desktop integration.
install(FILES ${CMAKE_SOURCE_DIR}/desktop/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/io.github.velmora.Velmora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and Debian's documentation files go in compressed, as Debian
# policy wants them (gzip -n: no time stamp, so builds are reproducible).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(VELMORA_GZ_DIR ${CMAKE_BINARY_DIR}/install-gz)
file(MAKE_DIRECTORY ${VELMORA_GZ_DIR})
function(velmora_install_gzipped source destination)
    get_filename_component(name ${source} NAME)
    set(output ${VELMORA_GZ_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND ${GZIP_PROGRAM} -9n -c ${source} > ${output}
        DEPENDS ${source} VERBATIM)
    list(APPEND VELMORA_GZ_OUTPUTS ${output})
    set(VELMORA_GZ_OUTPUTS ${VELMORA_GZ_OUTPUTS} PARENT_SCOPE)
    install(FILES ${output} DESTINATION ${destination})
endfunction()

file(GLOB VELMORA_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
foreach(page ${VELMORA_MAN_PAGES})
    velmora_install_gzipped(${page} ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# A native package: its changelog is changelog.gz.
velmora_install_gzipped(${CMAKE_SOURCE_DIR}/packaging/changelog ${VELMORA_DOC_DIR})
add_custom_target(velmora_compressed_docs ALL DEPENDS ${VELMORA_GZ_OUTPUTS})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${VELMORA_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velmora-idserver.service
        DESTINATION ${VELMORA_DOC_DIR}/examples)

# --- the Debian package (cpack -G DEB) --------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION 1.1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@orvanta.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music tag editor that identifies songs by their sound")
set(CPACK_PACKAGE_DESCRIPTION
"Velmora shows the music files of a folder with their tags and audio
properties, edits title, artist, album, track, genre, year, lyrics and cover
pictures in place, plays files, and identifies untagged files by an acoustic
code sent to an identification service.

It reads and writes MP3 (ID3v1, Lyrics3, ID3v2), WAV, AIFF, FLAC, Ogg Vorbis,
Opus, FLAC in Ogg, WavPack, Monkey's Audio, Musepack, AAC, WMA and MP4/M4A/M4B
files. The package also holds
velmora-cli, for the same work from a terminal, and velmora-idserver, an
identification service to run on a catalogue of tagged music.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.orvanta.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plug-ins that Qt loads at run time and shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
