// Take choice: when the frames of a rate fall and how many there are, the names the frame files
// of every take get, and which take, stack and times a conversion bakes.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "support/load_built_scene.h"
#include "support/take_scenes.h"

namespace fbxbake::detail::testing {
namespace {

// Not spelled out in the cases: one second is 46186158000 units, so a frame at 1000 per second
// takes 46186158 and one at 7 per second does not come out whole.
constexpr int64_t kSecond = kTimeUnitsPerSecond;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The expected time is the start plus frame times one second over the rate, rounded once at the
// end. Rounding a single frame's length first and multiplying would drift: at 7 per second, frame
// 4 would land on 26392090284, not 26392090286.
TEST(FrameTimes, FrameKIsAtKOverTheRateToTheNearestUnit) {
  struct Case {
    int64_t frame;
    int32_t rate;
    int64_t start;
    int64_t time;
  };
  const Case cases[] = {
      {1, 60, 0, kFrameDuration},
      {12345, 60, 0, 12345 * kFrameDuration},
      {7, 30, 0, 14 * kFrameDuration},  // frame 2k at 60
      {1, 1000, 0, 46186158},
      {999, 1000, 0, 46139971842},
      {7, 24, 0, 13470962750},
      {1, 7, 0, 6598022571},   // 6598022571 3/7
      {4, 7, 0, 26392090286},  // ... 5/7, up
      {5, 7, 0, 32990112857},  // ... 1/7, down
      {3, 32, 0, 4329952313},  // ... 1/2: a half unit rounds up
      {1, 999, 0, 46232390},
      {8, 1, 0, 8 * kSecond},
      {0, 60, -kSecond, -kSecond},  // from a take's own start
      {30, 60, kSecond / 2, kSecond},
      {2, 1, kMax - kSecond, kMax},  // beyond the range: held at its end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame) + " at " + std::to_string(c.rate) + " fps");
    // A count of one more than the frame makes the frame asked for the last one of the range.
    EXPECT_EQ(FrameTime({c.frame + 1, c.rate, c.start}, c.frame), c.time);
  }
}

// Truncation differs from rounding down only below zero: minus one and a half frames gives -1, not
// -2. Above zero, 2.5 seconds at 7 per second is 17.5 frames and gives 17.
TEST(FrameTimes, TheCountIsTheLengthTimesTheRateTruncatedTowardZero) {
  struct Case {
    int64_t length;
    int32_t rate;
    int64_t frames;
  };
  // In the last two cases the length times the rate is about 9.2e21, far past 64 bits, so the
  // plain product cannot be formed in int64_t before dividing.
  const Case cases[] = {
      {kSecond, 60, 60},
      {kSecond - 1, 60, 59},
      {kFrameDuration - 1, 60, 0},
      {-kFrameDuration * 3 / 2, 60, -1},  // as the default count truncates a negative stop
      {-kSecond * 3 / 2, 60, -90},
      {kSecond, 7, 7},
      {kSecond * 5 / 2, 7, 17},
      {kSecond * 5 / 2, 1, 2},
      {kMax, 1000, 199699919548},  // no overflow on the way
      {kMin, 1000, -199699919548},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " units at " + std::to_string(c.rate) + " fps");
    EXPECT_EQ(FramesIn(c.length, c.rate), c.frames);
  }
}

// Results stand at the index of the name they come from. The first of several equal safe names
// keeps it; later ones get "~" and a number, starting at 2.
TEST(SafeTakeNames, WhatNoFileNameCanHoldBecomesAnUnderscoreAndEachNameIsUnique) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> safe;
  };
  // Each replaced byte gives its own underscore, so the two-byte C1 control ends as "e__". The
  // suffix cannot be chosen from earlier names alone: in "x", "x", "x~2" the second must skip
  // "x~2" because a later take owns it.
  const Case cases[] = {
      {{"Walk", "Run"}, {"Walk", "Run"}},
      {{"a<b>c:d\"e/f\\g|h?i*j"}, {"a_b_c_d_e_f_g_h_i_j"}},
      {{"tab\there", std::string("nul\0x", 5), "del\x7f"}, {"tab_here", "nul_x", "del_"}},
      {{".hidden", "a.b."}, {"_hidden", "a.b."}},
      {{""}, {"_"}},
      {{"歩く", "Ünïcödé 🏃"}, {"歩く", "Ünïcödé 🏃"}},
      // Bytes that are not UTF-8: a lone continuation, a cut sequence, an overlong one, a
      // surrogate and a C1 control.
      {{"a\x80z", "b\xe6\xad", "c\xc0\xafz", "d\xed\xa0\x80", "e\xc2\x9b"},
       {"a_z", "b__", "c__z", "d___", "e__"}},
      // Names that come out the same, in any case of their letters.
      {{"Run", "run", "RUN"}, {"Run", "run~2", "RUN~3"}},
      {{"a/b", "a:b", "a_b"}, {"a_b", "a_b~2", "a_b~3"}},
      // A take called as a repeat would be keeps its name; the repeat moves on.
      {{"x", "x", "x~2"}, {"x", "x~3", "x~2"}},
      {{"x", "X~2", "x"}, {"x", "X~2", "x~3"}},
      {{"x~2", "x~2", "x"}, {"x~2", "x~2~2", "x"}},
      {{"", "_", ""}, {"_", "_~2", "_~3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    EXPECT_EQ(SafeTakeNames(c.names), c.safe);
  }
}

TEST(TakeFramePath, TheTakeGoesBetweenTheBaseAndTheSuffix) {
  EXPECT_EQ(TakeFramePath("out/walk.oaf", "Run"), "out/walk@Run.oaf");
  // With nothing before the suffix the base is empty, though std::filesystem would see ".oaf" as a
  // name without an extension.
  EXPECT_EQ(TakeFramePath(".oaf", "_"), "@_.oaf");
}

// The name counts for a Named choice. With fromStart false the frames run from time zero to the
// take's stop, otherwise from its start to its stop.
TakeOptions Options(TakeChoice choice, std::string name = "", int32_t rate = kFramesPerSecond,
                    bool fromStart = false) {
  TakeOptions options;
  options.choice = choice;
  options.name = std::move(name);
  options.framesPerSecond = rate;
  options.fromStart = fromStart;
  return options;
}

// The two times are start and stop. Walk starts late, so counting from zero and from its start
// give different results.
const TakeMotion kThreeTakes[] = {
    {"Idle", 0, kSecond, 10},
    {"Walk", kSecond / 2, 2 * kSecond, 20},
    {"Run", 3 * kSecond, kSecond, 30},  // stops before it starts
};

// A negative index means no stack and gives an empty name, so a plan without one fails the
// comparison instead of indexing out of range.
std::string StackName(const Scene& scene, int32_t stack) {
  return stack < 0 ? "" : std::string(ObjectName(scene, scene.stacks[stack].object));
}

struct Layout {
  const char* name;
  // A plain function pointer is enough because the lambdas capture nothing: they read the takes
  // from namespace scope.
  Scene (*load)();
};
const Layout kLayouts[] = {
    {"version 7", [] { return LoadBuiltScene(TakesScene(kThreeTakes), false); }},
    {"version 6", [] { return LoadBuiltScene(TakesScene6(kThreeTakes), true); }},
};

TEST(PlanTakes, EachTakeWithItsOwnStackAndTimes) {
  // The lists run in parallel, one entry per expected plan. The safe name is filled only when all
  // takes are baked.
  struct Case {
    TakeOptions options;
    std::vector<std::string> names;
    std::vector<int64_t> counts;
    std::vector<int64_t> starts;
    std::vector<std::string> safe;
  };
  // Walk stops at 2 seconds: from zero at 60 that is 120 frames, from its start at 24 it is 1.5 *
  // 24 = 36. Run from its start is 1 - 3 = -2 seconds, and the count stays at -120 rather than
  // being held at zero.
  const Case cases[] = {
      {Options(TakeChoice::First), {"Idle"}, {60}, {0}, {""}},
      {Options(TakeChoice::Named, "Walk", 60, false), {"Walk"}, {120}, {0}, {""}},
      {Options(TakeChoice::Named, "Walk", 24, true), {"Walk"}, {36}, {kSecond / 2}, {""}},
      {Options(TakeChoice::Named, "Run", 60, true), {"Run"}, {-120}, {3 * kSecond}, {""}},
      {Options(TakeChoice::All, "", 30, false),
       {"Idle", "Walk", "Run"},
       {30, 60, 30},
       {0, 0, 0},
       {"Idle", "Walk", "Run"}},
  };
  for (const Layout& layout : kLayouts) {
    const Scene scene = layout.load();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout.name) + ", " + c.options.name + " at " +
                   std::to_string(c.options.framesPerSecond));
      ASSERT_EQ(TakeProblem(scene, c.options), "");
      const std::vector<TakePlan> plans = PlanTakes(scene, c.options);
      // The sizes must agree before the loop, which indexes the expected lists by plan.
      ASSERT_EQ(plans.size(), c.names.size());
      for (size_t p = 0; p < plans.size(); ++p) {
        EXPECT_EQ(plans[p].name, c.names[p]);
        // The stack of the take's name drives it.
        EXPECT_EQ(StackName(scene, plans[p].stack), c.names[p]);
        EXPECT_EQ(plans[p].times.count, c.counts[p]);
        EXPECT_EQ(plans[p].times.start, c.starts[p]);
        EXPECT_EQ(plans[p].times.framesPerSecond, c.options.framesPerSecond);
        EXPECT_EQ(plans[p].safeName, c.safe[p]);
      }
    }
  }
}

