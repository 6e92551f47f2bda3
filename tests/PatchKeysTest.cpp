#include <gtest/gtest.h>

#include "CaseNames.h"
#include "definition/Configurator.h"
#include "editor/PatchKeys.h"

// What each key does, as the sampler decides it, for a patch with drums on
// 36 to 38 in set 0, a tom on 40 in set 1 only, a release sound on 50,
// keyswitches 24 (set 0), 25 (set 1) and 26 (legato) in the range 24 to 27.
namespace
{
using Role = PatchKeys::Role;

PatchDefinition patch()
{
    PatchBank bank;
    EXPECT_TRUE (Configurator().configurePatchBankFromXML (R"(<Instrument>
      <Sounds><Sound name="d"><SoundElement sample="d"/></Sound></Sounds>
      <Patches><Patch name="Kit">
        <Keyswitches rangeFromKey="C1" rangeToKey="D#1">
          <Keyswitch name="Dry" key="0" parameter="0"/>
          <Keyswitch name="Room" key="1" parameter="1"/>
          <Keyswitch name="Legato" key="2" type="SIMPLELEGATO"/>
        </Keyswitches>
        <Sounds>
          <Sound name="d" noteRangeFrom="36" noteRangeTo="38" centerNote="36"/>
          <Sound name="d" noteRangeFrom="40" noteRangeTo="40" centerNote="40" soundSet="1"/>
          <Sound name="d" noteRangeFrom="50" noteRangeTo="50" centerNote="50" trigger="release"/>
        </Sounds>
      </Patch></Patches></Instrument>)", bank));
    return bank.patchDefinitions.at (0);
}

struct RoleCase
{
    const char* what;
    int key, soundSet, playShift, keyswitchShift;
    Role role;
};

void PrintTo (const RoleCase& c, std::ostream* os) { *os << c.what; }

class PatchKeyRoles : public ::testing::TestWithParam<RoleCase> {};
} // namespace

TEST_P (PatchKeyRoles, AreWhatTheSamplerDoesWithTheKey)
{
    const auto& c = GetParam();
    EXPECT_EQ (PatchKeys (patch()).roleOf (c.key, c.soundSet, c.playShift, c.keyswitchShift), c.role);
}

INSTANTIATE_TEST_SUITE_P (Table, PatchKeyRoles, ::testing::Values (
    RoleCase { "a drum plays", 37, 0, 0, 0, Role::sounding },
    RoleCase { "the key between drums is silent", 39, 0, 0, 0, Role::silent },
    RoleCase { "the tom plays in its own set only", 40, 0, 0, 0, Role::silent },
    RoleCase { "the tom in its set", 40, 1, 0, 0, Role::sounding },
    RoleCase { "a drum is silent in another set", 37, 1, 0, 0, Role::silent },
    RoleCase { "a release sound plays", 50, 0, 0, 0, Role::sounding },
    RoleCase { "the keyswitch of the set in force", 24, 0, 0, 0, Role::selectedKeyswitch },
    RoleCase { "another set's keyswitch", 25, 0, 0, 0, Role::keyswitch },
    RoleCase { "its keyswitch once the set is in force", 25, 1, 0, 0, Role::selectedKeyswitch },
    RoleCase { "the legato keyswitch is never a set's", 26, 0, 0, 0, Role::keyswitch },
    RoleCase { "a key of the range without a keyswitch", 27, 0, 0, 0, Role::silent },
    RoleCase { "the play shift moves the drums up", 49, 0, 12, 0, Role::sounding },
    RoleCase { "and leaves their old keys", 37, 0, 12, 0, Role::silent },
    RoleCase { "the keyswitch shift moves the switches", 36, 0, 0, 12, Role::selectedKeyswitch },
    RoleCase { "over a drum: the switch wins", 37, 0, 0, 12, Role::keyswitch }),
    [] (const auto& row) { return CaseNames::name (row.param.what); });

TEST (PatchKeys, WithoutAPatchNoKeyIsInUse)
{
    const PatchKeys none;
    const PatchKeys kit (patch());

    for (int key = 0; key < 128; ++key)
    {
        EXPECT_EQ (none.roleOf (key, 0, 0, 0), Role::silent) << key;
        EXPECT_FALSE (none.isInUse (key, 0, 0)) << key;
    }

    // In use in any set: the tom as well as the drums and the three switches.
    for (int key : { 24, 25, 26, 36, 38, 40, 50 })
        EXPECT_TRUE (kit.isInUse (key, 0, 0)) << key;
    for (int key : { 23, 27, 35, 39, 41, 51 })
        EXPECT_FALSE (kit.isInUse (key, 0, 0)) << key;
}
