// The small value classes that carry converted values to the host: a link, a
// mailbox, a group, a header, a delivery record, a country calling code, the
// client's settings, its crash-report settings, the connection settings of a
// mail server (a native copy) and a native byte buffer.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    // Owns one native object handle of the C interface, released once (by
    // Dispose or, failing that, the finalizer).
    public abstract class eNativeOwner : IDisposable
    {
        private IntPtr native_;

        protected eNativeOwner(IntPtr native)
        {
            if (native == IntPtr.Zero) throw new OutOfMemoryException("the native object could not be made");
            native_ = native;
        }

        ~eNativeOwner() { Release(); }

        internal IntPtr Native
        {
            get
            {
                IntPtr native = native_;
                if (native == IntPtr.Zero) throw new ObjectDisposedException(GetType().Name);
                return native;
            }
        }

        public bool IsDisposed { get { return native_ == IntPtr.Zero; } }

        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        private void Release()
        {
            IntPtr native = Interlocked.Exchange(ref native_, IntPtr.Zero);
            if (native != IntPtr.Zero) NativeMethods.zvk_object_release(native);
        }
    }

    public sealed class eQuorvexLink : eNativeOwner, iQuorvexLink
    {
        public eQuorvexLink(string text) : base(NativeMethods.zvk_link_new(NativeMethods.Utf8(Normalize(text)))) {}

        // The link text as the core parses it: trimmed, cut before the first
        // white space after its first character, trailing "/" removed.
        internal static string Normalize(string text)
        {
            if (string.IsNullOrEmpty(text)) return string.Empty;
            string trimmed = text.Trim();
            int cut = trimmed.IndexOfAny(new[] { ' ', '\t', '\n', '\r' }, Math.Min(1, trimmed.Length));
            if (cut > 0) trimmed = trimmed.Substring(0, cut);
            return trimmed.TrimEnd('/');
        }

        public string Value { get { return NativeMethods.FromUtf8(NativeMethods.zvk_link_text(Native)); } }
        public string ServiceName { get { return NativeMethods.FromUtf8(NativeMethods.zvk_link_service_name(Native)); } }
        public bool IsValid { get { return NativeMethods.zvk_link_is_valid(Native) != 0; } }
        public override string ToString() { return Value; }
    }

    public sealed class eEmailBox : iEmailBox
    {
        public eEmailBox(string name, string address)
        {
            Name = name;
            Address = address;
        }

        public string Name { get; set; }
        public string Address { get; set; }

        public override string ToString()
        {
            return string.IsNullOrEmpty(Name) ? string.Format("{0}{1}", Name, Address)
                                              : string.Format("{0} <{1}>", Name, Address);
        }
    }

    public sealed class eEmailGroup : iEmailGroup
    {
        public eEmailGroup(string name, IEnumerable<iEmailBox> addresses)
        {
            Name = name;
            Addresses = addresses ?? new List<iEmailBox>();
        }

        public string Name { get; set; }
        public IEnumerable<iEmailBox> Addresses { get; set; }

        public override string ToString()
        {
            string boxes = eMarshal.Join(Addresses, "; ");
            return string.IsNullOrEmpty(Name) ? string.Format("{0}{1}", Name, boxes)
                                              : string.Format("{0} <{1}>", Name, boxes);
        }
    }

    public sealed class eEmailHeader : iEmailHeader
    {
        public eEmailHeader(string subject, DateTime date, IEnumerable<iEmailBox> from, IEnumerable<iEmailGroup> to,
                            IEnumerable<iEmailGroup> cc, IEnumerable<iEmailGroup> bcc)
        {
            Subject = subject;
            Date = date;
            From = from ?? new List<iEmailBox>();
            To = to ?? new List<iEmailGroup>();
            Cc = cc ?? new List<iEmailGroup>();
            Bcc = bcc ?? new List<iEmailGroup>();
        }

        public string Subject { get; set; }
        public DateTime Date { get; set; }
        public IEnumerable<iEmailBox> From { get; set; }
        public IEnumerable<iEmailGroup> To { get; set; }
        public IEnumerable<iEmailGroup> Cc { get; set; }
        public IEnumerable<iEmailGroup> Bcc { get; set; }

        private static string Part<T>(string label, IEnumerable<T> items)
        {
            if (items == null || !items.Any()) return string.Empty;
            return ", " + label + ":'" + eMarshal.Join(items, ", ") + "'";
        }

        public override string ToString()
        {
            return string.Format("{{Subject:'{0}'{1}{2}{3}{4}}}", Subject, Part("From", From), Part("To", To),
                                 Part("Cc", Cc), Part("Bcc", Bcc));
        }
    }

    public sealed class eDeliveryInfo : iDeliveryInfo
    {
        public eDeliveryInfo(string addressee, string deviceInfo, xRD.eAppType appType, string location, ulong date,
                             xRD.eResourceDeliveryStatus status)
        {
            Addressee = addressee;
            DeviceInfo = deviceInfo;
            AppType = eMarshal.MarshalAs(appType);
            Location = location;
            Date = eMarshal.MarshalAsDateTime(date);
            Status = eMarshal.MarshalAs(status);
        }

        public string Addressee { get; private set; }
        public string DeviceInfo { get; private set; }
        public eAppType AppType { get; private set; }
        public string Location { get; private set; }
        public DateTime Date { get; private set; }
        public eResourceDeliveryStatus Status { get; private set; }

        public override string ToString()
        {
            return string.Format("{{Addressee:'{0}', Status:{1}, Date:{2:s}, AppType:{3}, DeviceInfo:'{4}', Location:'{5}'}}", Addressee,
                                 Status, Date, AppType, DeviceInfo, Location);
        }
    }

    public sealed class eCountryPhoneCode : iCountryPhoneCode
    {
        public eCountryPhoneCode(string callingCode, string countryCode)
        {
            CallingCode = callingCode;
            CountryCode = countryCode;
        }

        public string CallingCode { get; private set; }
        public string CountryCode { get; private set; }
    }

    public sealed class eSettings : iSettings, IDisposable
    {
        public eSettings(bool useExtraLock, eDropAuthorizationTimeout dropAuthorizationTimeout)
        {
            UseExtraLock = useExtraLock;
            DropAuthorizationTimeout = dropAuthorizationTimeout;
        }

        // A copy of the core's settings.
        internal eSettings(bool useExtraLock, xClientWithEmail.eDropAuthorizationTimeout dropAuthorizationTimeout)
            : this(useExtraLock, eMarshal.MarshalAs(dropAuthorizationTimeout)) {}

        public bool UseExtraLock { get; set; }
        public eDropAuthorizationTimeout DropAuthorizationTimeout { get; set; }
        public void Dispose() {}

        public override string ToString()
        {
            return string.Format("UseFingerprint:{0}, DropAuthorizationTimeout:{1}", UseExtraLock, DropAuthorizationTimeout);
        }
    }

    public sealed class eCrashReporterSettings : iCrashReportSettings, IDisposable
    {
        public eCrashReporterSettings(bool enabled, bool onlyWithWifi, bool sendAutomatically)
        {
            Enabled = enabled;
            OnlyWithWifi = onlyWithWifi;
            SendAutomatically = sendAutomatically;
        }

        public bool Enabled { get; set; }
        public bool OnlyWithWifi { get; set; }
        public bool SendAutomatically { get; set; }
        public void Dispose() {}
    }

    public sealed class eEmailConnectionSettings : eNativeOwner, iEmailConnectionSettings
    {
        // Empty: server empty, port 0, encryption TLS from the start.
        public eEmailConnectionSettings() : base(NativeMethods.zvk_connection_settings_new()) {}

        public eEmailConnectionSettings(string server, ushort port, eConnectionEncryption encryption) : this()
        {
            Server = server;
            Port = port;
            Encryption = encryption;
        }

        // Takes over a fresh native handle (a copy the core made for this read).
        internal eEmailConnectionSettings(IntPtr adopted) : base(adopted) {}

        // A copy of a native value.
        internal eEmailConnectionSettings(IntPtr native, bool copy)
            : base(NativeMethods.zvk_connection_settings_copy(native)) {}

        public string Server
        {
            get { return NativeMethods.FromUtf8(NativeMethods.zvk_connection_settings_server(Native)); }
            set { NativeMethods.zvk_connection_settings_set_server(Native, NativeMethods.Utf8(value)); }
        }

        public ushort Port
        {
            get { return (ushort)NativeMethods.zvk_connection_settings_port(Native); }
            set { NativeMethods.zvk_connection_settings_set_port(Native, value); }
        }

        public eConnectionEncryption Encryption
        {
            get { return eMarshal.MarshalAs((xEmail.eEncryption)NativeMethods.zvk_connection_settings_encryption(Native)); }
            set { NativeMethods.zvk_connection_settings_set_encryption(Native, (int)eMarshal.MarshalAs(value)); }
        }

        public bool IsValid { get { return NativeMethods.zvk_connection_settings_is_valid(Native) != 0; } }

        public override string ToString()
        {
            return string.Format("{{Server:'{0}', Port:{1}, Encryption:{2}}}", Server, Port, Encryption);
        }
    }

    // A native copy of a managed byte array, followed by a zero byte. The
    // core reads it during one call; Dispose frees it.
    public sealed class eNativeBuffer : eNativeOwner
    {
        internal eNativeBuffer(byte[] bytes) : base(NativeMethods.zvk_buffer_new(bytes, bytes.LongLength)) {}

        public IntPtr Data { get { return NativeMethods.zvk_buffer_data(Native); } }
        public long Size { get { return NativeMethods.zvk_buffer_size(Native); } }
    }
}
