# SPDX-License-Identifier: MIT
# cmake -DPROGRAMS=list -DDEPENDS=out -DREADME_IN=in -DREADME=out -DPROJECT_VERSION=v -DWORK=dir
#     -P Depends.cmake
# The Debian packages the program needs: dpkg-shlibdeps over the executables
# listed in PROGRAMS (one path a line), then the packages it loads at run time,
# which no linked library names. DEPENDS gets them as a Depends field; README
# gets README_IN with the package names for apt-get install at @PACKAGES@.

# Loaded at run time, so dpkg-shlibdeps cannot see them:
# - qt6-image-formats-plugins: Qt's TIFF reader plugin, which reads the
#   header of every TIFF slide.
set(runtime_packages qt6-image-formats-plugins)

file(STRINGS "${PROGRAMS}" programs)
set(arguments "")
foreach(program IN LISTS programs)
    list(APPEND arguments -e "${program}")
endforeach()
# dpkg-shlibdeps reads debian/control of its working folder; an empty one does.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/debian")
file(TOUCH "${WORK}/debian/control")
execute_process(COMMAND dpkg-shlibdeps -O ${arguments}
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
endif()
set(depends "${CMAKE_MATCH_1}")
list(JOIN runtime_packages ", " runtime)
file(WRITE "${DEPENDS}" "${depends}, ${runtime}\n")

# The names alone, the first of any alternatives, wrapped for the README.
string(REPLACE ", " ";" entries "${depends}")
set(names "")
foreach(entry IN LISTS entries runtime_packages)
    string(REGEX REPLACE "[ (|].*" "" name "${entry}")
    list(APPEND names "${name}")
endforeach()
set(PACKAGES "")
set(line "       ")
foreach(name IN LISTS names)
    string(LENGTH "${line} ${name}" length)
    if(length GREATER 76)
        string(APPEND PACKAGES "${line} \\\n")
        set(line "       ")
    endif()
    string(APPEND line " ${name}")
endforeach()
string(APPEND PACKAGES "${line}")
configure_file("${README_IN}" "${README}" @ONLY)
