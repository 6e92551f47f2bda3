# Sourced by the scripts that gather built plug-ins.
# find_built BUILD_DIR FORMAT FILE: the plug-in FILE (NAME.vst3, NAME.lv2, the
# Standalone NAME) of FORMAT as the build left it under its artefact folders,
# those of the build's own type first (a build folder whose type changed keeps
# the other type's artefacts until cleaned); empty when it is not built.
find_built() {
  local type found=
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
  if [ -n "$type" ]; then
    found=$(find "$1" -path "*_artefacts/$type/$2/*" -name "$3" -prune -print -quit)
  fi
  if [ -z "$found" ]; then
    found=$(find "$1" -path '*_artefacts/*' -path "*/$2/*" -name "$3" -prune -print -quit)
  fi
  echo "$found"
}