TEST(PlanTakes, WhatCannotBeBakedIsSaid) {
  const Scene scene = LoadBuiltScene(TakesScene(kThreeTakes), false);
  struct Case {
    TakeOptions options;
    std::string problem;
  };
  // Take names match by exact case, so "walk" does not find "Walk", and an empty name is looked up
  // like any other. The rates 0 and 1001 lie just outside the range at each end.
  const Case cases[] = {
      {Options(TakeChoice::Named, "walk", 60, false),
       "no take \"walk\" in the file; its takes: \"Idle\", \"Walk\", \"Run\""},
      {Options(TakeChoice::Named, "", 60, false),
       "no take \"\" in the file; its takes: \"Idle\", \"Walk\", \"Run\""},
      {Options(TakeChoice::First, "", 0, false),
       "the frame rate must be a whole number from 1 to 1000, not 0"},
      {Options(TakeChoice::All, "", 1001, false),
       "the frame rate must be a whole number from 1 to 1000, not 1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    EXPECT_EQ(TakeProblem(scene, c.options), c.problem);
  }
  EXPECT_EQ(TakeProblem(LoadBuiltScene(TakesScene({}), false),
                        Options(TakeChoice::Named, "Idle", 60, false)),
            "no take \"Idle\" in the file, which holds no take");
}

// First still gives one plan, with take -1 and a count of zero, while All gives no plan at all.
TEST(PlanTakes, AFileWithoutTakesBakesNoFrameOrNoFile) {
  const Scene scene = LoadBuiltScene(TakesScene({}), false);
  const std::vector<TakePlan> first = PlanTakes(scene, Options(TakeChoice::First));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].take, -1);
  EXPECT_EQ(first[0].times.count, 0);
  EXPECT_TRUE(PlanTakes(scene, Options(TakeChoice::All, "", 60, false)).empty());
}

}  // namespace
}  // namespace fbxbake::detail::testing
