#include <gtest/gtest.h>

#include <string>

#include "zr_vx_core/host/safe_name.hpp"

using zr_vx_core::_safe_name;
using zr_vx_core::is_unicode_alnum;

TEST(SafeName, KeepsLettersDigitsAndNameMarks) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", "BoundaryQuadMesh"},
      {"   ", "___"},
      {"Body 1 (copy)", "Body_1__copy_"},
      {"a.b-c_d", "a.b-c_d"},
      {"ボディ１番", "ボディ１番"},                  // kana, kanji, a full-width digit
      {"部品・形状", "部品_形状"},                    // the middle dot is punctuation
      {"Ωμέγα", "Ωμέγα"},                            // Greek
      {"Привет", "Привет"},                          // Cyrillic
      {"e\xCC\x81t\xC3\xA9", "e_t\xC3\xA9"},         // combining acute -> _, precomposed kept
      {"x²½Ⅻ①", "x²½Ⅻ①"},                           // No, No, Nl, No: numeric types
      {"٣٤", "٣٤"},                                  // Arabic-Indic digits (Nd)
      {"a\tb\nc", "a_b_c"},                          // control characters
      {"a€b", "a_b"},                                // a currency symbol
      {"😀x", "_x"},                                 // a supplementary-plane symbol is one char
      {"𝐀", "𝐀"},                                    // a supplementary-plane letter
      {"a\xFF" "b", "a_b"},                          // an invalid byte counts as one character
  };
  for (const Case& c : cases) EXPECT_EQ(_safe_name(c.in), c.out) << c.in;
}

TEST(SafeName, TableAgreesWithCategories) {
  EXPECT_TRUE(is_unicode_alnum(U'A'));
  EXPECT_TRUE(is_unicode_alnum(U'9'));
  EXPECT_TRUE(is_unicode_alnum(U'ー'));  // Lm
  EXPECT_TRUE(is_unicode_alnum(U'ǅ'));  // Lt
  EXPECT_TRUE(is_unicode_alnum(0x10FFFD) == false);
  EXPECT_FALSE(is_unicode_alnum(U'_'));
  EXPECT_FALSE(is_unicode_alnum(U' '));
  EXPECT_FALSE(is_unicode_alnum(0x0301));  // combining mark
  EXPECT_FALSE(is_unicode_alnum(0));
}
