// The enumeration half of the conversion family: every MarshalAs overload
// between a native enumeration and its host enumeration is one row of the
// tables below. Most rows are the identity over a contiguous range of
// values; a value outside its row throws ArgumentException naming both types
// and the value, and nothing is converted.
using System;
using System.Collections.Generic;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public static partial class eMarshal
    {
        private const string kUnmappedValue =
            "For the 'From' ({0}) value ({1}) is not found the corresponding 'To' ({2}) value.";

        // from type -> to type -> from value -> to value
        private static readonly Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> s_tables =
            BuildTables();

        private static Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> BuildTables()
        {
            var tables = new Dictionary<Type, Dictionary<Type, Dictionary<int, int>>>();
            // Client.
            Identity(tables, typeof(xClientWithEmail.iClient.eState), typeof(eClientState), 0, 7);
            Identity(tables, typeof(xClientWithEmail.eClientCreateResult), typeof(eClientCreateResult), -3, 0);
            Identity(tables, typeof(xRD.eLibraryInitResult), typeof(eLibraryInitResult), -5, 0);
            Both(tables, typeof(xClientWithEmail.eDropAuthorizationTimeout), typeof(eDropAuthorizationTimeout), 0, 5);
            Identity(tables, typeof(xRD.eAppType), typeof(eAppType), -1, 4);
            // E-mail accounts.
            Both(tables, typeof(xEmail.eEncryption), typeof(eConnectionEncryption), 0, 2);
            Both(tables, typeof(xEmail.eServiceType), typeof(eEmailServiceType), 0, 3);
            Identity(tables, typeof(xClientWithEmail.iEmailAccount.eStatus), typeof(eEAStatus), 0, 8);
            Pairs(tables, typeof(xClientWithEmail.eEmailConnectionState), typeof(eEmailConnectionState), 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 6, 6);
            Identity(tables, typeof(xClientWithEmail.eEmailConnectionFailReason), typeof(eEmailConnectionFailReason), 0, 5);
            Identity(tables, typeof(xClientWithEmail.iEAHandler_ConnectionState.eConnectionType), typeof(eConnectionType), 0, 1);
            Identity(tables, typeof(xEmail.eAuthFailReason), typeof(eEAAddAuthFailReason), 0, 10);
            Identity(tables, typeof(xClientWithEmail.eEALoginStartResult), typeof(eEALoginStartResult), -3, 0);
            Identity(tables, typeof(xClientWithEmail.eEAAddStartResult), typeof(eEAAddStartResult), -2, 0);
            Identity(tables, typeof(xClientWithEmail.eEAExecutorAddSetupStartResult), typeof(eEAExecutorAddSetupStartResult), -3, 0);
            Identity(tables, typeof(xClientWithEmail.iEAExecutor_Add.eState), typeof(eEAAddExecutorState), 0, 20);
            Identity(tables, typeof(xClientWithEmail.eEARemoveStartResult), typeof(eEARemoveStartResult), -2, 0);
            Identity(tables, typeof(xClientWithEmail.eEAChangeSettingsStartResult), typeof(eEAChangeSettingsStartResult), -1, 0);
            Identity(tables, typeof(xClientWithEmail.eEAExecutorSettingsChange), typeof(eEAExecutorSettingsChange), -4, 0);
            Identity(tables, typeof(xClientWithEmail.eEAExecutorSettingsChangeStartResult),
                     typeof(eEAExecutorSettingsChangeStartResult), -1, 0);
            Identity(tables, typeof(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState),
                     typeof(eEAChangeSettingsExecutorState), 0, 13);
            Identity(tables, typeof(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason),
                     typeof(eEAChangeSettingsExecutorFailReason), 0, 18);
            // Cryptomail.
            Both(tables, typeof(xClientWithEmail.eAttachmentType), typeof(eAttachmentType), 0, 2);
            Identity(tables, typeof(xRD.eResourceStateRecall), typeof(eResourceStateRecall), 0, 2);
            Identity(tables, typeof(xRD.eResourceDeliveryStatus), typeof(eResourceDeliveryStatus), -1, 3);
            Pairs(tables, typeof(xClientWithEmail.iCryptomailExecutor_Loader.eFailReason), typeof(eCLoadExecutorFailReason),
                  0, 1, 1, 2);
            CryptomailRows(tables);
            // Service accounts.
            Pairs(tables, typeof(xClientWithEmail.eRDAccountExtraLock_UnlockByPasswordResult), typeof(eUnlockByPasswordResult),
                  -3, 0, -2, 1, -1, 2, 0, 3);
            Identity(tables, typeof(xClientWithEmail.iRDAccount.eState), typeof(eRDState), 0, 9);
            Identity(tables, typeof(xClientWithEmail.eRDAccountType), typeof(eRDAccountType), 0, 2);
            Identity(tables, typeof(xRD.eRegistrationStatus), typeof(eRegistrationStatus), 0, 2);
            Identity(tables, typeof(xRD.eServiceMode), typeof(eRDServiceMode), 0, 2);
            // Every reason the service names, unchanged.
            Identity(tables, typeof(xRD.eServiceReadOnlyReason), typeof(eRDServiceReadOnlyReason), 0, 4);
            Identity(tables, typeof(xClientWithEmail.eRDAccountAddStartResult), typeof(eRDAccountAddStartResult), -2, 0);
            Identity(tables, typeof(xClientWithEmail.eRDAccountRemoveStartResult), typeof(eRDAccountRemoveStartResult), -2, 0);
            Identity(tables, typeof(xClientWithEmail.eRDAccountAuthorizeStartResult), typeof(eRDAccountAuthorizeStartResult), -4, 0);
            Identity(tables, typeof(xClientWithEmail.eRDAccountLogoutStartResult), typeof(eRDAccountLogoutStartResult), -3, 0);
            Identity(tables, typeof(xClientWithEmail.eRDAccountChangePasswordStartResult),
                     typeof(eRDAccountChangePasswordStartResult), -3, 0);
            Identity(tables, typeof(xClientWithEmail.iRDAExecutor_Authorization.eState), typeof(eRDAuthorizationState), 0, 18);
            Identity(tables, typeof(xClientWithEmail.iRDAExecutor_PasswordChange.eState), typeof(eRDChangingPasswordState), 0, 9);
            Identity(tables, typeof(xClientWithEmail.eRDAccoundExecutorAuthCallStartResult), typeof(eRDExecutorStartResult), -2, 0);
            Identity(tables, typeof(xClientWithEmail.eRDAccoundExecutorChangePasswordCallStartResult),
                     typeof(eRDExecutorStartResult), -2, 0);
            // The failures of an authorization, into one number space.
            var entering = new List<int> { 0, 0 };
            for (int v = -19; v <= -1; ++v) { entering.Add(v); entering.Add(v + 20); }
            Pairs(tables, typeof(xRD.eEnteringStartResult), typeof(eRDAuthorizationExecutorFail), entering.ToArray());
            Pairs(tables, typeof(xRD.eApproveCodeResult), typeof(eRDAuthorizationExecutorFail), 0, 0, -1, 20, -2, 7);
            Pairs(tables, typeof(xRD.eAuthSetResult), typeof(eRDAuthorizationExecutorFail), 0, 0, -1, 23, -2, 7, -3, 22);
            Pairs(tables, typeof(xRD.eAuthCheckResult), typeof(eRDAuthorizationExecutorFail), 0, 0, 1, 26, -1, 24, -2, 7);
            Pairs(tables, typeof(xRD.eAuthChangeStartResult), typeof(eRDAuthorizationExecutorFail), 0, 0, -1, 29, -2, 27, -3, 7);
            Pairs(tables, typeof(xRD.eAuthRestoreStartResult), typeof(eRDAuthorizationExecutorFail),
                  0, 0, -1, 35, -2, 34, -3, 33, -4, 32, -5, 30, -6, 7);
            return tables;
        }

        private static Dictionary<int, int> Row(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables,
                                                Type from, Type to)
        {
            Dictionary<Type, Dictionary<int, int>> targets;
            if (!tables.TryGetValue(from, out targets))
            {
                targets = new Dictionary<Type, Dictionary<int, int>>();
                tables.Add(from, targets);
            }
            var row = new Dictionary<int, int>();
            targets.Add(to, row);  // a second row for one pair is a programming error
            return row;
        }

        private static void Identity(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables,
                                     Type from, Type to, int first, int last)
        {
            Dictionary<int, int> row = Row(tables, from, to);
            for (int value = first; value <= last; ++value) row.Add(value, value);
        }

        private static void Both(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables,
                                 Type native, Type host, int first, int last)
        {
            Identity(tables, native, host, first, last);
            Identity(tables, host, native, first, last);
        }

        // A table that is not the identity: pairs of (from, to).
        private static void Pairs(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables,
                                  Type from, Type to, params int[] pairs)
        {
            Dictionary<int, int> row = Row(tables, from, to);
            for (int i = 0; i + 1 < pairs.Length; i += 2) row.Add(pairs[i], pairs[i + 1]);
        }

        // Converts `value` by the row of its pair of types.
        private static TTo Map<TFrom, TTo>(TFrom value)
        {
            int from = Convert.ToInt32(value);
            Dictionary<Type, Dictionary<int, int>> targets;
            Dictionary<int, int> row;
            int to;
            if (!s_tables.TryGetValue(typeof(TFrom), out targets) || !targets.TryGetValue(typeof(TTo), out row) ||
                !row.TryGetValue(from, out to))
            {
                throw new ArgumentException(string.Format(kUnmappedValue, typeof(TFrom).FullName, from,
                                                          typeof(TTo).FullName));
            }
            return (TTo)Enum.ToObject(typeof(TTo), to);
        }

        public static eClientState MarshalAs(xClientWithEmail.iClient.eState v) { return Map<xClientWithEmail.iClient.eState, eClientState>(v); }
        public static eClientCreateResult MarshalAs(xClientWithEmail.eClientCreateResult v) { return Map<xClientWithEmail.eClientCreateResult, eClientCreateResult>(v); }
        public static eLibraryInitResult MarshalAs(xRD.eLibraryInitResult v) { return Map<xRD.eLibraryInitResult, eLibraryInitResult>(v); }
        public static eDropAuthorizationTimeout MarshalAs(xClientWithEmail.eDropAuthorizationTimeout v) { return Map<xClientWithEmail.eDropAuthorizationTimeout, eDropAuthorizationTimeout>(v); }
        public static xClientWithEmail.eDropAuthorizationTimeout MarshalAs(eDropAuthorizationTimeout v) { return Map<eDropAuthorizationTimeout, xClientWithEmail.eDropAuthorizationTimeout>(v); }
        public static eAppType MarshalAs(xRD.eAppType v) { return Map<xRD.eAppType, eAppType>(v); }
        public static eConnectionEncryption MarshalAs(xEmail.eEncryption v) { return Map<xEmail.eEncryption, eConnectionEncryption>(v); }
        public static xEmail.eEncryption MarshalAs(eConnectionEncryption v) { return Map<eConnectionEncryption, xEmail.eEncryption>(v); }
        public static eEmailServiceType MarshalAs(xEmail.eServiceType v) { return Map<xEmail.eServiceType, eEmailServiceType>(v); }
        public static xEmail.eServiceType MarshalAs(eEmailServiceType v) { return Map<eEmailServiceType, xEmail.eServiceType>(v); }
        public static eEAStatus MarshalAs(xClientWithEmail.iEmailAccount.eStatus v) { return Map<xClientWithEmail.iEmailAccount.eStatus, eEAStatus>(v); }
        public static eEmailConnectionState MarshalAs(xClientWithEmail.eEmailConnectionState v) { return Map<xClientWithEmail.eEmailConnectionState, eEmailConnectionState>(v); }
        public static eEmailConnectionFailReason MarshalAs(xClientWithEmail.eEmailConnectionFailReason v) { return Map<xClientWithEmail.eEmailConnectionFailReason, eEmailConnectionFailReason>(v); }
        public static eConnectionType MarshalAs(xClientWithEmail.iEAHandler_ConnectionState.eConnectionType v) { return Map<xClientWithEmail.iEAHandler_ConnectionState.eConnectionType, eConnectionType>(v); }
        public static eEAAddAuthFailReason MarshalAs(xEmail.eAuthFailReason v) { return Map<xEmail.eAuthFailReason, eEAAddAuthFailReason>(v); }
        public static eEALoginStartResult MarshalAs(xClientWithEmail.eEALoginStartResult v) { return Map<xClientWithEmail.eEALoginStartResult, eEALoginStartResult>(v); }
        public static eEAAddStartResult MarshalAs(xClientWithEmail.eEAAddStartResult v) { return Map<xClientWithEmail.eEAAddStartResult, eEAAddStartResult>(v); }
        public static eEAExecutorAddSetupStartResult MarshalAs(xClientWithEmail.eEAExecutorAddSetupStartResult v) { return Map<xClientWithEmail.eEAExecutorAddSetupStartResult, eEAExecutorAddSetupStartResult>(v); }
        public static eEAAddExecutorState MarshalAs(xClientWithEmail.iEAExecutor_Add.eState v) { return Map<xClientWithEmail.iEAExecutor_Add.eState, eEAAddExecutorState>(v); }
        public static eEARemoveStartResult MarshalAs(xClientWithEmail.eEARemoveStartResult v) { return Map<xClientWithEmail.eEARemoveStartResult, eEARemoveStartResult>(v); }
        public static eEAChangeSettingsStartResult MarshalAs(xClientWithEmail.eEAChangeSettingsStartResult v) { return Map<xClientWithEmail.eEAChangeSettingsStartResult, eEAChangeSettingsStartResult>(v); }
        public static eEAExecutorSettingsChange MarshalAs(xClientWithEmail.eEAExecutorSettingsChange v) { return Map<xClientWithEmail.eEAExecutorSettingsChange, eEAExecutorSettingsChange>(v); }
        public static eEAExecutorSettingsChangeStartResult MarshalAs(xClientWithEmail.eEAExecutorSettingsChangeStartResult v) { return Map<xClientWithEmail.eEAExecutorSettingsChangeStartResult, eEAExecutorSettingsChangeStartResult>(v); }
        public static eEAChangeSettingsExecutorState MarshalAs(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState v) { return Map<xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState, eEAChangeSettingsExecutorState>(v); }
        public static eEAChangeSettingsExecutorFailReason MarshalAs(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason v) { return Map<xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason, eEAChangeSettingsExecutorFailReason>(v); }
        public static eAttachmentType MarshalAs(xClientWithEmail.eAttachmentType v) { return Map<xClientWithEmail.eAttachmentType, eAttachmentType>(v); }
        public static xClientWithEmail.eAttachmentType MarshalAs(eAttachmentType v) { return Map<eAttachmentType, xClientWithEmail.eAttachmentType>(v); }
        public static eResourceStateRecall MarshalAs(xRD.eResourceStateRecall v) { return Map<xRD.eResourceStateRecall, eResourceStateRecall>(v); }
        public static eResourceDeliveryStatus MarshalAs(xRD.eResourceDeliveryStatus v) { return Map<xRD.eResourceDeliveryStatus, eResourceDeliveryStatus>(v); }
        public static eCLoadExecutorFailReason MarshalAs(xClientWithEmail.iCryptomailExecutor_Loader.eFailReason v) { return Map<xClientWithEmail.iCryptomailExecutor_Loader.eFailReason, eCLoadExecutorFailReason>(v); }
        public static eRDState MarshalAs(xClientWithEmail.iRDAccount.eState v) { return Map<xClientWithEmail.iRDAccount.eState, eRDState>(v); }
        public static eRDAccountType MarshalAs(xClientWithEmail.eRDAccountType v) { return Map<xClientWithEmail.eRDAccountType, eRDAccountType>(v); }
        public static eRegistrationStatus MarshalAs(xRD.eRegistrationStatus v) { return Map<xRD.eRegistrationStatus, eRegistrationStatus>(v); }
        public static eRDServiceMode MarshalAs(xRD.eServiceMode v) { return Map<xRD.eServiceMode, eRDServiceMode>(v); }
        public static eRDServiceReadOnlyReason MarshalAs(xRD.eServiceReadOnlyReason v) { return Map<xRD.eServiceReadOnlyReason, eRDServiceReadOnlyReason>(v); }
        public static eRDAccountAddStartResult MarshalAs(xClientWithEmail.eRDAccountAddStartResult v) { return Map<xClientWithEmail.eRDAccountAddStartResult, eRDAccountAddStartResult>(v); }
        public static eRDAccountRemoveStartResult MarshalAs(xClientWithEmail.eRDAccountRemoveStartResult v) { return Map<xClientWithEmail.eRDAccountRemoveStartResult, eRDAccountRemoveStartResult>(v); }
        public static eRDAccountAuthorizeStartResult MarshalAs(xClientWithEmail.eRDAccountAuthorizeStartResult v) { return Map<xClientWithEmail.eRDAccountAuthorizeStartResult, eRDAccountAuthorizeStartResult>(v); }
        public static eRDAccountLogoutStartResult MarshalAs(xClientWithEmail.eRDAccountLogoutStartResult v) { return Map<xClientWithEmail.eRDAccountLogoutStartResult, eRDAccountLogoutStartResult>(v); }
        public static eRDAccountChangePasswordStartResult MarshalAs(xClientWithEmail.eRDAccountChangePasswordStartResult v) { return Map<xClientWithEmail.eRDAccountChangePasswordStartResult, eRDAccountChangePasswordStartResult>(v); }
        public static eRDAuthorizationState MarshalAs(xClientWithEmail.iRDAExecutor_Authorization.eState v) { return Map<xClientWithEmail.iRDAExecutor_Authorization.eState, eRDAuthorizationState>(v); }
        public static eRDChangingPasswordState MarshalAs(xClientWithEmail.iRDAExecutor_PasswordChange.eState v) { return Map<xClientWithEmail.iRDAExecutor_PasswordChange.eState, eRDChangingPasswordState>(v); }
        public static eRDExecutorStartResult MarshalAs(xClientWithEmail.eRDAccoundExecutorAuthCallStartResult v) { return Map<xClientWithEmail.eRDAccoundExecutorAuthCallStartResult, eRDExecutorStartResult>(v); }
        public static eRDExecutorStartResult MarshalAs(xClientWithEmail.eRDAccoundExecutorChangePasswordCallStartResult v) { return Map<xClientWithEmail.eRDAccoundExecutorChangePasswordCallStartResult, eRDExecutorStartResult>(v); }
        public static eRDAuthorizationExecutorFail MarshalAs(xRD.eEnteringStartResult v) { return Map<xRD.eEnteringStartResult, eRDAuthorizationExecutorFail>(v); }
        public static eRDAuthorizationExecutorFail MarshalAs(xRD.eApproveCodeResult v) { return Map<xRD.eApproveCodeResult, eRDAuthorizationExecutorFail>(v); }
        public static eRDAuthorizationExecutorFail MarshalAs(xRD.eAuthSetResult v) { return Map<xRD.eAuthSetResult, eRDAuthorizationExecutorFail>(v); }
        public static eRDAuthorizationExecutorFail MarshalAs(xRD.eAuthCheckResult v) { return Map<xRD.eAuthCheckResult, eRDAuthorizationExecutorFail>(v); }
        public static eRDAuthorizationExecutorFail MarshalAs(xRD.eAuthChangeStartResult v) { return Map<xRD.eAuthChangeStartResult, eRDAuthorizationExecutorFail>(v); }
        public static eRDAuthorizationExecutorFail MarshalAs(xRD.eAuthRestoreStartResult v) { return Map<xRD.eAuthRestoreStartResult, eRDAuthorizationExecutorFail>(v); }
        // -1 and 0 are no failure.
        public static bool IsNotFail(eRDAuthorizationExecutorFail v) { return (int)v == -1 || (int)v == 0; }
        public static eUnlockByPasswordResult MarshalAs(xClientWithEmail.eRDAccountExtraLock_UnlockByPasswordResult v) { return Map<xClientWithEmail.eRDAccountExtraLock_UnlockByPasswordResult, eUnlockByPasswordResult>(v); }
    }
}
