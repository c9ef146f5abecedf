# Mends the plug-in description that the framework's LV2 helper writes into dsp.ttl
# (run with cmake -P after it: TTL=path/to/dsp.ttl, DESCRIPTION=one line for hosts,
# INTEGER_PARAMETERS=IDs of the whole-number parameters that are not choices, separated
# by commas). The URI, the port and parameter symbols of the main bus and the parameter
# URIs stay as the framework writes them: hosts keep them in their sessions.
#
# 1. The side-chain: the optional audio inputs are the side-chain bus. They get
#    lv2:isSideChain and symbols and names that say so, and their group is marked as the
#    side-chain of the main input, so that hosts offer them as a side-chain and feed a
#    track's own signal only to the main inputs.
# 2. Switches and choices: hosts decide from a parameter's value type (rdfs:range) whether
#    to show a toggle or whole-number steps, and send values of that type. Switches become
#    atom:Bool with lv2:toggled; choices become atom:Int with lv2:enumeration and
#    lv2:integer; the whole-number parameters atom:Int with lv2:integer. (The LV2 entry
#    sends values of the same types.)
# 3. The scale points of choices and switches: the helper writes them as normalised values
#    (0, 0.5, 1 for three choices), but hosts send values in the parameter's own range, so
#    a menu would select the wrong entry. Every point k of a parameter whose range is
#    min...max with max - min + 1 points gets the value min + k.
# 4. The plug-in: the LV2 classes that say dynamics and EQ, the one-line description, and
#    no empty vendor links (the vendor has no web page and no e-mail address; the helper's
#    empty foaf:homepage and foaf:mbox would resolve to the file itself).

cmake_minimum_required(VERSION 3.22)

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "OrvaneLv2Manifest: no TTL file given (TTL=${TTL})")
endif()
if(NOT DESCRIPTION)
    message(FATAL_ERROR "OrvaneLv2Manifest: no DESCRIPTION given")
endif()
string(REPLACE "," ";" integerParameters "${INTEGER_PARAMETERS}")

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

# 2 and 3. One parameter statement at a time: from "plug:ID" at the start of a line to its end.
set(result "")
while(TRUE)
    string(REGEX MATCH "\nplug:[A-Za-z0-9_]+\n\ta lv2:Parameter ;\n" header "${text}")
    if(header STREQUAL "")
        break()
    endif()
    string(FIND "${text}" "${header}" start)
    math(EXPR start "${start} + 1")
    string(SUBSTRING "${text}" 0 ${start} before)
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" " .\n\n" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "OrvaneLv2Manifest: unterminated parameter in ${TTL}")
    endif()
    # The statement ends with " .\n"; the blank line after it stays for the next header.
    math(EXPR end "${end} + 3")
    string(SUBSTRING "${text}" 0 ${end} statement)
    string(SUBSTRING "${text}" ${end} -1 text)
    string(APPEND result "${before}")

    string(REGEX MATCH "^plug:([A-Za-z0-9_]+)" ignored "${statement}")
    set(id "${CMAKE_MATCH_1}")
    string(FIND "${statement}" "lv2:toggled" toggled)
    string(FIND "${statement}" "lv2:enumeration" enumeration)
    if(NOT toggled EQUAL -1)
        string(REPLACE "rdfs:range atom:Float ;" "rdfs:range atom:Bool ;" statement "${statement}")
        string(REPLACE "lv2:portProperty lv2:enumeration , lv2:toggled ;" "lv2:portProperty lv2:toggled , lv2:integer ;" statement "${statement}")
    elseif(NOT enumeration EQUAL -1)
        string(REPLACE "rdfs:range atom:Float ;" "rdfs:range atom:Int ;" statement "${statement}")
        string(REPLACE "lv2:portProperty lv2:enumeration ;" "lv2:portProperty lv2:enumeration , lv2:integer ;" statement "${statement}")
    elseif(id IN_LIST integerParameters)
        string(REPLACE "rdfs:range atom:Float ;" "rdfs:range atom:Int ;" statement "${statement}")
        string(REGEX REPLACE "[ \t]*\\.\n$" " ;\n\tlv2:portProperty lv2:integer .\n" statement "${statement}")
        list(REMOVE_ITEM integerParameters "${id}")
    endif()
    if(NOT toggled EQUAL -1 OR NOT enumeration EQUAL -1)
        string(FIND "${statement}" "lv2:integer ;" typed)
        if(typed EQUAL -1)
            message(FATAL_ERROR "OrvaneLv2Manifest: unexpected properties of '${id}' in ${TTL}")
        endif()
    endif()

    # Plain values for the scale points of a whole-number range with one point per value.
    string(REGEX MATCH "lv2:minimum (-?[0-9]+) ;" ignored "${statement}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum (-?[0-9]+)[\t ]*[;.]" ignored "${statement}")
    set(maximum "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "rdf:value [^ ;]+ " values "${statement}")
    list(LENGTH values points)
    if(points GREATER 0 AND NOT minimum STREQUAL "" AND NOT maximum STREQUAL "")
        math(EXPR span "${maximum} - ${minimum} + 1")
        if(span EQUAL points)
            set(mendedStatement "")
            set(index 0)
            while(TRUE)
                string(FIND "${statement}" "rdf:value " at)
                if(at EQUAL -1)
                    break()
                endif()
                string(SUBSTRING "${statement}" 0 ${at} head)
                string(SUBSTRING "${statement}" ${at} -1 statement)
                string(FIND "${statement}" " ;" valueEnd)
                string(SUBSTRING "${statement}" ${valueEnd} -1 statement)
                math(EXPR value "${minimum} + ${index}")
                string(APPEND mendedStatement "${head}rdf:value ${value}")
                math(EXPR index "${index} + 1")
            endwhile()
            set(statement "${mendedStatement}${statement}")
        endif()
    endif()
    string(APPEND result "${statement}")
endwhile()
set(text "${result}${text}")
if(integerParameters)
    message(FATAL_ERROR "OrvaneLv2Manifest: no parameter '${integerParameters}' in ${TTL}")
endif()

# 4. The plug-in itself.
replace_required(text "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:DynamicsPlugin , lv2:EQPlugin ;\n")
string(REGEX REPLACE "\tdoap:description \"[^\"]*\" ;\n" "\tdoap:description \"${DESCRIPTION}\" ;\n\trdfs:comment \"${DESCRIPTION}\" ;\n" text "${text}")
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")

file(WRITE "${TTL}" "${text}")
