/*
 * Checks how a save record turns into XML text and back, and the number texts it is built from.
 * Whole records go through Helper::Serialize and Helper::Deserialize, while FormatFloat,
 * ParseFloat, FormatInt and ParseInt are also tried directly, since a lost digit there would
 * change a player's settings. Reading is tested with accepted shapes, with bad texts that must
 * give a useful error, and with randomly damaged copies. The random tests use fixed seeds, so a
 * failure repeats on the next run. The tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include "tests/support/FreshRecord.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "game/shell/FloatText.h"
#include "game/shell/Helper.h"

namespace ct::game {
namespace {

constexpr std::string_view kFreshText = ct::testing::kFreshRecordText;

// Comparing bit patterns is stricter than ==, which calls 0 and -0 equal and so would miss a lost
// sign.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// ---------------------------------------------------------------------------------------
// Writing

TEST(SaveTextTest, FreshRecordIsExactlyTheFourteenLines) {
  std::string text = Helper::Serialize(SaveState{});
  EXPECT_EQ(text, kFreshText);
  // The checks from here on restate parts of the full comparison, so a wrong line count, attribute
  // order or line end is reported by itself.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);  // 14 lines, none after the last
  EXPECT_NE(text.back(), '\n');
  EXPECT_LT(text.find("xmlns:xsd"), text.find("xmlns:xsi"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(SaveTextTest, RecordRoundTripsIncludingTheSignBitOfWeaponOwned) {
  SaveState s;
  s.gold = -7;
  // Each weapon is one bit, and bit 31 is the sign: -2147483648 + 5 = -2147483643, which is the
  // text looked for below.
  s.weaponOwned = static_cast<int32_t>(0x80000005u);  // weapons 0, 2 and 31
  s.currentWeapon = 31;
  s.currentMode = 1;
  s.currentMission = 1;
  // One third does not survive seven digits, so this field also exercises the nine-digit form.
  s.mouseSensitivity = 1.f / 3.f;
  s.music = 0.7345f;
  s.sound = 0.f;
  s.quality = 5.f;
  s.isRated = true;
  s.isTutorialWatched = true;
  std::string text = Helper::Serialize(s);
  EXPECT_NE(text.find("  <weaponOwned>-2147483643</weaponOwned>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  <music>0.7345</music>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  <isRated>true</isRated>\n"), std::string::npos) << text;

  // Starts out non-empty because a successful read must clear the error, not just leave it alone.
  std::string error = "stale";
  auto back = Helper::Deserialize(text, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(*back, s);
  EXPECT_EQ(Bits(back->mouseSensitivity), Bits(s.mouseSensitivity));
  EXPECT_EQ(Helper::Serialize(*back), text);
}

// ---------------------------------------------------------------------------------------
// Float text

struct FloatCase {
  // In the formatting table the text is the exact output expected; in the parsing table it is only
  // an input, often in a form the writer would not produce.
  float value;
  const char* text;
};

// Seven digits are used if they read back to the same float, otherwise nine, with trailing zeros
// dropped. The exponent form appears when the exponent is below -4 or not below the digit count:
// 1e7 has exponent 7 with seven digits, so it becomes "1E+07", while 16777216 needs nine digits
// and 7 < 9 keeps it plain.
TEST(FloatTextTest, FormatsAndReadsBackBitExact) {
  const FloatCase cases[] = {
      {0.5f, "0.5"},
      {0.7345f, "0.7345"},
      {4.f, "4"},
      {1.f, "1"},
      {3.f, "3"},
      {0.1f, "0.1"},
      {1e-4f, "0.0001"},  // exponent -4 still written plainly
      {1e-5f, "1E-05"},
      {1e7f, "1E+07"},
      {1234567.f, "1234567"},
      {12345678.f, "12345678"},  // 7 digits lose it; 9 digits and no exponent (8 < 9)
      {16777216.f, "16777216"},
      {0.3333333f, "0.3333333"},
      {1.f / 3.f, "0.333333343"},  // 0.3333333 would read back as a different float
      {FLT_MAX, "3.40282347E+38"},
      {-FLT_MAX, "-3.40282347E+38"},
      {FLT_MIN, "1.17549435E-38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
      {123456.7f, "123456.7"},
      {-2.5f, "-2.5"},
      {0.f, "0"},
      {-0.f, "-0"},
      {std::numeric_limits<float>::infinity(), "INF"},
      {-std::numeric_limits<float>::infinity(), "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatFloat(c.value), c.text);
    // No case has this value, so a ParseFloat that reports success without writing its result is
    // caught.
    float back = 12345.f;
    ASSERT_TRUE(ParseFloat(c.text, &back));
    EXPECT_EQ(Bits(back), Bits(c.value));
  }
  // NaN stands outside the table because its sign is dropped in the text, so its bits need not
  // come back.
  EXPECT_EQ(FormatFloat(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatFloat(-std::numeric_limits<float>::quiet_NaN()), "NaN");
  float nan = 0;
  ASSERT_TRUE(ParseFloat("NaN", &nan));
  EXPECT_TRUE(std::isnan(nan));
}

// The C library's %G (in the "C" locale this process runs in) is the reference for every
// finite float: 7 digits, or 9 when 7 do not read back.
TEST(FloatTextTest, MatchesPrintfGeneralFormatOnRandomFloats) {
  std::mt19937 rng(12345);
  // Drawing bit patterns instead of values covers both signs and all magnitudes evenly, denormals
  // included.
  std::uniform_int_distribution<uint32_t> bits;
  int checked = 0;
  for (int i = 0; i < 300000; ++i) {
    float v = std::bit_cast<float>(bits(rng));
    // Infinities and NaNs are skipped because FormatFloat spells them its own way. They are one
    // pattern in 256, about 1170 of the 300000.
    if (!std::isfinite(v)) continue;
    char ref[32];
    std::snprintf(ref, sizeof ref, "%.7G", static_cast<double>(v));
    // The reference follows the same rule as the code under test: try seven digits, read them
    // back, and fall back to nine, which is enough to identify any float.
    if (Bits(std::strtof(ref, nullptr)) != Bits(v)) std::snprintf(ref, sizeof ref, "%.9G", static_cast<double>(v));
    std::string got = FormatFloat(v);
    ASSERT_EQ(got, ref) << "bits 0x" << std::hex << Bits(v);
    float back = 0;
    ASSERT_TRUE(ParseFloat(got, &back)) << got;
    ASSERT_EQ(Bits(back), Bits(v)) << got;
    ++checked;
  }
  // Guards against a loop that skips nearly everything and passes without having compared much.
  EXPECT_GT(checked, 290000);
}

TEST(FloatTextTest, ParsingAcceptsOrdinaryFormsAndRejectsJunk) {
  const FloatCase accepted[] = {
      {1.5f, " 1.5 "}, {2.f, "+2"},        {-0.5f, "-.5"},        {5.f, "5."},         {1000.f, "1e3"},
      {1000.f, "1E+03"}, {3.f, "\t\n3\r"}, {0.25f, "2.5e-1"},      {HUGE_VALF, "inf"},  {HUGE_VALF, "Infinity"},
      {-HUGE_VALF, "-INF"}, {-0.f, "-0.0"}, {1e-45f, "1.4E-45"},
  };
  for (const auto& c : accepted) {
    float v = 0;
    EXPECT_TRUE(ParseFloat(c.text, &v)) << c.text;
    // The bit comparison makes "-0.0" keep its sign and "1.4E-45" land exactly on the smallest
    // denormal.
    EXPECT_EQ(Bits(v), Bits(c.value)) << c.text;
  }
  // The whole text must be a number: "infinite" starts with "inf" and "1.5x" with 1.5, yet both
  // fail. "1e50" is refused as out of range, although a written "inf" is accepted.
  for (const char* bad : {"", " ", "abc", "1.5x", "1e", "--1", "+-1", "-+1", "0x10", "1e50", "-1e39", "1,5", "nan(1)",
                          "- 1", "1 2", ".", "e5", "+", "infinite"}) {
    float v = 42.f;
    EXPECT_FALSE(ParseFloat(bad, &v)) << "'" << bad << "'";
    // A failed parse leaves the caller's variable untouched, so a default already in it survives.
    EXPECT_EQ(v, 42.f) << bad;
  }
}

TEST(IntTextTest, FormatsAndParsesWithRangeCheck) {
  EXPECT_EQ(FormatInt(0), "0");
  // Written as a subtraction because 2147483648 does not fit an int, so the minimum has no direct
  // int literal.
  EXPECT_EQ(FormatInt(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(FormatInt(2147483647), "2147483647");
  const std::pair<const char*, int32_t> accepted[] = {
      {"0", 0}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {" +12 ", 12}, {"007", 7}, {"\n-3\t", -3}};
  for (const auto& [text, value] : accepted) {
    int32_t v = 99;
    EXPECT_TRUE(ParseInt(text, &v)) << text;
    EXPECT_EQ(v, value) << text;
  }
  // The first two lie one past each end of the range, and the twenty-digit number does not fit 64
  // bits either. "1.0" and "1e3" are whole values but not integer texts.
  for (const char* bad : {"2147483648", "-2147483649", "99999999999999999999", "1.0", "", "-", "+", "1 2", "0x1", "abc",
                          "--1", "+-1", "-+1", "1e3"}) {
    int32_t v = 99;
    EXPECT_FALSE(ParseInt(bad, &v)) << "'" << bad << "'";
    EXPECT_EQ(v, 99);
  }
}

// ---------------------------------------------------------------------------------------
// Reading

TEST(SaveTextTest, ReadsEveryAcceptedShape) {
  // The expected records start from the defaults and set only what the texts mention, so an
  // element missing from the text must keep its default.
  SaveState expectRated;
  expectRated.gold = 250;
  expectRated.isRated = true;
  expectRated.music = 0.25f;

  SaveState expectFlags;
  expectFlags.isRated = true;
  expectFlags.isTutorialWatched = false;
  expectFlags.currentMission = 1;

  SaveState expectNoMusic;
  expectNoMusic.gold = 10;
  expectNoMusic.music = 0.5f;
  expectNoMusic.sound = 0.2f;

  struct Case {
    const char* name;
    std::string text;
    SaveState expect;
  };
  // Several spellings share one expected record. The nested gold of 999 and the capitalised Gold
  // of 7 must not reach the gold field, "abc" in an unknown element is no error, and a declared
  // utf-16 encoding does not stop UTF-8 bytes from being read.
  const Case cases[] = {
      {"fresh text", std::string(kFreshText), SaveState{}},
      {"reordered, no declaration, no namespaces",
       "<SaveState><isRated>true</isRated><music>0.25</music><gold>250</gold></SaveState>", expectRated},
      {"whitespace around values, CRLF lines, comments",
       "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<SaveState>\r\n  <!-- edited by hand -->\r\n"
       "  <gold>\r\n 250 \t</gold>\r\n  <music> 0.25 </music>\r\n  <isRated> true </isRated>\r\n</SaveState>\r\n",
       expectRated},
      {"1 and 0 for bools", "<SaveState><isRated>1</isRated><isTutorialWatched>0</isTutorialWatched>"
                            "<currentMission>1</currentMission></SaveState>",
       expectFlags},
      {"unknown elements skipped, nested or not",
       "<SaveState><isRated>1</isRated><future attr=\"x\"><deep><gold>999</gold></deep></future><coins>abc</coins>"
       "<currentMission>1</currentMission><Gold>7</Gold></SaveState>",
       expectFlags},
      {"missing music keeps 0.5", "<SaveState><gold>10</gold><sound>0.2</sound></SaveState>", expectNoMusic},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF<SaveState><gold>10</gold><sound>0.2</sound></SaveState>", expectNoMusic},
      {"value split by a comment, in CDATA", "<SaveState><gold>1<!--x-->0</gold><sound><![CDATA[0.2]]></sound></SaveState>",
       expectNoMusic},
      {"empty root", "<SaveState/>", SaveState{}},
  };
  for (const auto& c : cases) {
    std::string error;
    auto got = Helper::Deserialize(c.text, &error);
    ASSERT_TRUE(got) << c.name << ": " << error;
    EXPECT_EQ(*got, c.expect) << c.name;
  }
}

TEST(SaveTextTest, BadTextsGiveNulloptAndSayWhatAndWhere) {
  struct Case {
    std::string text;
    // Fragments that must each occur somewhere in the message, in any order. An empty list asks
    // only for a non-empty message.
    std::vector<std::string> inError;
  };
  // Offsets count bytes from 0: the root tag takes 0 to 10 and the next '<' is 11, so a bad gold
  // value is reported at 12, where the element's name starts. The texts with NUL bytes pass their
  // length, 38 and 26, because a std::string built from a plain literal would end at the first
  // NUL.
  const Case cases[] = {
      {"", {"no root element"}},
      {"   \n ", {"no root element"}},
      {"not xml at all", {"outside the root element", "not xml at all"}},
      {"<Other><gold>1</gold></Other>", {"root element is 'Other'"}},
      {"<SaveState><gold>1</gold>", {"not well-formed", "offset"}},
      {"<SaveState>\n  <gold>1</gld>\n</SaveState>", {"not well-formed", "line 2"}},
      {"<SaveState><gold>abc</gold></SaveState>", {"'gold'", "'abc'", "integer", "offset 12"}},
      {"<SaveState><gold>2147483648</gold></SaveState>", {"'gold'", "2147483648"}},
      {"<SaveState><weaponOwned>1.5</weaponOwned></SaveState>", {"'weaponOwned'"}},
      {"<SaveState><gold></gold></SaveState>", {"'gold'", "''"}},
      {"<SaveState><music>1,5</music></SaveState>", {"'music'", "float"}},
      {"<SaveState><music>1e50</music></SaveState>", {"'music'"}},
      {"<SaveState><isRated>yes</isRated></SaveState>", {"'isRated'", "'yes'"}},
      {"<SaveState><isRated>True</isRated></SaveState>", {"'isRated'"}},
      {"<SaveState><gold><x/>1</gold></SaveState>", {"'gold'", "'x'"}},
      {"<SaveState>junk<gold>1</gold></SaveState>", {"'junk'", "inside 'SaveState'"}},
      {"<SaveState/><SaveState/>", {"second root element"}},
      {"<SaveState/>trailing", {"outside the root element"}},
      {std::string("<SaveState><gold>1\0</gold></SaveState>", 38), {"NUL byte", "offset 18"}},
      {std::string("\xFF\xFE<\0S\0a\0v\0e\0S\0t\0a\0t\0e\0/\0>\0", 26), {}},  // UTF-16 bytes are not UTF-8 text
      {"<SaveState><gold>" + std::string(10000, '9') + "</gold></SaveState>", {"'gold'", "10000 bytes"}},
  };
  for (const auto& c : cases) {
    std::string error;
    auto got = Helper::Deserialize(c.text, &error);
    EXPECT_FALSE(got) << c.text;
    EXPECT_NE(error, "") << c.text;
    for (const auto& part : c.inError) EXPECT_NE(error.find(part), std::string::npos) << error;
    // The error pointer is optional: with null the result must be the same, with nothing written.
    EXPECT_FALSE(Helper::Deserialize(c.text, nullptr));
  }
}

// Damaged copies of a real save text (bytes changed, cut short) never crash and never pass
// silently as something odd: either a record comes back or an error text does.
TEST(SaveTextTest, DamagedTextsNeverCrash) {
  SaveState s;
  s.gold = 123456;
  s.weaponOwned = -1;
  std::string good = Helper::Serialize(s);
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The modulo needs a non-empty text, which is why the loop stops as soon as an edit has
      // removed everything, such as a cut at position 0.
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = static_cast<char>(rng()); break;
        // Removes one to eight bytes; near the end erase simply stops at the last one.
        case 1: text.erase(at, 1 + rng() % 8); break;
        default: text.resize(at); break;
      }
      if (text.empty()) break;
    }
    std::string error;
    auto got = Helper::Deserialize(text, &error);
    // Exactly one of the two must be present, a record or an error. Some damage still leaves a
    // valid text, for example one digit of the gold changed to another, so a record coming back is
    // no failure.
    ASSERT_TRUE(got.has_value() != !error.empty()) << text;
  }
}

}  // namespace
}  // namespace ct::game
