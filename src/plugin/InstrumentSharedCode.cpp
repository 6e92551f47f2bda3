// The shared code of an instrument built under its own name is Vormak_Halvic's,
// linked in whole; the build wants each static library to compile a source of
// its own, and this is that source. Nothing here: the instrument's identity
// goes into its format binaries (PluginIdentity.cpp), not into shared code.
namespace
{
[[maybe_unused]] constexpr int instrumentSharedCodeIsLinked = 1;
}
