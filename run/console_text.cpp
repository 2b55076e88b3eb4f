#include "run/console_text.h"

#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

// The double-byte characters of the texts, by their Shift-JIS code, with their code points. The
// texts use no others; a test reads every text through this table.
constexpr std::pair<std::uint16_t, char16_t> characters_of_the_texts[] = {
    {0x8141, 0x3001}, // 、
    {0x815B, 0x30FC}, // ー
    {0x8175, 0x300C}, // 「
    {0x8176, 0x300D}, // 」
    {0x8251, 0xFF12}, // ２
    {0x8264, 0xFF25}, // Ｅ
    {0x826A, 0xFF2B}, // Ｋ
    {0x826B, 0xFF2C}, // Ｌ
    {0x826F, 0xFF30}, // Ｐ
    {0x82A0, 0x3042}, // あ
    {0x82AA, 0x304C}, // が
    {0x82AB, 0x304D}, // き
    {0x82B5, 0x3057}, // し
    {0x82B6, 0x3058}, // じ
    {0x82B7, 0x3059}, // す
    {0x82B9, 0x305B}, // せ
    {0x82C5, 0x3067}, // で
    {0x82C9, 0x306B}, // に
    {0x82CC, 0x306E}, // の
    {0x82CD, 0x306F}, // は
    {0x82DC, 0x307E}, // ま
    {0x82E8, 0x308A}, // り
    {0x82E9, 0x308B}, // る
    {0x82F0, 0x3092}, // を
    {0x82F1, 0x3093}, // ん
    {0x8340, 0x30A1}, // ァ
    {0x8343, 0x30A4}, // イ
    {0x8346, 0x30A7}, // ェ
    {0x8349, 0x30AA}, // オ
    {0x834E, 0x30AF}, // ク
    {0x8357, 0x30B8}, // ジ
    {0x8358, 0x30B9}, // ス
    {0x835C, 0x30BD}, // ソ
    {0x835E, 0x30BF}, // タ
    {0x8366, 0x30C7}, // デ
    {0x8367, 0x30C8}, // ト
    {0x8374, 0x30D5}, // フ
    {0x8375, 0x30D6}, // ブ
    {0x8376, 0x30D7}, // プ
    {0x838B, 0x30EB}, // ル
    {0x8393, 0x30F3}, // ン
    {0x8A65, 0x5404}, // 各
    {0x8A67, 0x62E1}, // 拡
    {0x8AB7, 0x63DB}, // 換
    {0x8AC2, 0x74B0}, // 環
    {0x8BAB, 0x5883}, // 境
    {0x8CB3, 0x5143}, // 元
    {0x8D58, 0x66F4}, // 更
    {0x8D73, 0x884C}, // 行
    {0x8D87, 0x5408}, // 合
    {0x8DEC, 0x4F5C}, // 作
    {0x8E71, 0x5B50}, // 子
    {0x8FEA, 0x5834}, // 場
    {0x9069, 0x9032}, // 進
    {0x90AC, 0x6210}, // 成
    {0x90E6, 0x5148}, // 先
    {0x91B6, 0x5B58}, // 存
    {0x92A3, 0x5F35}, // 張
    {0x93AA, 0x982D}, // 頭
    {0x93AF, 0x540C}, // 同
    {0x9594, 0x90E8}, // 部
    {0x95CF, 0x5909}, // 変
    {0x95DB, 0x4FDD}, // 保
    {0x96BC, 0x540D}, // 名
};

static_assert(std::ranges::is_sorted(characters_of_the_texts, {},
                                     &std::pair<std::uint16_t, char16_t>::first));

constexpr char16_t replacement_character = 0xFFFD;

// A lead byte of Shift-JIS begins a character of two bytes.
bool is_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

char16_t code_point_of(std::uint16_t code) {
  const auto* found = std::ranges::lower_bound(characters_of_the_texts, code, {},
                                               &std::pair<std::uint16_t, char16_t>::first);
  return found != std::end(characters_of_the_texts) && found->first == code ? found->second
                                                                            : replacement_character;
}

// Every character of the texts is in the Basic Multilingual Plane, and beyond ASCII: three bytes.
void append_utf8(std::string& text, char16_t code_point) {
  text += static_cast<char>(0xE0 | (code_point >> 12));
  text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  text += static_cast<char>(0x80 | (code_point & 0x3F));
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_case) {
  return std::ranges::equal(text, lower_case, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a | 0x20) : a) == b;
  });
}

} // namespace

bool shows_in_utf8(bool is_terminal, std::string_view character_set) {
  return is_terminal && (equals_ignoring_case(character_set, "utf-8") ||
                         equals_ignoring_case(character_set, "utf8"));
}

std::string utf8_of_shift_jis(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size() * 3 / 2);
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (!is_lead_byte(byte) || at + 1 == text.size()) {
      utf8 += text[at];
      continue;
    }
    auto code = static_cast<std::uint16_t>(byte << 8 | static_cast<unsigned char>(text[++at]));
    append_utf8(utf8, code_point_of(code));
  }
  return utf8;
}

std::string text_for_console(std::string_view text) {
  if (shows_in_utf8(platform::output_is_terminal(), platform::terminal_character_set())) {
    return utf8_of_shift_jis(text);
  }
  return std::string(text);
}
