// The constants that make the frame RESPOOL.
#pragma once

#include "compact_binary_digits.h"
#include "run/frame.h"
#include "run/texts.h"

inline constexpr tool_profile respool_profile = {
    .name = "respool",
    .usage_lines =
        {
            // RESPOOL <変換元ファイル> <変換先ファイル> CR LF LF
            "RESPOOL <\x95\xcf\x8a\xb7\x8c\xb3\x83\x74\x83\x40\x83\x43\x83\x8b> "
            "<\x95\xcf\x8a\xb7\x90\xe6\x83\x74\x83\x40\x83\x43\x83\x8b>\r\n\n",
            usage_line_about_file,
            // 「&B」ではじまる２進データー部を16進データーに変換します LF
            "\x81\x75&B\x81\x76\x82\xc5\x82\xcd\x82\xb6\x82\xdc\x82\xe9\x82\x51\x90\x69\x83\x66"
            "\x81\x5b\x83\x5e\x81\x5b\x95\x94\x82\xf0"
            "16\x90\x69\x83\x66\x81\x5b\x83\x5e\x81\x5b\x82\xc9\x95\xcf\x8a\xb7\x82\xb5\x82\xdc"
            "\x82\xb7\n",
            usage_line_about_org,
        },
    .message_frame = "\r\n\n%s\r\n",
    .marker_letter = 'B',
    .output_prefix = "&h",
    .scanners = binary_scanners,
};
