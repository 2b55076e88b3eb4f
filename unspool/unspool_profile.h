// The constants that make the frame UNSPOOL.
#pragma once

#include "expand_hex_digits.h"
#include "run/frame.h"
#include "run/texts.h"

inline constexpr tool_profile unspool_profile = {
    .name = "unspool",
    .usage_lines =
        {
            // UNSPOOL <変換元ファイル> <変換先ファイル> CR LF LF
            "UNSPOOL <\x95\xcf\x8a\xb7\x8c\xb3\x83\x74\x83\x40\x83\x43\x83\x8b> "
            "<\x95\xcf\x8a\xb7\x90\xe6\x83\x74\x83\x40\x83\x43\x83\x8b>\r\n\n",
            usage_line_about_file,
            // 「&H」ではじまる16進データー部を２進データーに変換します LF
            "\x81\x75&H\x81\x76\x82\xc5\x82\xcd\x82\xb6\x82\xdc\x82\xe9"
            "16\x90\x69\x83\x66\x81\x5b\x83\x5e\x81\x5b\x95\x94\x82\xf0\x82\x51\x90\x69\x83\x66"
            "\x81\x5b\x83\x5e\x81\x5b\x82\xc9\x95\xcf\x8a\xb7\x82\xb5\x82\xdc\x82\xb7\n",
            usage_line_about_org,
        },
    .message_frame = "\n%s\r\n",
    .marker_letter = 'H',
    .output_prefix = "&b",
    .scanners = hex_scanners,
};
