# Mends the plug-in description that the framework's LV2 helper writes into dsp.ttl
# (run with cmake -P after it: TTL=path/to/dsp.ttl, DESCRIPTION=one line for hosts).
# The URI and the port symbols of the main bus stay as the framework writes them: hosts
# keep them in their sessions. (The parameters' control ports are written by the
# plug-in's own LV2 entry when the helper asks it for the description.)
#
# 1. The side-chain: the optional audio inputs are the side-chain bus. They get
#    lv2:isSideChain and symbols and names that say so, and their group is marked as the
#    side-chain of the main input, so that hosts offer them as a side-chain and feed a
#    track's own signal only to the main inputs.
# 2. The plug-in: the LV2 classes that say dynamics and EQ, the one-line description, and
#    no empty vendor links (the vendor has no web page and no e-mail address; the helper's
#    empty foaf:homepage and foaf:mbox would resolve to the file itself).

cmake_minimum_required(VERSION 3.22)

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "OrvaneLv2Manifest: no TTL file given (TTL=${TTL})")
endif()
if(NOT DESCRIPTION)
    message(FATAL_ERROR "OrvaneLv2Manifest: no DESCRIPTION given")
endif()

file(READ "${TTL}" text)

# The helper writes the file afresh on every build; a file already mended is left alone.
string(FIND "${text}" "lv2:isSideChain" mended)
if(NOT mended EQUAL -1)
    return()
endif()

# Replaces what in the variable's text, which must be there: a description that no longer
# reads as expected stops the build rather than going out half mended.
function(replace_required variable what with)
    string(FIND "${${variable}}" "${what}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "OrvaneLv2Manifest: '${what}' not found in ${TTL}")
    endif()
    string(REPLACE "${what}" "${with}" replaced "${${variable}}")
    set(${variable} "${replaced}" PARENT_SCOPE)
endfunction()

# (Turtle separates with semicolons, which CMake takes for list separators: the text is
# only ever cut with FIND and SUBSTRING, never held in a list.)

# 1. The side-chain ports, in the order the helper writes them.
set(result "")
set(number 0)
while(TRUE)
    string(REGEX MATCH
        "lv2:symbol \"audio_in_[0-9]+\" [;]\n\t\tlv2:name \"Audio In [0-9]+\" [;]\n\t\tpg:group plug:[a-z_0-9]+ [;]\n\t\tlv2:portProperty lv2:connectionOptional "
        port "${text}")
    if(port STREQUAL "")
        break()
    endif()
    math(EXPR number "${number} + 1")
    string(FIND "${text}" "${port}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(LENGTH "${port}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${text}" ${at} -1 text)

    string(REGEX MATCH "pg:group plug:([a-z_0-9]+)" ignored "${port}")
    set(sideChainGroup "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "audio_in_[0-9]+" "sidechain_in_${number}" port "${port}")
    string(REGEX REPLACE "Audio In [0-9]+" "Sidechain In ${number}" port "${port}")
    string(APPEND result "${before}${port}, lv2:isSideChain ")
endwhile()
set(text "${result}${text}")
if(number EQUAL 0)
    message(FATAL_ERROR "OrvaneLv2Manifest: no optional audio input in ${TTL}")
endif()
replace_required(text "plug:${sideChainGroup}\n\ta pg:InputGroup ;\n"
    "plug:${sideChainGroup}\n\ta pg:InputGroup ;\n\tpg:sideChainOf plug:input_group_1 ;\n")

# 2. The plug-in itself.
replace_required(text "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:DynamicsPlugin , lv2:EQPlugin ;\n")
string(REGEX REPLACE "\tdoap:description \"[^\"]*\" ;\n" "\tdoap:description \"${DESCRIPTION}\" ;\n\trdfs:comment \"${DESCRIPTION}\" ;\n" text "${text}")
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")

file(WRITE "${TTL}" "${text}")
