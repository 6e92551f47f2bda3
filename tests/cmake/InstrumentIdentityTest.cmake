# Instrument names and the identities derived from them: run by ctest as
# cmake -P, so that a refused name is checked without configuring a build.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/InstrumentIdentity.cmake)

# Usable names, with the target and URI each must give.
foreach(row
    "Colombo Kit|Instrument_Colombo_Kit|https://vormak.example/plugins/instruments/Colombo%20Kit"
    "Piano-1 dry|Instrument_Piano_1_dry|https://vormak.example/plugins/instruments/Piano-1%20dry"
    "808+909_v2.1|Instrument_808_909_v2_1|https://vormak.example/plugins/instruments/808+909_v2.1"
    "Console|Instrument_Console|https://vormak.example/plugins/instruments/Console")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 target)
  list(GET fields 2 uri)
  vh_instrument_identity("${name}" id)
  if(NOT id_ERROR STREQUAL "")
    message(SEND_ERROR "\"${name}\" was refused: ${id_ERROR}")
  endif()
  if(NOT id_TARGET STREQUAL target)
    message(SEND_ERROR "\"${name}\": target ${id_TARGET}, expected ${target}")
  endif()
  if(NOT id_LV2URI STREQUAL uri)
    message(SEND_ERROR "\"${name}\": LV2 URI ${id_LV2URI}, expected ${uri}")
  endif()
  if(NOT id_CODE MATCHES "^[A-Z][a-z][a-z][a-z]$" OR id_CODE STREQUAL "Vhal")
    message(SEND_ERROR "\"${name}\": plug-in code ${id_CODE} is not a capital and three lower-case letters of its own")
  endif()
  if(NOT id_BUNDLE_ID MATCHES "^com\\.vormak\\.instrument\\.[A-Za-z0-9.-]+$")
    message(SEND_ERROR "\"${name}\": bundle identifier ${id_BUNDLE_ID}")
  endif()
  if(NOT id_AU_EXPORT_PREFIX MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(SEND_ERROR "\"${name}\": Audio Unit export prefix ${id_AU_EXPORT_PREFIX} is no C identifier")
  endif()
  list(APPEND codes ${id_CODE})
endforeach()

# The same name always gives the same identity; different names, different codes.
vh_instrument_identity("Colombo Kit" again)
vh_instrument_identity("Colombo Kit" first)
if(NOT again_CODE STREQUAL first_CODE)
  message(SEND_ERROR "the code of one name changed between two derivations")
endif()
list(REMOVE_DUPLICATES codes)
list(LENGTH codes distinct)
if(NOT distinct EQUAL 4)
  message(SEND_ERROR "four names gave only ${distinct} distinct plug-in codes: ${codes}")
endif()

# Refused names, with a word the reason must hold.
string(REPEAT "x" 65 too_long)
foreach(row
    "|empty"
    "${too_long}|at most 64"
    "Kit/Drums|only ASCII"
    "Kit\\\\Drums|only ASCII"
    "Kit:2|only ASCII"
    "Kit?|only ASCII"
    "Kit\"|only ASCII"
    "Kit*|only ASCII"
    "Kit<1>|only ASCII"
    "Piano (dry)|only ASCII"
    "Kit|1|only ASCII"
    "Flügel|only ASCII"
    " Kit|starts with"
    ".hidden|starts with"
    "-rf|starts with"
    "Kit.|end in a space or a dot"
    "Kit |end in a space or a dot"
    "con|reserves"
    "LPT1|reserves"
    "Nul.bin|reserves"
    "vormak_halvic|system's own")
  # The last field is the reason; the name is everything before it.
  string(FIND "${row}" "|" bar REVERSE)
  string(SUBSTRING "${row}" 0 ${bar} name)
  math(EXPR reason_start "${bar} + 1")
  string(SUBSTRING "${row}" ${reason_start} -1 reason)
  vh_instrument_identity("${name}" id)
  string(FIND "${id_ERROR}" "${reason}" found)
  if(found EQUAL -1)
    message(SEND_ERROR "\"${name}\": expected a refusal saying '${reason}', got '${id_ERROR}'")
  endif()
endforeach()
