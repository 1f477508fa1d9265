// The host's value types: settings, links, mail addresses and headers,
// delivery records and country calling codes.
using System;
using System.Collections.Generic;

namespace xClientInterfaces
{
    public enum eDropAuthorizationTimeout
    {
        OFF = 0,
        ON_15_MIN = 1,
        ON_30_MIN = 2,
        ON_1_HOUR = 3,
        ON_6_HOURS = 4,
        ON_1_DAY = 5,
    }

    public enum eConnectionEncryption
    {
        NONE = 0,
        TLS = 1,
        STARTTLS = 2,
    }

    public enum eAppType
    {
        UNKNOWN = -1,
        OUTLOOK_ADDIN = 0,
        DESKTOP_WINDOWS = 1,
        DESKTOP_MACOSX = 2,
        MOBILE_IOS = 3,
        MOBILE_ANDROID = 4,
    }

    public enum eResourceDeliveryStatus
    {
        UNKNOWN = -1,
        DOWNLOAD_REQUEST_DENIED = 0,
        DOWNLOADING = 1,
        DOWNLOAD_COMPLETE = 2,
        READ = 3,
    }

    public enum eResourceStateRecall
    {
        NONE = 0,
        RECALLING = 1,
        RECALLED = 2,
    }

    public interface iSettings
    {
        bool UseExtraLock { get; set; }
        eDropAuthorizationTimeout DropAuthorizationTimeout { get; set; }
    }

    public interface iCrashReportSettings
    {
        bool Enabled { get; set; }
        bool OnlyWithWifi { get; set; }
        bool SendAutomatically { get; set; }
    }

    public interface iEmailConnectionSettings
    {
        string Server { get; set; }
        ushort Port { get; set; }
        eConnectionEncryption Encryption { get; set; }
        bool IsValid { get; }
    }

    public interface iQuorvexLink
    {
        string Value { get; }
        string ServiceName { get; }
        bool IsValid { get; }
    }

    public interface iEmailBox
    {
        string Name { get; set; }
        string Address { get; set; }
    }

    public interface iEmailGroup
    {
        string Name { get; set; }
        IEnumerable<iEmailBox> Addresses { get; set; }
    }

    public interface iEmailHeader
    {
        string Subject { get; set; }
        DateTime Date { get; set; }
        IEnumerable<iEmailBox> From { get; set; }
        IEnumerable<iEmailGroup> To { get; set; }
        IEnumerable<iEmailGroup> Cc { get; set; }
        IEnumerable<iEmailGroup> Bcc { get; set; }
    }

    public interface iDeliveryInfo
    {
        string Addressee { get; }
        string DeviceInfo { get; }
        eAppType AppType { get; }
        string Location { get; }
        DateTime Date { get; }
        eResourceDeliveryStatus Status { get; }
    }

    public interface iCountryPhoneCode
    {
        string CallingCode { get; }
        string CountryCode { get; }
    }
}
