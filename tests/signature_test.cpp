/*
 * Checks how a signature string becomes a list of parameters and how a call's arguments are
 * matched to that list. ParseSignature builds the shared kParameters once, and BindArguments then
 * returns one value per parameter, in the order of the signature. Bad signatures and bad calls are
 * reported as HostError, and for calls the exact message is checked.
 */
#include <gtest/gtest.h>

#include "host/host_error.h"
#include "host/memory_clip.h"
#include "host/signature.h"
#include "tests/support/frames.h"

namespace {

using host::BindArguments;
using host::HostError;
using host::ParseSignature;

// A name in brackets belongs to the type letter after it and makes that parameter optional; the
// leading clip has no name and is required.
const std::vector<host::Parameter> kParameters =
    ParseSignature("c[pass1]i[pass2]i[w]i[checkmode]b");

TEST(Signature, ParsesTypesNamesAndOptionality) {
    ASSERT_EQ(kParameters.size(), 5u);
    EXPECT_EQ(kParameters[0].type, 'c');
    EXPECT_FALSE(kParameters[0].optional);
    EXPECT_EQ(kParameters[2].name, "pass2");
    EXPECT_EQ(kParameters[2].type, 'i');
    EXPECT_TRUE(kParameters[2].optional);
    EXPECT_EQ(kParameters[4].type, 'b');
    // In turn: a bracket never closed, an empty name, an unknown type letter, and a name with no
    // type after it, alone and behind a valid parameter.
    for (const char* bad : {"[x", "[]i", "q", "[a]", "c[a]"})
        EXPECT_THROW(ParseSignature(bad), HostError) << bad;
}

TEST(Signature, BindsPositionalAndNamedArguments) {
    const PClip clip = testing_support::MakeClip({testing_support::MakeImage(4, 4)});
    const AVSValue args[] = {clip, 7, true};
    // A null name means the argument goes by position. "checkmode" jumps to index 4, and the
    // parameters passed over stay undefined.
    const char* names[] = {nullptr, nullptr, "checkmode"};
    const std::vector<AVSValue> bound = BindArguments("Kestrova", kParameters, args, names);
    ASSERT_EQ(bound.size(), 5u);
    EXPECT_EQ(bound[0].AsClip().get(), clip.get());
    EXPECT_EQ(bound[1].AsInt(0), 7);
    EXPECT_FALSE(bound[2].Defined());
    EXPECT_FALSE(bound[3].Defined());
    EXPECT_TRUE(bound[4].AsBool(false));
}

TEST(Signature, RefusesBadCallsNamingFunctionAndArgument) {
    const PClip clip = testing_support::MakeClip({testing_support::MakeImage(4, 4)});
    // `names` may be empty, in which case all arguments go by position.
    struct Case {
        std::vector<AVSValue> args;
        std::vector<const char*> names;
        const char* message;
    };
    const Case cases[] = {
        {{clip, 1}, {nullptr, "speed"}, "Kestrova has no argument named \"speed\""},
        {{clip, "fast"},
         {nullptr, "pass1"},
         "Kestrova: argument \"pass1\" must be an int, not a string"},
        {{clip, 1.5f}, {nullptr, "w"}, "Kestrova: argument \"w\" must be an int, not a float"},
        {{clip, 1},
         {nullptr, "checkmode"},
         "Kestrova: argument \"checkmode\" must be a bool, not an int"},
        {{7}, {}, "Kestrova: argument 1 must be a clip, not an int"},
        {{}, {}, "Kestrova: argument 1 (a clip) is missing"},
        {{AVSValue(3)}, {"pass1"}, "Kestrova: argument 1 (a clip) is missing"},
        {{clip, 1, 2}, {nullptr, "w", "w"}, "Kestrova: argument \"w\" is given twice"},
        {{clip, 1, 2},
         {nullptr, "w", nullptr},
         "Kestrova: argument 3 comes after a named argument"},
        {{clip, 1, 2, 3, true, 5}, {}, "Kestrova takes at most 5 arguments, got 6"},
    };
    for (const Case& c : cases) {
        // Catching by hand allows the message to be compared, and ADD_FAILURE lets the remaining
        // cases run when nothing is thrown.
        try {
            BindArguments("Kestrova", kParameters, c.args, c.names);
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const HostError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
