# Mends the plug-in description that the framework's LV2 helper writes into
# dsp.ttl (run with cmake -P after it, TTL=path/to/dsp.ttl). Safe to run again.
#
# 1. LV2 hosts send parameter values in the parameter's own range, but the
#    helper writes the scale points of a choice or an integer parameter as
#    normalised values (0, 0.5, 1 for three choices), so a host menu would
#    select the wrong entry. Every such point k of a parameter whose range is
#    min...max with max - min + 1 points gets the value min + k.
# 2. The vendor has no web page and no e-mail address: the helper's empty
#    foaf:homepage and foaf:mbox would resolve to the file itself.

cmake_minimum_required(VERSION 3.22)

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "OrvaneLv2Manifest: no TTL file given (TTL=${TTL})")
endif()

file(READ "${TTL}" text)

string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")

set(result "")
while(TRUE)
    string(FIND "${text}" "lv2:scalePoint " start)
    if(start EQUAL -1)
        break()
    endif()

    # The parameter's range comes before its scale points, in the same statement.
    string(SUBSTRING "${text}" 0 ${start} head)
    string(FIND "${head}" "lv2:minimum " minimumAt REVERSE)
    string(FIND "${head}" "lv2:maximum " maximumAt REVERSE)
    if(minimumAt EQUAL -1 OR maximumAt EQUAL -1)
        message(FATAL_ERROR "OrvaneLv2Manifest: scale points without a range in ${TTL}")
    endif()
    string(SUBSTRING "${head}" ${minimumAt} 40 minimumText)
    string(SUBSTRING "${head}" ${maximumAt} 40 maximumText)
    string(REGEX MATCH "^lv2:minimum (-?[0-9.e+-]+)" ignored "${minimumText}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "^lv2:maximum (-?[0-9.e+-]+)" ignored "${maximumText}")
    set(maximum "${CMAKE_MATCH_1}")

    # The statement ends with " ." at the end of a line.
    string(SUBSTRING "${text}" ${start} -1 tail)
    string(FIND "${tail}" " .\n" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "OrvaneLv2Manifest: unterminated scale points in ${TTL}")
    endif()
    string(SUBSTRING "${tail}" 0 ${end} points)
    string(SUBSTRING "${tail}" ${end} -1 text)
    string(APPEND result "${head}")

    # Count the points; only whole-number ranges with one point per value are rewritten.
    string(REGEX MATCHALL "rdf:value [^ ]+ " values "${points}")
    list(LENGTH values count)
    set(rewrite FALSE)
    if(minimum MATCHES "^-?[0-9]+$" AND maximum MATCHES "^-?[0-9]+$")
        math(EXPR span "${maximum} - ${minimum} + 1")
        if(span EQUAL count)
            set(rewrite TRUE)
        endif()
    endif()

    if(NOT rewrite)
        string(APPEND result "${points}")
        continue()
    endif()

    set(index 0)
    while(TRUE)
        string(FIND "${points}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${points}" 0 ${at} before)
        string(SUBSTRING "${points}" ${at} -1 points)
        string(FIND "${points}" " ;" valueEnd)
        string(SUBSTRING "${points}" ${valueEnd} -1 points)
        math(EXPR value "${minimum} + ${index}")
        string(APPEND result "${before}rdf:value ${value}")
        math(EXPR index "${index} + 1")
    endwhile()
    string(APPEND result "${points}")
endwhile()
string(APPEND result "${text}")

file(WRITE "${TTL}" "${result}")
