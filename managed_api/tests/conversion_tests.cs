// The conversion family: every enumeration overload against the value ranges
// the host relies on (and the error one past each end), times, versions,
// texts through native storage, links, byte buffers and the value classes'
// texts.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    public static class ConversionTests
    {
        internal sealed class Row
        {
            public Type From, To;
            public int[] Pairs;  // from, to, from, to, ...
        }

        private static Row Identity(Type from, Type to, int first, int last)
        {
            var pairs = new List<int>();
            for (int value = first; value <= last; ++value)
            {
                pairs.Add(value);
                pairs.Add(value);
            }
            return new Row { From = from, To = to, Pairs = pairs.ToArray() };
        }

        private static Row Mapped(Type from, Type to, params int[] pairs)
        {
            return new Row { From = from, To = to, Pairs = pairs };
        }

        internal static IEnumerable<Row> Rows()
        {
            yield return Identity(typeof(xClientWithEmail.iClient.eState), typeof(eClientState), 0, 7);
            yield return Identity(typeof(xClientWithEmail.eClientCreateResult), typeof(eClientCreateResult), -3, 0);
            yield return Identity(typeof(xRD.eLibraryInitResult), typeof(eLibraryInitResult), -5, 0);
            yield return Identity(typeof(xClientWithEmail.eDropAuthorizationTimeout), typeof(eDropAuthorizationTimeout), 0, 5);
            yield return Identity(typeof(eDropAuthorizationTimeout), typeof(xClientWithEmail.eDropAuthorizationTimeout), 0, 5);
            yield return Identity(typeof(xRD.eAppType), typeof(eAppType), -1, 4);
            yield return Identity(typeof(xEmail.eEncryption), typeof(eConnectionEncryption), 0, 2);
            yield return Identity(typeof(eConnectionEncryption), typeof(xEmail.eEncryption), 0, 2);
            yield return Identity(typeof(xEmail.eServiceType), typeof(eEmailServiceType), 0, 3);
            yield return Identity(typeof(eEmailServiceType), typeof(xEmail.eServiceType), 0, 3);
            yield return Identity(typeof(xClientWithEmail.iEmailAccount.eStatus), typeof(eEAStatus), 0, 8);
            // The core declares no state 5.
            yield return Mapped(typeof(xClientWithEmail.eEmailConnectionState), typeof(eEmailConnectionState), 0, 0, 1, 1, 2, 2, 3, 3, 4, 4,
                                6, 6);
            yield return Identity(typeof(xClientWithEmail.eEmailConnectionFailReason), typeof(eEmailConnectionFailReason), 0, 5);
            yield return Identity(typeof(xClientWithEmail.iEAHandler_ConnectionState.eConnectionType), typeof(eConnectionType), 0, 1);
            yield return Identity(typeof(xEmail.eAuthFailReason), typeof(eEAAddAuthFailReason), 0, 10);
            yield return Identity(typeof(xClientWithEmail.eEALoginStartResult), typeof(eEALoginStartResult), -3, 0);
            yield return Identity(typeof(xClientWithEmail.eEAAddStartResult), typeof(eEAAddStartResult), -2, 0);
            yield return Identity(typeof(xClientWithEmail.eEAExecutorAddSetupStartResult), typeof(eEAExecutorAddSetupStartResult), -3, 0);
            yield return Identity(typeof(xClientWithEmail.iEAExecutor_Add.eState), typeof(eEAAddExecutorState), 0, 20);
            yield return Identity(typeof(xClientWithEmail.eEARemoveStartResult), typeof(eEARemoveStartResult), -2, 0);
            yield return Identity(typeof(xClientWithEmail.eEAChangeSettingsStartResult), typeof(eEAChangeSettingsStartResult), -1, 0);
            yield return Identity(typeof(xClientWithEmail.eEAExecutorSettingsChange), typeof(eEAExecutorSettingsChange), -4, 0);
            yield return Identity(typeof(xClientWithEmail.eEAExecutorSettingsChangeStartResult),
                                  typeof(eEAExecutorSettingsChangeStartResult), -1, 0);
            yield return Identity(typeof(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState),
                                  typeof(eEAChangeSettingsExecutorState), 0, 13);
            yield return Identity(typeof(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason),
                                  typeof(eEAChangeSettingsExecutorFailReason), 0, 18);
            yield return Identity(typeof(xClientWithEmail.eAttachmentType), typeof(eAttachmentType), 0, 2);
            yield return Identity(typeof(eAttachmentType), typeof(xClientWithEmail.eAttachmentType), 0, 2);
            yield return Identity(typeof(xRD.eResourceStateRecall), typeof(eResourceStateRecall), 0, 2);
            yield return Identity(typeof(xRD.eResourceDeliveryStatus), typeof(eResourceDeliveryStatus), -1, 3);
            yield return Mapped(typeof(xClientWithEmail.iCryptomailExecutor_Loader.eFailReason), typeof(eCLoadExecutorFailReason),
                                0, 1, 1, 2);
            yield return Identity(typeof(xClientWithEmail.eClientCryptomailSendStartResult), typeof(eClientCryptomailSendStartResult), -3, 0);
            yield return Mapped(typeof(xClientWithEmail.eClientCryptomailLoadStartResult), typeof(eClientCryptomailLoadStartResult), 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -6, -6);
            yield return Identity(typeof(xClientWithEmail.iCryptomailExecutor_Sender.eState), typeof(eCSendExecutorState), 0, 9);
            yield return Identity(typeof(xClientWithEmail.iCryptomailExecutor_Sender.eFailReason), typeof(eCSendExecutorFailReason), 0, 6);
            yield return Mapped(typeof(xClientWithEmail.eCryptomailSendStartResult), typeof(eCryptomailSendStartResult), 0, 0, -1, -1, -2, -2, -4, -4, -5, -5, -6, -6);
            yield return Identity(typeof(xClientWithEmail.eCryptomailExecutorSenderSetupResult), typeof(eCryptomailExecutorSenderSetupResult), -3, 0);
            yield return Identity(typeof(xClientWithEmail.eCryptomailExecutorSenderAddressAddResult), typeof(eCryptomailExecutorSenderAddressAddResult), -4, 0);
            yield return Identity(typeof(xClientWithEmail.eCryptomailExecutorSenderAddressDelResult), typeof(eCryptomailExecutorSenderAddressDelResult), -3, 0);
            yield return Identity(typeof(xClientWithEmail.eCryptomailExecutorSenderAddressPhoneSetResult), typeof(eCryptomailExecutorSenderAddressPhoneSetResult), -5, 0);
            yield return Mapped(typeof(xClientWithEmail.eCryptomailExecutorSenderAttachmentAddResult), typeof(eCryptomailExecutorSenderAttachmentAddResult), 0, 0, -1, -1, -2, -2, -4, -4);
            yield return Identity(typeof(xClientWithEmail.iCryptomailAddress.eState), typeof(eCryptomailAddressState), 0, 11);
            yield return Identity(typeof(xClientWithEmail.iCryptomailAddress.eUserType), typeof(eCryptomailAddressUserType), 0, 2);
            yield return Identity(typeof(eCryptomailAddressType), typeof(xClientWithEmail.iCryptomailAddress.eType), 0, 2);
            yield return Identity(typeof(xClientWithEmail.iAttachmentUpload.eState), typeof(eAttachmentUploadState), 0, 7);
            yield return Identity(typeof(xClientWithEmail.iCryptomailExecutor_Loader.eState), typeof(eCLoadExecutorState), 0, 13);
            yield return Identity(typeof(xClientWithEmail.eCryptoAttachmentLoadStartResult), typeof(eCryptoAttachmentLoadStartResult), -5, 0);
            yield return Identity(typeof(xClientWithEmail.iAttachmentDownload.eState), typeof(eAttachmentState), 0, 8);
            yield return Identity(typeof(xClientWithEmail.iCryptocontent.eStorageType), typeof(eCryptocontentStorageType), 0, 1);
            yield return Identity(typeof(xClientWithEmail.eTransferWaitReason), typeof(eTransferWaitReason), 0, 2);
            yield return Identity(typeof(xRD.eResourceUploadStartResult), typeof(eResourceUploadStartResult), -11, 0);
            yield return Identity(typeof(xRD.eResourceRecallResult), typeof(eRDResourceRecallResult), -6, 0);
            yield return Identity(typeof(xRD.eUserCheckResult), typeof(eUserCheckResult), -4, 2);
            yield return Identity(typeof(xRD.eUserPhoneNumberSetResult), typeof(eUserPhoneNumberSetResult), -8, 0);
            yield return Identity(typeof(xRD.eResourceDownloadStartResult), typeof(eResourceDownloadStartResult), -12, 0);
            yield return Mapped(typeof(xClientWithEmail.eRDAccountExtraLock_UnlockByPasswordResult),
                                typeof(eUnlockByPasswordResult), -3, 0, -2, 1, -1, 2, 0, 3);
            yield return Identity(typeof(xClientWithEmail.iRDAccount.eState), typeof(eRDState), 0, 9);
            yield return Identity(typeof(xClientWithEmail.eRDAccountType), typeof(eRDAccountType), 0, 2);
            yield return Identity(typeof(xRD.eRegistrationStatus), typeof(eRegistrationStatus), 0, 2);
            yield return Identity(typeof(xRD.eServiceMode), typeof(eRDServiceMode), 0, 2);
            yield return Identity(typeof(xRD.eServiceReadOnlyReason), typeof(eRDServiceReadOnlyReason), 0, 4);
            yield return Identity(typeof(xClientWithEmail.eRDAccountAddStartResult), typeof(eRDAccountAddStartResult), -2, 0);
            yield return Identity(typeof(xClientWithEmail.eRDAccountRemoveStartResult), typeof(eRDAccountRemoveStartResult), -2, 0);
            yield return Identity(typeof(xClientWithEmail.eRDAccountAuthorizeStartResult), typeof(eRDAccountAuthorizeStartResult), -4, 0);
            yield return Identity(typeof(xClientWithEmail.eRDAccountLogoutStartResult), typeof(eRDAccountLogoutStartResult), -3, 0);
            yield return Identity(typeof(xClientWithEmail.eRDAccountChangePasswordStartResult),
                                  typeof(eRDAccountChangePasswordStartResult), -3, 0);
            yield return Identity(typeof(xClientWithEmail.iRDAExecutor_Authorization.eState), typeof(eRDAuthorizationState), 0, 18);
            yield return Identity(typeof(xClientWithEmail.iRDAExecutor_PasswordChange.eState), typeof(eRDChangingPasswordState), 0, 9);
            yield return Identity(typeof(xClientWithEmail.eRDAccoundExecutorAuthCallStartResult), typeof(eRDExecutorStartResult), -2, 0);
            yield return Identity(typeof(xClientWithEmail.eRDAccoundExecutorChangePasswordCallStartResult),
                                  typeof(eRDExecutorStartResult), -2, 0);
            var entering = new List<int> { 0, 0 };
            for (int v = -19; v <= -1; ++v) entering.AddRange(new[] { v, v + 20 });
            yield return Mapped(typeof(xRD.eEnteringStartResult), typeof(eRDAuthorizationExecutorFail), entering.ToArray());
            yield return Mapped(typeof(xRD.eApproveCodeResult), typeof(eRDAuthorizationExecutorFail), 0, 0, -1, 20, -2, 7);
            yield return Mapped(typeof(xRD.eAuthSetResult), typeof(eRDAuthorizationExecutorFail), 0, 0, -1, 23, -2, 7, -3, 22);
            yield return Mapped(typeof(xRD.eAuthCheckResult), typeof(eRDAuthorizationExecutorFail), 0, 0, 1, 26, -1, 24, -2, 7);
            yield return Mapped(typeof(xRD.eAuthChangeStartResult), typeof(eRDAuthorizationExecutorFail), 0, 0, -1, 29, -2, 27, -3, 7);
            yield return Mapped(typeof(xRD.eAuthRestoreStartResult), typeof(eRDAuthorizationExecutorFail),
                                0, 0, -1, 35, -2, 34, -3, 33, -4, 32, -5, 30, -6, 7);
        }

        private static object Convert(MethodInfo overload, Type from, int value)
        {
            try
            {
                return overload.Invoke(null, new object[] { Enum.ToObject(from, value) });
            }
            catch (TargetInvocationException error)
            {
                throw error.InnerException;
            }
        }

        [Test]
        public static void EnumerationTables()
        {
            MethodInfo[] overloads = typeof(eMarshal).GetMethods(BindingFlags.Public | BindingFlags.Static)
                .Where(m => m.Name == "MarshalAs" && m.ReturnType.IsEnum && m.GetParameters().Length == 1 &&
                            m.GetParameters()[0].ParameterType.IsEnum).ToArray();
            List<Row> rows = Rows().ToList();
            Check.Equal(rows.Count, overloads.Length, "one overload per table");
            foreach (Row row in rows)
            {
                MethodInfo overload = overloads.SingleOrDefault(m => m.GetParameters()[0].ParameterType == row.From);
                Check.True(overload != null && overload.ReturnType == row.To,
                           "overload " + row.From.FullName + " -> " + row.To.FullName);
                var sources = new HashSet<int>();
                for (int i = 0; i < row.Pairs.Length; i += 2)
                {
                    sources.Add(row.Pairs[i]);
                    object result = Convert(overload, row.From, row.Pairs[i]);
                    Check.Equal(row.To, result.GetType(), "result type");
                    Check.Equal(row.Pairs[i + 1], (int)result, row.From.FullName + " value " + row.Pairs[i]);
                }
                foreach (int outside in new[] { sources.Min() - 1, sources.Max() + 1 })
                {
                    var error = Check.Throws<ArgumentException>(() => Convert(overload, row.From, outside),
                                                                row.From.FullName + " value " + outside);
                    Check.Equal(string.Format("For the 'From' ({0}) value ({1}) is not found the corresponding 'To' ({2}) value.",
                                              row.From.FullName, outside, row.To.FullName), error.Message, "message");
                }
            }
            var one = Check.Throws<ArgumentException>(() => eMarshal.MarshalAs((xClientWithEmail.iClient.eState)8), "state 8");
            Check.Equal("For the 'From' (xClientWithEmail.iClient+eState) value (8) is not found the corresponding 'To' " +
                        "(xClientInterfaces.eClientState) value.", one.Message, "the runtime's own type names");
        }

        // The failure of an authorization from its native results: the
        // waiting step's result first, then the first failing one in order,
        // and the try-later variants when the service put the next try off.
        [Test]
        public static void AuthorizationFailures()
        {
            var w = xClientWithEmail.iRDAExecutor_Authorization.eState.WAIT_APPROVE_CODE;
            var set = xClientWithEmail.iRDAExecutor_Authorization.eState.WAIT_AUTH_SET;
            var start = xClientWithEmail.iRDAExecutor_Authorization.eState.START;
            var cases = new[] {
                // state, anti brute force, entering, approve, set, check, change, restore, expected
                new { Name = "all 0", State = start, Abf = 0, R = new[] { 0, 0, 0, 0, 0, 0 }, Fail = eRDAuthorizationExecutorFail.NONE },
                new { Name = "approve code", State = w, Abf = 0, R = new[] { 0, -1, 0, 0, 0, 0 },
                      Fail = eRDAuthorizationExecutorFail.APPROVE_CODE_INVALID },
                new { Name = "approve code, try later", State = w, Abf = -2, R = new[] { 0, -1, 0, 0, 0, 0 },
                      Fail = eRDAuthorizationExecutorFail.APPROVE_CODE_INVALID_TRY_LATER },
                new { Name = "the waiting step first", State = set, Abf = 0, R = new[] { 0, -1, -3, 0, 0, 0 },
                      Fail = eRDAuthorizationExecutorFail.AUTH_SET_FAIL_3 },
                new { Name = "then in order", State = start, Abf = 0, R = new[] { 0, 0, 0, -1, -1, 0 },
                      Fail = eRDAuthorizationExecutorFail.AUTH_CHECK_INVALID },
                new { Name = "check, try later", State = start, Abf = -2, R = new[] { 0, 0, 0, -1, 0, 0 },
                      Fail = eRDAuthorizationExecutorFail.AUTH_CHECK_INVALID_TRY_LATER },
                new { Name = "entering: temporary", State = start, Abf = 0, R = new[] { -13, -1, 0, 0, 0, 0 },
                      Fail = eRDAuthorizationExecutorFail.SERVICE_TEMPORARY_FAIL },
                new { Name = "restore, try later", State = start, Abf = -2, R = new[] { 0, 0, 0, 0, 0, -5 },
                      Fail = eRDAuthorizationExecutorFail.AUTH_RESTORE_FAIL_5_TRY_LATER },
                new { Name = "change", State = start, Abf = -2, R = new[] { 0, 0, 0, 0, -2, 0 },
                      Fail = eRDAuthorizationExecutorFail.AUTH_CHANGE_INVALID_TRY_LATER },
            };
            foreach (var c in cases)
            {
                int[] r = c.R;
                eRDAuthorizationExecutorFail fail = eRDFails.Current(
                    c.State, c.Abf, () => eMarshal.MarshalAs((xRD.eEnteringStartResult)r[0]),
                    () => eMarshal.MarshalAs((xRD.eApproveCodeResult)r[1]), () => eMarshal.MarshalAs((xRD.eAuthSetResult)r[2]),
                    () => eMarshal.MarshalAs((xRD.eAuthCheckResult)r[3]), () => eMarshal.MarshalAs((xRD.eAuthChangeStartResult)r[4]),
                    () => eMarshal.MarshalAs((xRD.eAuthRestoreStartResult)r[5]));
                Check.Equal(c.Fail, fail, c.Name);
            }
        }

        [Test]
        public static void TimesAndVersions()
        {
            Check.Equal(new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc), eMarshal.GetOriginDate(), "origin");
            Check.Equal(DateTimeKind.Utc, eMarshal.GetOriginDate().Kind, "origin kind");
            Check.Equal(DateTime.MinValue, eMarshal.MarshalAsDateTime(0), "0 reads as MinValue");
            Check.Equal(0UL, eMarshal.MarshalToUtcDateTime(DateTime.MinValue), "MinValue writes as 0");
            foreach (ulong seconds in new ulong[] { 1, 86399, 951782400, 1700000000, 4102444800 })
            {
                DateTime local = eMarshal.MarshalAsDateTime(seconds);
                Check.Equal(DateTimeKind.Local, local.Kind, "local time");
                Check.Equal(new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc).AddSeconds(seconds), local.ToUniversalTime(),
                            "instant of " + seconds);
                Check.Equal(seconds, eMarshal.MarshalToUtcDateTime(local), "round trip of " + seconds);
            }
            Check.Equal(1577836800UL, eMarshal.MarshalToUtcDateTime(new DateTime(2020, 1, 1, 0, 0, 0, 999, DateTimeKind.Utc)),
                        "the fraction is cut off");
            Check.Equal(0UL, eMarshal.MarshalToUtcDateTime(new DateTime(1969, 12, 31, 0, 0, 0, DateTimeKind.Utc)),
                        "before 1970");
            Check.Equal(DateTime.MaxValue, eMarshal.MarshalAsDateTime(ulong.MaxValue), "past the last DateTime");

            ulong now = eMarshal.MarshalToUtcDateTime(DateTime.Now);
            Check.Equal(TimeSpan.Zero, eMarshal.MarshalAsTimeSpan(0), "zero span");
            Check.True(eMarshal.MarshalAsTimeSpan(now - 3600) < TimeSpan.FromMinutes(-59), "a past instant is negative");
            Check.True(eMarshal.MarshalAsTimeSpan(now + 3600) > TimeSpan.FromMinutes(59), "a future instant is positive");

            Check.True(eMarshal.MarshalAsVersion(null) == null && eMarshal.MarshalAsVersion("1") == null, "short texts");
            Check.Equal(new Version(1, 2), eMarshal.MarshalAsVersion("1.2"), "two numbers");
            Check.Equal(new Version(2, 0, 10, 7), eMarshal.MarshalAsVersion("2.0.10.7"), "four numbers");
            Check.Throws<ArgumentException>(() => eMarshal.MarshalAsVersion("abc"), "not a version");
        }

        internal static string LinkText(string body)
        {
            var hex = new StringBuilder();
            foreach (byte b in Encoding.ASCII.GetBytes(body)) hex.Append(b.ToString("x2"));
            return "swc://v1_" + hex;
        }

        [Test]
        public static void TextsLinksAndBuffers()
        {
            string text = "h\u00e4ll\u00f6 \u20ac \U0001F600";
            Check.Equal(new byte[] { 0 }.Length, eMarshal.MarshalAs((string)null).Length, "null is the empty text");
            byte[] utf8 = eMarshal.MarshalAs(text);
            Check.Equal(0, (int)utf8[utf8.Length - 1], "terminated");
            Check.Equal(text, Encoding.UTF8.GetString(utf8, 0, utf8.Length - 1), "UTF-8");
            using (var settings = new eEmailConnectionSettings())
            {
                settings.Server = text;  // stored natively, read back
                Check.Equal(text, settings.Server, "text through native storage");
                settings.Server = null;
                Check.Equal(string.Empty, settings.Server, "null reaches the core as empty");
            }
            Check.Equal("[EMPTY]", eMarshal.MarshalAs(new string[0]), "empty list");
            Check.Equal("'a'; 'b c'", eMarshal.MarshalAs(new[] { "a", "b c" }), "list");

            string link = LinkText("mail.example.com/1/2/3/1700000000");
            foreach (string written in new[] { link, "  " + link + "//\r\n", link + "/ trailing words", "\t" + link + "\n" })
            {
                using (var parsed = new eQuorvexLink(written))
                {
                    Check.True(parsed.IsValid, "valid: " + written);
                    Check.Equal(link, parsed.Value, "value of " + written);
                    Check.Equal("mail.example.com", parsed.ServiceName, "service name");
                    Check.Equal(link, parsed.ToString(), "text");
                    using (eQuorvexLink copy = eMarshal.MarshalAsLink(eMarshal.MarshalAs(parsed)))
                        Check.Equal(link, copy.Value, "through the native link");
                }
            }
            using (var invalid = new eQuorvexLink(""))
                Check.True(!invalid.IsValid && invalid.Value == string.Empty, "empty text");
            Check.True(new eClientManager("1.0").CreateLink("") == null, "CreateLink of an empty text");
            Check.Throws<ArgumentNullException>(() => eMarshal.MarshalAs((iQuorvexLink)null), "null link");

            byte[] bytes = { 0, 1, 2, 0xFF, 0x80 };
            using (eNativeBuffer buffer = eMarshal.MarshalAs(bytes))
            {
                Check.Equal(5L, buffer.Size, "size without the zero");
                Check.Equal(0, (int)Marshal.ReadByte(buffer.Data, 5), "zero after the bytes");
                Check.True(bytes.SequenceEqual(eMarshal.MarshalAs(buffer.Data, buffer.Size)), "bytes back");
            }
            using (eNativeBuffer empty = eMarshal.MarshalAs(new byte[0]))
                Check.Equal(0, eMarshal.MarshalAs(empty.Data, empty.Size).Length, "empty array");
        }

        private sealed class ForeignSettings : iEmailConnectionSettings
        {
            public string Server { get; set; }
            public ushort Port { get; set; }
            public eConnectionEncryption Encryption { get; set; }
            public bool IsValid { get { return true; } }
        }

        [Test]
        public static void ValueClasses()
        {
            var manager = new eClientManager("1.0");
            using (var settings = (eEmailConnectionSettings)manager.CreateEmailConnectionSettings(
                       "imap.example.com", 993, eConnectionEncryption.TLS))
            {
                Check.Equal("{Server:'imap.example.com', Port:993, Encryption:TLS}", settings.ToString(), "text");
                Check.True(settings.IsValid, "valid");
                using (eEmailConnectionSettings copy = eMarshal.MarshalAs(settings))
                {
                    settings.Port = 0;
                    Check.Equal((ushort)993, copy.Port, "a copy of its own");
                    Check.True(!settings.IsValid, "port 0 is not valid");
                }
            }
            using (eEmailConnectionSettings empty = eMarshal.MarshalAs((iEmailConnectionSettings)null))
                Check.Equal("{Server:'', Port:0, Encryption:TLS}", empty.ToString(), "null is new empty settings");
            var foreign = Check.Throws<ArgumentException>(() => eMarshal.MarshalAs(new ForeignSettings()), "foreign class");
            Check.True(foreign.Message.StartsWith("settings must be 'eEmailConnectionSettings' class"), foreign.Message);
            Check.Equal("settings", foreign.ParamName, "parameter name");
            var disposed = new eEmailConnectionSettings();
            disposed.Dispose();
            disposed.Dispose();
            Check.Throws<ObjectDisposedException>(() => { var s = disposed.Server; }, "use after Dispose");

            Check.Equal("UseFingerprint:True, DropAuthorizationTimeout:ON_1_HOUR",
                        manager.CreateSettings(true, eDropAuthorizationTimeout.ON_1_HOUR).ToString(), "settings");
            var box = new eEmailBox("Ann", "ann@example.com");
            var bare = new eEmailBox("", "bob@example.com");
            Check.Equal("Ann <ann@example.com>", box.ToString(), "box");
            Check.Equal("bob@example.com", bare.ToString(), "box without a name");
            var group = new eEmailGroup("Team", new iEmailBox[] { box, bare });
            Check.Equal("Team <Ann <ann@example.com>; bob@example.com>", group.ToString(), "group");
            Check.Equal("bob@example.com", new eEmailGroup(null, new iEmailBox[] { bare }).ToString(), "group without a name");
            var header = new eEmailHeader("Hi", DateTime.Now, new iEmailBox[] { box }, new iEmailGroup[] { group },
                                          null, new iEmailGroup[0]);
            Check.Equal("{Subject:'Hi', From:'Ann <ann@example.com>', To:'Team <Ann <ann@example.com>; bob@example.com>'}",
                        header.ToString(), "header");
            var info = new eDeliveryInfo("ann@example.com", "desk", xRD.eAppType.APP_TYPE_DESKTOP_MACOSX, "Berlin", 0,
                                         xRD.eResourceDeliveryStatus.RESOURCE_DELIVERY_STATUS_READ);
            Check.True(info.AppType == eAppType.DESKTOP_MACOSX && info.Status == eResourceDeliveryStatus.READ &&
                       info.Date == DateTime.MinValue, "delivery info");
            Check.Equal("{Addressee:'ann@example.com', Status:READ, Date:0001-01-01T00:00:00, AppType:DESKTOP_MACOSX, DeviceInfo:'desk', " +
                        "Location:'Berlin'}", info.ToString(), "delivery info");
        }

        // Each wrapper class numbers its instances' loggers from 0, apart
        // from every other class (this fixture makes no other such wrapper).
        [Test]
        public static void EachWrapperClassCountsItsLogIndexFromZero()
        {
            var log = new RecordingLogManager();
            new eClientManager("1.0", log).Dispose();
            var first = new eSendExecutor(IntPtr.Zero);
            var upload = new eAttachmentUpload(IntPtr.Zero);
            var second = new eSendExecutor(IntPtr.Zero);
            using (var link = new eQuorvexLink("swc://v1_abc"))
                new eLoadExecutor(IntPtr.Zero, link).Dispose();
            first.Dispose();
            second.Dispose();
            upload.Dispose();
            foreach (string title in new[] { "SendExecutor[0]", "SendExecutor[1]", "AttachmentUpload[0]", "LoadExecutor[0]" })
                Check.True(log.Lines.Exists(line => line.StartsWith(title + " Debug:.ctor")), title + ": " + string.Join("\n", log.Lines));
        }

        [Test]
        public static void FallbackLoggerTitles()
        {
            var lines = new System.IO.StringWriter();
            var listener = new System.Diagnostics.TextWriterTraceListener(lines);
            System.Diagnostics.Debug.Listeners.Add(listener);
            try
            {
                var manager = new DummyLogManager();
                manager.GetLogger(eLogTypes.Client).Warn("plain {text}");
                manager.GetLogger(eLogTypes.EmailAccount, 3).Debug("state {0} of {1}", "A", 2);
                System.Diagnostics.Debug.Flush();
            }
            finally
            {
                System.Diagnostics.Debug.Listeners.Remove(listener);
            }
            string written = lines.ToString();
            Check.True(written.Contains("DLOG_Client_Info:plain {text}"), "message alone: " + written);
            Check.True(written.Contains("DLOG_EmailAccount[3]_Info:state A of 2"), "format and arguments: " + written);
        }
    }
}
