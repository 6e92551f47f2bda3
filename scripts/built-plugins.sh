# Sourced by the scripts that gather built plug-ins.
# find_built BUILD_DIR FORMAT FILE: the plug-in FILE (NAME.vst3, NAME.lv2, the
# Standalone NAME) of FORMAT as the build left it under its artefact folders;
# empty when it is not built.
find_built() {
  find "$1" -path '*_artefacts/*' -path "*/$2/*" -name "$3" -prune -print | head -n 1
}
