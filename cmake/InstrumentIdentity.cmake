# An instrument's identity, derived from its name alone, so that the same name
# always builds the same plug-in (hosts remember plug-ins by these) and two
# names build two plug-ins a host tells apart. Plain text work, usable from a
# script (cmake -P) as well as from the build.
#
# vh_instrument_identity(name prefix) sets, in the caller's scope:
#   prefix_ERROR             why the name is refused; empty when it is usable
#   prefix_TARGET            the CMake target
#   prefix_CODE              the plug-in code: one capital, three lower-case letters
#   prefix_LV2URI            the LV2 URI, the name percent-encoded into it
#   prefix_BUNDLE_ID         the macOS bundle identifier
#   prefix_AU_EXPORT_PREFIX  the Audio Unit's exported symbol prefix
#
# The name becomes file and folder names on every system (NAME.vst3, NAME.lv2,
# NAME.bin, the Standalone NAME or NAME.exe), so it keeps to what all of them
# hold: ASCII letters and digits, spaces and . _ - +, at most 64 characters,
# starting with a letter or a digit and not ending in a space or a dot
# (Windows drops those), and none of the names Windows reserves for devices.
# Brackets would do for file systems, but the framework's build steps pass the
# plug-in's path to a shell unquoted, where they break the command.

set(VH_INSTRUMENT_NAME_LIMIT 64)
set(VH_PLUGIN_NAME Vormak_Halvic)
set(VH_PLUGIN_CODE Vhal)
set(VH_LV2_URI "https://vormak.example/plugins/Vormak_Halvic")
set(VH_INSTRUMENT_LV2_URI_BASE "https://vormak.example/plugins/instruments/")

function(vh_instrument_identity name prefix)
  set(error "")
  string(LENGTH "${name}" length)
  string(TOUPPER "${name}" upper)
  if(length EQUAL 0)
    set(error "the name is empty")
  elseif(length GREATER VH_INSTRUMENT_NAME_LIMIT)
    set(error "the name has ${length} characters; at most ${VH_INSTRUMENT_NAME_LIMIT} are allowed")
  elseif(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9 ._+-]*$")
    set(error "the name may hold only ASCII letters and digits, spaces and . _ - +, and starts with a letter or a digit, since it names the plug-in's files on every system and goes through the build's commands")
  elseif(name MATCHES "[ .]$")
    set(error "the name may not end in a space or a dot, which Windows drops from file names")
  elseif(upper MATCHES "^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$")
    set(error "Windows reserves this name for a device, so no file can carry it")
  elseif(upper STREQUAL "VORMAK_HALVIC")
    set(error "this is the name of the system's own plug-in")
  endif()

  # The target: the name in characters CMake accepts. Names that differ only
  # in the characters mapped here are refused by vh_add_instrument when they
  # meet in one build.
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" target_name "${name}")
  set(target_name "Instrument_${target_name}")

  # The plug-in code: letters drawn from a hash of the name; the system's own
  # code is skipped should the hash land on it.
  string(SHA1 hash "${name}")
  set(upper_letters ABCDEFGHIJKLMNOPQRSTUVWXYZ)
  string(TOLOWER ${upper_letters} lower_letters)
  set(code ${VH_PLUGIN_CODE})
  set(offset 0)
  while(code STREQUAL VH_PLUGIN_CODE)
    set(code "")
    foreach(position RANGE 0 3)
      math(EXPR start "(${offset} + ${position}) * 2")
      string(SUBSTRING ${hash} ${start} 2 pair)
      math(EXPR letter "0x${pair} % 26")
      if(position EQUAL 0)
        string(SUBSTRING ${upper_letters} ${letter} 1 character)
      else()
        string(SUBSTRING ${lower_letters} ${letter} 1 character)
      endif()
      string(APPEND code ${character})
    endforeach()
    math(EXPR offset "${offset} + 4")
  endwhile()

  # URIs hold every allowed character but the space.
  string(REPLACE " " "%20" uri_name "${name}")
  # Bundle identifiers hold letters, digits, dots and hyphens.
  string(REGEX REPLACE "[^A-Za-z0-9.-]" "-" bundle_name "${name}")
  string(SUBSTRING ${hash} 0 8 short_hash)

  set(${prefix}_ERROR "${error}" PARENT_SCOPE)
  set(${prefix}_TARGET ${target_name} PARENT_SCOPE)
  set(${prefix}_CODE ${code} PARENT_SCOPE)
  set(${prefix}_LV2URI "${VH_INSTRUMENT_LV2_URI_BASE}${uri_name}" PARENT_SCOPE)
  set(${prefix}_BUNDLE_ID "com.vormak.instrument.${bundle_name}" PARENT_SCOPE)
  set(${prefix}_AU_EXPORT_PREFIX "VormakInstrument${short_hash}AU" PARENT_SCOPE)
endfunction()
