# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The Tamberlo developers

# Run by `cmake --install` (and cpack), when the prefix is known: writes the
# desktop file with Exec= naming the executable by its installed absolute
# path, so that menus find it under a prefix outside PATH too.
# In: DESKTOP_FILE_IN, DESKTOP_FILE_OUT, BINDIR (relative to the prefix, or absolute).
if(IS_ABSOLUTE "${BINDIR}")
    set(executable "${BINDIR}/tamberlo")
else()
    set(executable "${CMAKE_INSTALL_PREFIX}/${BINDIR}/tamberlo")
endif()
# As freedesktop.org's desktop entry format asks: a path with reserved
# characters, such as a space, goes in double quotes with " ` $ and \ escaped;
# then, the key being a string, each backslash is doubled and each % written %%.
if(executable MATCHES "[^A-Za-z0-9/._+,@=:-]")
    string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" executable "${executable}")
    string(REPLACE "\\" "\\\\" executable "\"${executable}\"")
endif()
string(REPLACE "%" "%%" TAMBERLO_INSTALLED_EXECUTABLE "${executable}")
configure_file("${DESKTOP_FILE_IN}" "${DESKTOP_FILE_OUT}" @ONLY)
