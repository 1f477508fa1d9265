// The conversion family beside the enumerations: texts, times, versions,
// byte buffers, links, mailbox lists and settings.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public static partial class eMarshal
    {
        private static readonly DateTime s_origin = new DateTime(1970, 1, 1, 0, 0, 0, 0, DateTimeKind.Utc);
        private static readonly ulong s_maxSeconds =
            (ulong)((DateTime.MaxValue.Ticks - s_origin.Ticks) / TimeSpan.TicksPerSecond);

        // Host string to the core's UTF-8 text (NUL-terminated); null gives
        // the empty text; a text holding NUL throws ArgumentException (named
        // for `parameter` when given).
        public static byte[] MarshalAs(string text) { return NativeMethods.Utf8(text); }
        public static byte[] MarshalAs(string text, string parameter) { return NativeMethods.Utf8(text, parameter); }

        // The core's UTF-8 text to a host string.
        public static string MarshalAs(IntPtr utf8Text) { return NativeMethods.FromUtf8(utf8Text); }

        // Texts for a log line: "'a'; 'b'", or "[EMPTY]".
        public static string MarshalAs(IEnumerable<string> texts)
        {
            string joined = texts == null ? string.Empty : string.Join("'; '", texts);
            return joined.Length == 0 ? "[EMPTY]" : "'" + joined + "'";
        }

        public static DateTime GetOriginDate() { return s_origin; }

        // Seconds since 1970 as local time; 0 is DateTime.MinValue. Instants
        // past the last DateTime read as DateTime.MaxValue.
        public static DateTime MarshalAsDateTime(ulong seconds)
        {
            if (seconds == 0) return DateTime.MinValue;
            if (seconds > s_maxSeconds) return DateTime.MaxValue;
            return s_origin.AddTicks((long)seconds * TimeSpan.TicksPerSecond).ToLocalTime();
        }

        // A time as whole seconds since 1970 (the fraction cut off);
        // DateTime.MinValue, and instants before 1970, give 0.
        public static ulong MarshalToUtcDateTime(DateTime time)
        {
            if (time == DateTime.MinValue) return 0;
            long ticks = time.ToUniversalTime().Ticks - s_origin.Ticks;
            return ticks <= 0 ? 0 : (ulong)(ticks / TimeSpan.TicksPerSecond);
        }

        // The span from now to the instant (negative for a past one); 0 gives
        // a zero span.
        public static TimeSpan MarshalAsTimeSpan(ulong seconds)
        {
            if (seconds == 0) return TimeSpan.Zero;
            return MarshalAsDateTime(seconds) - DateTime.Now;
        }

        // A version text; null for a text shorter than two characters. A text
        // that is no version throws the parser's exception.
        public static Version MarshalAsVersion(string text)
        {
            if (text == null || text.Length < 2) return null;
            return new Version(text);
        }

        // A copy of `size` bytes of the core.
        public static byte[] MarshalAs(IntPtr data, long size)
        {
            if (size < 0 || (data == IntPtr.Zero && size != 0)) throw new ArgumentOutOfRangeException("size");
            byte[] bytes = new byte[size];
            if (size != 0) Marshal.Copy(data, bytes, 0, (int)size);
            return bytes;
        }

        // A native copy of the bytes (with a zero byte after them), freed when
        // the returned buffer is disposed.
        public static eNativeBuffer MarshalAs(byte[] bytes)
        {
            if (bytes == null) throw new ArgumentNullException("bytes");
            return new eNativeBuffer(bytes);
        }

        // The native link that a link of this layer holds (borrowed).
        public static IntPtr MarshalAs(iQuorvexLink link)
        {
            if (link == null) throw new ArgumentNullException("link");
            eQuorvexLink own = link as eQuorvexLink;
            if (own == null) throw new ArgumentException("link must be 'eQuorvexLink' class", "link");
            return own.Native;
        }

        // A new host link from a native link.
        public static eQuorvexLink MarshalAsLink(IntPtr nativeLink)
        {
            return new eQuorvexLink(NativeMethods.FromUtf8(NativeMethods.zvk_link_text(nativeLink)));
        }

        // Host connection settings as the core's value: a copy that the caller
        // disposes after the call. Null reads as new empty settings.
        public static eEmailConnectionSettings MarshalAs(iEmailConnectionSettings settings)
        {
            if (settings == null) return new eEmailConnectionSettings();
            eEmailConnectionSettings own = settings as eEmailConnectionSettings;
            if (own == null) throw new ArgumentException("settings must be 'eEmailConnectionSettings' class", "settings");
            return new eEmailConnectionSettings(own.Native, true);
        }

        // Joins the entries' own texts.
        internal static string Join<T>(IEnumerable<T> items, string separator)
        {
            return items == null ? string.Empty : string.Join(separator, items.Select(item => item.ToString()));
        }
    }
}
