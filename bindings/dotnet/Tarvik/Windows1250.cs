// Windows-1250 without the platform's code pages: .NET Core and .NET 5+ have none without an
// extra package, Mono only with its I18N assemblies. A character without a byte is an error.
using System;

namespace Tarvik
{
    public static class Windows1250
    {
        // The characters of bytes 0x80 to 0xFF; U+FFFF marks the five bytes that have none.
        const string High =
            "\u20AC\uFFFF\u201A\uFFFF\u201E\u2026\u2020\u2021" +  // 80
            "\uFFFF\u2030\u0160\u2039\u015A\u0164\u017D\u0179" +  // 88
            "\uFFFF\u2018\u2019\u201C\u201D\u2022\u2013\u2014" +  // 90
            "\uFFFF\u2122\u0161\u203A\u015B\u0165\u017E\u017A" +  // 98
            "\u00A0\u02C7\u02D8\u0141\u00A4\u0104\u00A6\u00A7" +  // A0
            "\u00A8\u00A9\u015E\u00AB\u00AC\u00AD\u00AE\u017B" +  // A8
            "\u00B0\u00B1\u02DB\u0142\u00B4\u00B5\u00B6\u00B7" +  // B0
            "\u00B8\u0105\u015F\u00BB\u013D\u02DD\u013E\u017C" +  // B8
            "\u0154\u00C1\u00C2\u0102\u00C4\u0139\u0106\u00C7" +  // C0
            "\u010C\u00C9\u0118\u00CB\u011A\u00CD\u00CE\u010E" +  // C8
            "\u0110\u0143\u0147\u00D3\u00D4\u0150\u00D6\u00D7" +  // D0
            "\u0158\u016E\u00DA\u0170\u00DC\u00DD\u0162\u00DF" +  // D8
            "\u0155\u00E1\u00E2\u0103\u00E4\u013A\u0107\u00E7" +  // E0
            "\u010D\u00E9\u0119\u00EB\u011B\u00ED\u00EE\u010F" +  // E8
            "\u0111\u0144\u0148\u00F3\u00F4\u0151\u00F6\u00F7" +  // F0
            "\u0159\u016F\u00FA\u0171\u00FC\u00FD\u0163\u02D9";   // F8

        /// <summary>The text's bytes; null for null. ArgumentException names a character that
        /// has no byte, and a zero character, which would end the text early.</summary>
        public static byte[] GetBytes(string text, string what = "text")
        {
            if (text == null) return null;
            var bytes = new byte[text.Length];
            for (int i = 0; i < text.Length; ++i)
            {
                char c = text[i];
                int b = c < 0x80 ? c : High.IndexOf(c);
                if (c == '\0')
                    throw new ArgumentException(what + " \"" + text.Replace("\0", "\\0") +
                                                "\": a zero character would end the text there", what);
                if (b < 0 || c == '\uFFFF')
                    throw new ArgumentException(string.Format("{0} \"{1}\": the character '{2}' (U+{3:X4}) has no byte in Windows-1250",
                                                              what, text, c, (int)c), what);
                bytes[i] = (byte)(c < 0x80 ? c : 0x80 + b);
            }
            return bytes;
        }

        /// <summary>The text up to the first zero byte.</summary>
        public static string GetString(byte[] bytes)
        {
            var chars = new System.Text.StringBuilder();
            foreach (byte b in bytes)
            {
                if (b == 0) break;
                chars.Append(b < 0x80 ? (char)b : High[b - 0x80] == '\uFFFF' ? '?' : High[b - 0x80]);
            }
            return chars.ToString();
        }
    }
}
